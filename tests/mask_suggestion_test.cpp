#include "engine/mask_suggestion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/input_sample.h"
#include "engine/mask_file.h"
#include "tests/support/test_support.h"
#include "textfile/memory_file.h"

namespace kelvane {
namespace {

using testing::ErrorNumberOf;
using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

MaskSuggestion Suggested(const std::string& bytes, const RunSettings& settings = {}) {
  return SuggestMask(OpenMemory(bytes), "in.txt", settings);
}

Runs RunsOf(const MaskSuggestion& suggestion) {
  Runs runs;
  for (const SuggestedColumn& column : suggestion.column_list) {
    runs.emplace_back(column.first, column.last);
  }
  return runs;
}

// `count` lines made by `line`, each ended by CR LF.
template <typename Make>
std::string Lines(int count, Make line) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) bytes += line(i) + "\r\n";
  return bytes;
}

// Every run of positions that some line marks, the whole file's blank-column rule, counted by
// hand: the vector counts must give the same, over lines that cross many lanes and many flushes
// of the byte counters.
TEST(MaskSuggestionTest, ColumnsAreTheRunsThatSomeLineMarks) {
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> lines(1 + random() % 700);
    std::string bytes;
    for (std::string& line : lines) {
      line.assign(random() % 90, ' ');
      // Sparse marks, so that gaps survive: a few fields of a few characters each.
      for (int field = 0; field < 4 && !line.empty(); ++field) {
        const std::size_t at = random() % line.size();
        for (std::size_t i = at; i < line.size() && i < at + 1 + random() % 5; ++i) line[i] = 'x';
      }
      bytes += line + "\r\n";
    }
    Runs expected;
    for (std::size_t p = 0; p < 90; ++p) {
      bool marked = false;
      for (const std::string& line : lines) marked |= p < line.size() && line[p] != ' ';
      if (!marked) continue;
      if (!expected.empty() && expected.back().second == p) {
        expected.back().second = p + 1;
      } else {
        expected.emplace_back(p + 1, p + 1);
      }
    }
    const MaskSuggestion suggestion = Suggested(bytes);
    EXPECT_EQ(RunsOf(suggestion), expected);
    EXPECT_EQ(suggestion.lines_kept, lines.size());
    EXPECT_EQ(suggestion.columns, ColumnMode::kByBlank);
  }
}

// A sample of the first lines would cut a field that later lines fill; the whole file does not.
TEST(MaskSuggestionTest, ALateLineKeepsAFieldWhole) {
  const std::string bytes = Lines(300, [](int i) {
    // A name that is short in the first 200 lines, and long in a few after them.
    return std::string(i > 200 && i % 20 == 0 ? "Alpha-Centauri-B" : "Alpha           ") + " 12.5";
  });
  const MaskSuggestion suggestion = Suggested(bytes);
  EXPECT_EQ(RunsOf(suggestion), (Runs{{1, 16}, {18, 21}}));
  EXPECT_EQ(suggestion.mask, std::string(16, 'X') + " XXXX");
  // The end of a field that few lines fill is no gap.
  EXPECT_TRUE(suggestion.near_gaps.empty());
}

// A position that all but a few lines leave blank between two busy ones is told, with the first
// lines that break it, and not cut.
TEST(MaskSuggestionTest, ANearGapIsToldNotCut) {
  const std::string bytes = Lines(400, [](int i) {
    return std::string(i == 150 || i == 390 ? "2026-01-02X" : "2026-01-02 ") + "Rent";
  });
  const MaskSuggestion suggestion = Suggested(bytes);
  EXPECT_EQ(RunsOf(suggestion), (Runs{{1, 15}}));
  ASSERT_EQ(suggestion.near_gaps.size(), 1U);
  EXPECT_EQ(suggestion.near_gaps[0],
            (NearGap{11, 11, 2, std::vector<std::uint64_t>{150, 390}, "2026-01-02XRent"}));
}

// The header's words part fields that touch where the data hardly crosses between them (then by
// letter), and not a field whose values run under two words.
TEST(MaskSuggestionTest, HeaderWordsPartTouchingFieldsOnly) {
  RunSettings settings;
  settings.header_line = 1;
  const std::string teams = "Team          ConfAccount Number\r\n" + Lines(200, [](int i) {
                              const char* team = i % 5 == 0 ? "Mississippi-St" : "Auburn        ";
                              return std::string(team) + "SEC DE44700500" + std::to_string(i % 10);
                            });
  const MaskSuggestion suggestion = Suggested(teams, settings);
  EXPECT_EQ(RunsOf(suggestion), (Runs{{1, 14}, {15, 17}, {19, 29}}));
  EXPECT_EQ(suggestion.columns, ColumnMode::kByLetter);
  EXPECT_EQ(suggestion.mask, "AAAAAAAAAAAAAABBB AAAAAAAAAAA");
  EXPECT_EQ(suggestion.lines_read, 201U);
  EXPECT_EQ(suggestion.lines_kept, 200U);
  // A header line after the first lines: those before it count for its words too.
  settings.header_line = 3;
  const std::string titled =
      "Auburn        SEC DE447005001\r\nMississippi-StSEC DE447005002\r\n" + teams;
  EXPECT_EQ(RunsOf(Suggested(titled, settings)), (Runs{{1, 14}, {15, 17}, {19, 29}}));
  // Without a header line, the touching fields stay one column, the header itself counted.
  settings.header_line.reset();
  EXPECT_EQ(RunsOf(Suggested(teams, settings)), (Runs{{1, 32}}));
}

// The selection, the form feeds and the encoding decide what is counted, and how.
TEST(MaskSuggestionTest, TheSelectionAndTheEncodingDecideWhatCounts) {
  RunSettings settings;
  settings.keep = "^\\d";
  settings.ignore_form_feed = true;
  const std::string report = "\fPAGE 1 OF THE REPORT\r\n2026 ab\r\n\f2026 cd\r\nTOTAL  99999\r\n";
  EXPECT_EQ(RunsOf(Suggested(report, settings)), (Runs{{1, 4}, {6, 7}}));
  // A carry line is never written, whatever the selection: it counts no more than a skipped one.
  RunSettings carrying;
  carrying.carry_mask = "XXXX";
  carrying.carry_when = "^PAGE";
  carrying.ignore_form_feed = true;
  EXPECT_EQ(RunsOf(Suggested(report, carrying)), (Runs{{1, 12}}));
  RunSettings utf8;
  utf8.encoding = Encoding::kUtf8;
  const std::string names = "\xef\xbb\xbf\xc3\xa9t\xc3\xa9 1\r\nabc  2\r\n";
  EXPECT_EQ(RunsOf(Suggested(names, utf8)), (Runs{{1, 3}, {5, 6}}));
  EXPECT_EQ(ErrorNumberOf([] { Suggested(""); }), 62);
}

// A listing whose fields its maker described position by position, in tests/layouts.
struct Layout {
  std::string name;
  std::string bytes;
  std::uint64_t header_line = 0;
  Runs fields;
};

Layout ReadLayout(const std::string& name) {
  Layout layout{
      name, testing::ReadBytes(std::string(KELVANE_LAYOUTS_DIR) + "/" + name + ".txt"), 0, {}};
  std::istringstream description(
      testing::ReadBytes(std::string(KELVANE_LAYOUTS_DIR) + "/" + name + ".layout"));
  for (std::string line; std::getline(description, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    if (line.starts_with("header-line ")) {
      std::string key;
      words >> key >> layout.header_line;
      continue;
    }
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    words >> first >> last;
    layout.fields.emplace_back(first, last);
  }
  return layout;
}

// The fields that `columns` recover in `lines`: a field is recovered when one column holds every
// position where the field has a character other than the blank on some line, and no such
// position outside the field.
std::vector<bool> Recovered(const Layout& layout, const std::vector<std::string>& lines,
                            const Runs& columns) {
  std::vector<bool> used;
  for (const std::string& line : lines) {
    if (used.size() < line.size()) used.resize(line.size(), false);
    for (std::size_t p = 0; p < line.size(); ++p) used[p] = used[p] || line[p] != ' ';
  }
  const auto used_at = [&](std::uint64_t position) {
    return position - 1 < used.size() && used[position - 1];
  };
  std::vector<bool> recovered;
  for (const auto& [first, last] : layout.fields) {
    std::uint64_t low = UINT64_MAX;
    std::uint64_t high = 0;
    for (std::uint64_t p = first; p <= last; ++p) {
      if (used_at(p)) low = std::min(low, p), high = std::max(high, p);
    }
    bool found = false;
    for (const auto& [begin, end] : columns) {
      if (low < begin || high > end) continue;
      bool clean = true;
      for (std::uint64_t p = begin; p <= end; ++p)
        clean = clean && (!used_at(p) || (p >= first && p <= last));
      found = found || clean;
    }
    recovered.push_back(found && low != UINT64_MAX);
  }
  return recovered;
}

// On listings with documented layouts, the suggestion recovers every field that the whole file's
// blank-column rule recovers, and over them all more than that rule over the first 100 lines
// alone, as samplers do.
TEST(MaskSuggestionTest, RecoversTheDocumentedFields) {
  int suggested_total = 0;
  int sampled_total = 0;
  for (const char* name : {"stars", "ratings", "statement"}) {
    SCOPED_TRACE(name);
    const Layout layout = ReadLayout(name);
    std::vector<std::string> lines;
    std::string sample;
    std::istringstream split(layout.bytes);
    for (std::string line; std::getline(split, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (lines.size() + 1 == layout.header_line) {
        lines.emplace_back();  // the header line is no data
        continue;
      }
      lines.push_back(line);
      if (lines.size() <= 100) sample += line + "\r\n";
    }
    RunSettings settings;
    if (layout.header_line != 0) settings.header_line = layout.header_line;
    const std::vector<bool> suggested =
        Recovered(layout, lines, RunsOf(Suggested(layout.bytes, settings)));
    RunSettings no_header = settings;
    no_header.header_line.reset();
    std::string data;
    for (const std::string& line : lines) data += line + "\r\n";
    const std::vector<bool> blank_rule = Recovered(layout, lines, RunsOf(Suggested(data)));
    const std::vector<bool> sampled = Recovered(layout, lines, RunsOf(Suggested(sample)));
    for (std::size_t f = 0; f < layout.fields.size(); ++f) {
      EXPECT_TRUE(suggested[f] || !blank_rule[f]) << "field " << f + 1;
      suggested_total += suggested[f] ? 1 : 0;
      sampled_total += sampled[f] ? 1 : 0;
    }
  }
  EXPECT_GT(suggested_total, sampled_total);
}

// What a run would refuse, the suggestion refuses: a header line the input does not hold where a
// run looks for it, and an input with nothing but blanks to suggest columns for.
TEST(MaskSuggestionTest, RefusesWhatARunWouldRefuse) {
  RunSettings settings;
  settings.header_line = 5;
  const std::string three = "a\r\nb\r\nc\r\n";
  EXPECT_EQ(ErrorNumberOf([&] { Suggested(three, settings); }), 62);
  settings.header_line = 1001;
  EXPECT_EQ(ErrorNumberOf([&] { Suggested(Lines(1200, [](int) { return std::string("x"); }), settings); }),
            62);
  settings.header_line = 2;
  const std::string far = "x\r\n" + std::string(kSampleBytes, 'y') + "\r\nz\r\n";
  EXPECT_EQ(ErrorNumberOf([&] { Suggested(far, settings); }), 62);
  EXPECT_EQ(ErrorNumberOf([] { Suggested("     \r\n  \r\n"); }), 5);
}

// A line is counted as far as a mask reaches in use, the first MiB of its positions, however
// long it is: the counts never take more than some tens of MiB.
TEST(MaskSuggestionTest, AVeryLongLineIsCountedAsFarAsAMaskGoes) {
  const std::string long_line(3 << 20, 'x');
  const MaskSuggestion suggestion = Suggested("ab cd\r\n" + long_line + "\r\n");
  EXPECT_EQ(suggestion.positions_cut, std::uint64_t{1} << 20);
  EXPECT_EQ(RunsOf(suggestion), (Runs{{1, std::uint64_t{1} << 20}}));
}

// The saved mask holds the suggestion and the settings given, and reads back.
TEST(MaskSuggestionTest, TheSavedMaskReadsBack) {
  RunSettings settings;
  settings.keep = "^\\d";
  settings.encoding = Encoding::kCp437;
  MaskSuggestion suggestion;
  suggestion.mask = "AAB";
  suggestion.columns = ColumnMode::kByLetter;
  const std::string text = SuggestedMaskFile(suggestion, settings);
  EXPECT_EQ(text, "kelvane-mask=1\nmask=AAB\ncolumns=by-letter\nkeep=^\\d\nencoding=cp437\n");
  const RunSettings read = MaskFile::Parse(text, "s.kmask");
  EXPECT_EQ(read.mask, "AAB");
  EXPECT_EQ(read.columns, ColumnMode::kByLetter);
}

}  // namespace
}  // namespace kelvane
