#include "engine/mask_suggestion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/conversion_run.h"
#include "engine/input_sample.h"
#include "engine/line_selection.h"
#include "engine/mask_file.h"
#include "engine/prepared_run.h"
#include "textfile/line_reader.h"
#include "textfile/memory_limit.h"
#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

constexpr char kBlank = ' ';
constexpr std::size_t kLane = 16;
// Sixteen positions as one vector: GCC and Clang compile its operations to SSE2, NEON or plain
// word operations, whichever the target has.
using Lanes = unsigned char __attribute__((vector_size(kLane)));

Lanes Load(const unsigned char* at) {
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

void Store(unsigned char* at, Lanes lanes) { std::memcpy(at, &lanes, sizeof lanes); }

// 0xff in each lane that holds a character other than the blank, 0 in the others.
Lanes Marked(Lanes lanes) {
  const Lanes blanks = Lanes{} + static_cast<unsigned char>(kBlank);
  return reinterpret_cast<Lanes>(lanes != blanks);
}

// kLastLanes[k]: 0 in the first k lanes, 0xff in the others, to leave out the positions of a
// line's last lane that the lane before it counted.
constexpr auto kLastLanes = [] {
  std::array<std::array<unsigned char, kLane>, kLane + 1> masks{};
  for (std::size_t k = 0; k <= kLane; ++k) {
    for (std::size_t i = k; i < kLane; ++i) masks[k][i] = 0xff;
  }
  return masks;
}();

// The line numbers kept for each position, for the near-gaps it may lie in.
constexpr std::size_t kNumbered = 3;
// A header word parts a run where at most 1 in kCrossingShare of the lines that mark the word's
// first position also mark the position before it: most lines keep the two fields apart, and
// those that do not fill the field on the left. Where most lines cross, the word names a part
// of one field ("Account Number").
constexpr std::uint64_t kCrossingShare = 3;
// The positions beside a near-gap are marked by at least kBusyFactor times as many lines as the
// few that break it.
constexpr std::uint64_t kBusyFactor = 4;
// The positions counted of a line: a mask longer than this would not be typed or read.
constexpr std::size_t kMostPositions = std::size_t{1} << 20;
// The most bytes of line text kept for the near-gaps.
constexpr std::size_t kTextBytes = std::size_t{4} << 20;
// The byte counters hold up to 255 lines; then they are added to the wide ones.
constexpr unsigned kLinesPerFlush = 255;

std::size_t RoundUp(std::size_t n) { return (n + kLane - 1) / kLane * kLane; }

// Whether `selection` keeps `line`, line `number` of the input `name`, which its failure names.
bool Kept(const LineSelection& selection, std::string_view line, std::uint64_t number,
          const std::string& name) {
  try {
    return selection.Keep(line);
  } catch (const NumberedError& error) {
    throw NumberedError(error.number(), name,
                        "line " + std::to_string(number) + ": " + error.reason());
  }
}

}  // namespace

struct ColumnEvidence::Counts {
  explicit Counts(Encoding e) : encoding(e) {}

  Encoding encoding;
  std::uint64_t lines = 0;
  unsigned since_flush = 0;
  // By position: the lines with a character other than the blank there, and those with one
  // there and at the position before; in bytes for the last lines, in full for the others.
  std::vector<unsigned char> marked_recent;
  std::vector<unsigned char> both_recent;
  std::vector<std::uint64_t> marked;
  std::vector<std::uint64_t> both;
  // 0xff at a position whose first kNumbered lines are not all known yet.
  std::vector<unsigned char> numbering;
  std::vector<std::array<std::uint64_t, kNumbered>> first_lines;
  std::vector<unsigned char> numbered;
  // The text of each line that is the first to mark some position, by its number: shown for a
  // near-gap. At most kTextBytes in all.
  std::vector<std::pair<std::uint64_t, std::string>> texts;
  std::size_t text_bytes = 0;
  // A line marked positions past kMostPositions, which are not counted.
  bool cut = false;
  // The positions of a UTF-8 line beyond ASCII, one byte a character.
  std::string scratch;
  std::string header;  // one byte a position
  bool has_header = false;
  // Whether the crossings are counted at every boundary, for a header line still to come; once
  // it came, they are counted where its words begin only.
  bool both_everywhere = false;
  std::vector<std::size_t> header_starts;

  // The positions of `line`: its bytes, or for UTF-8 beyond ASCII one byte a character in
  // `scratch` (a blank for the blank, a mark for any other).
  std::string_view Positions(std::string_view line) {
    if (encoding != Encoding::kUtf8 || IsAscii(line)) return line;
    scratch.clear();
    for (std::string_view rest = line; !rest.empty();) {
      const Utf8Char c = DecodeUtf8(rest);
      scratch += rest.substr(0, c.length) == " " ? kBlank : 'X';
      rest.remove_prefix(c.length);
    }
    return scratch;
  }

  static bool IsAscii(std::string_view line) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, line.data() + i, sizeof word);
      high |= word;
    }
    for (; i < line.size(); ++i) high |= static_cast<unsigned char>(line[i]);
    return (high & 0x8080808080808080) == 0;
  }

  // Counts the sixteen positions from `p` on whose lanes `keep` holds, their bytes `here` and the
  // bytes before them `before` (for the crossings, with kBoth); returns the lanes where a
  // position still to be numbered is marked.
  template <bool kBoth>
  Lanes Count(Lanes here, Lanes before, std::size_t p, Lanes keep) {
    const Lanes marked_here = Marked(here) & keep;
    const Lanes one = marked_here & 1;
    Store(&marked_recent[p], Load(&marked_recent[p]) + one);
    if constexpr (kBoth) Store(&both_recent[p], Load(&both_recent[p]) + (one & Marked(before)));
    return marked_here & Load(&numbering[p]);
  }

  template <bool kBoth>
  Lanes CountLine(const unsigned char* at, std::size_t n) {
    const Lanes all = Lanes{} + 0xff;
    if (n < kLane) {
      // Too short for a lane of its own: a copy padded with blanks, after the blank before
      // position 1.
      std::array<unsigned char, kLane + 1> padded;
      padded.fill(kBlank);
      std::memcpy(padded.data() + 1, at, n);
      return Count<kBoth>(Load(padded.data() + 1), Load(padded.data()), 0, all);
    }
    // The first lane's bytes before it begin with the blank before position 1.
    std::array<unsigned char, kLane> first;
    first[0] = kBlank;
    std::memcpy(first.data() + 1, at, kLane - 1);
    Lanes hit = Count<kBoth>(Load(at), Load(first.data()), 0, all);
    std::size_t p = kLane;
    for (; p + kLane <= n; p += kLane) hit |= Count<kBoth>(Load(at + p), Load(at + p - 1), p, all);
    if (p < n) {
      // The last sixteen bytes of the line, of which those counted already are left out.
      const std::size_t last = n - kLane;
      hit |= Count<kBoth>(Load(at + last), Load(at + last - 1), last,
                          Load(kLastLanes[p - last].data()));
    }
    return hit;
  }

  void Grow(std::size_t n) {
    const std::size_t size = RoundUp(n) + kLane;
    if (marked_recent.size() >= size) return;
    marked_recent.resize(size, 0);
    both_recent.resize(size, 0);
    marked.resize(size, 0);
    both.resize(size, 0);
    numbering.resize(size, 0xff);
    first_lines.resize(size);
    numbered.resize(size, 0);
  }

  void Flush() {
    for (std::size_t p = 0; p < marked_recent.size(); ++p) {
      marked[p] += marked_recent[p];
      both[p] += both_recent[p];
    }
    std::fill(marked_recent.begin(), marked_recent.end(), 0);
    std::fill(both_recent.begin(), both_recent.end(), 0);
    since_flush = 0;
  }

  void Add(std::string_view line, std::uint64_t number) {
    std::string_view bytes = Positions(line);
    // Counts take some 40 bytes a position: a line is counted as far as a mask may reach in use.
    if (bytes.size() > kMostPositions) {
      bytes = bytes.substr(0, kMostPositions);
      cut = true;
    }
    const std::size_t n = bytes.size();
    Grow(n);
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const Lanes hit = both_everywhere ? CountLine<true>(at, n) : CountLine<false>(at, n);
    // After the header line, only the boundaries where its words begin are crossed or not.
    for (const std::size_t s : header_starts) {
      if (s < n && at[s] != kBlank && at[s - 1] != kBlank) ++both[s];
    }
    std::uint64_t words[2];
    std::memcpy(words, &hit, sizeof words);
    // A position is among the first few lines to mark it: rare, once the columns are known.
    if ((words[0] | words[1]) != 0) {
      bool first_to_mark = false;
      for (std::size_t p = 0; p < n; ++p) {
        if (at[p] == kBlank || numbering[p] == 0) continue;
        first_to_mark = first_to_mark || numbered[p] == 0;
        first_lines[p][numbered[p]] = number;
        if (++numbered[p] == kNumbered) numbering[p] = 0;
      }
      if (first_to_mark && text_bytes < kTextBytes) {
        texts.emplace_back(number, line.substr(0, NearGap::kShownBytes));
        text_bytes += texts.back().second.size();
      }
    }
    ++lines;
    if (++since_flush == kLinesPerFlush) Flush();
  }
};

ColumnEvidence::ColumnEvidence(Encoding encoding) : counts_(std::make_unique<Counts>(encoding)) {}
ColumnEvidence::~ColumnEvidence() = default;
ColumnEvidence::ColumnEvidence(ColumnEvidence&&) noexcept = default;
ColumnEvidence& ColumnEvidence::operator=(ColumnEvidence&&) noexcept = default;

void ColumnEvidence::Add(std::string_view line, std::uint64_t number) {
  counts_->Add(line, number);
}

void ColumnEvidence::SetHeader(std::string_view line) {
  Counts& c = *counts_;
  c.header = c.Positions(line);
  c.has_header = true;
  c.both_everywhere = false;
  for (std::size_t s = 1; s < c.header.size(); ++s) {
    if (c.header[s] != kBlank && c.header[s - 1] == kBlank) c.header_starts.push_back(s);
  }
  c.Grow(c.header.size());
}

void ColumnEvidence::ExpectHeader() { counts_->both_everywhere = !counts_->has_header; }

std::uint64_t ColumnEvidence::lines() const { return counts_->lines; }

MaskSuggestion ColumnEvidence::Suggest() const {
  const Counts& c = *counts_;
  const std::size_t size = c.marked.size();
  std::vector<std::uint64_t> marked(size);
  std::vector<std::uint64_t> both(size);
  for (std::size_t p = 0; p < size; ++p) {
    marked[p] = c.marked[p] + c.marked_recent[p];
    both[p] = c.both[p] + c.both_recent[p];
  }
  MaskSuggestion suggestion;
  suggestion.lines_kept = c.lines;
  suggestion.positions_cut = c.cut ? kMostPositions : 0;
  // Each run of positions that some line marks: never joined across a position blank on every
  // line.
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // [first, last], 0-based
  for (std::size_t p = 0; p < size; ++p) {
    if (marked[p] == 0) continue;
    if (p == 0 || marked[p - 1] == 0) {
      runs.emplace_back(p, p);
    } else {
      runs.back().second = p;
    }
  }
  // A header word that begins inside a run, at a boundary that hardly any line crosses, parts it:
  // two fields that touch only where one of them is full.
  if (c.has_header) {
    std::vector<std::pair<std::size_t, std::size_t>> parted;
    for (const auto& [first, last] : runs) {
      std::size_t from = first;
      std::uint64_t left = marked[first];  // the busiest position of the part before s
      for (std::size_t s = first + 1; s <= last; ++s) {
        const bool word_starts =
            s < c.header.size() && c.header[s] != kBlank && c.header[s - 1] == kBlank;
        // The part on the left is a field of its own, which most lines fill further than those
        // that cross: not the sign or the high digits of a number the header stands over.
        if (word_starts && both[s] * kCrossingShare <= marked[s] &&
            both[s] * kCrossingShare <= left) {
          parted.emplace_back(from, s - 1);
          from = s;
          left = 0;
        }
        left = std::max(left, marked[s]);
      }
      parted.emplace_back(from, last);
    }
    runs = std::move(parted);
  }
  // Inside a column, positions blank on all but a few lines (1 in 100, and at least 2), with
  // positions on both sides that many more lines mark.
  const std::uint64_t few = std::max<std::uint64_t>(2, c.lines / 100);
  const std::uint64_t busy = kBusyFactor * few;
  for (const auto& [first, last] : runs) {
    std::uint64_t lines = 0;
    for (std::size_t p = first; p <= last; ++p) lines = std::max(lines, marked[p]);
    suggestion.column_list.push_back({first + 1, last + 1, lines});
    for (std::size_t p = first + 1; p < last; ++p) {
      if (marked[p] > few || marked[p - 1] < busy) continue;
      std::size_t end = p;
      while (end < last && marked[end + 1] <= few) ++end;
      if (end == last) break;
      if (marked[end + 1] < busy) {
        p = end;
        continue;
      }
      NearGap gap{p + 1, end + 1, 0, {}, {}};
      std::uint64_t first_number = UINT64_MAX;
      for (std::size_t q = p; q <= end; ++q) {
        gap.lines = std::max(gap.lines, marked[q]);
        if (c.numbered[q] > 0) first_number = std::min(first_number, c.first_lines[q][0]);
        const auto& numbers = c.first_lines[q];
        gap.first_lines.insert(gap.first_lines.end(), numbers.begin(),
                               numbers.begin() + c.numbered[q]);
      }
      std::sort(gap.first_lines.begin(), gap.first_lines.end());
      gap.first_lines.erase(std::unique(gap.first_lines.begin(), gap.first_lines.end()),
                            gap.first_lines.end());
      if (gap.first_lines.size() > kNumbered) gap.first_lines.resize(kNumbered);
      const auto text = std::find_if(c.texts.begin(), c.texts.end(), [&](const auto& entry) {
        return entry.first == first_number;
      });
      if (text != c.texts.end()) gap.first_text = text->second;
      suggestion.near_gaps.push_back(std::move(gap));
      p = end;
    }
  }
  // The mask: one mark a column; letters by turns where columns touch.
  for (std::size_t k = 1; k < runs.size(); ++k) {
    if (runs[k].first == runs[k - 1].second + 1) suggestion.columns = ColumnMode::kByLetter;
  }
  for (std::size_t k = 0; k < runs.size(); ++k) {
    suggestion.mask.resize(runs[k].first, kBlank);
    const char mark = suggestion.columns == ColumnMode::kByLetter ? (k % 2 == 0 ? 'A' : 'B') : 'X';
    suggestion.mask.append(runs[k].second - runs[k].first + 1, mark);
  }
  return suggestion;
}

MaskSuggestion SuggestMask(std::unique_ptr<File> input, const std::string& name,
                           const RunSettings& settings, const CancelToken* cancel,
                           const RunProgress& progress) {
  constexpr unsigned kLinesPerReport = 8192;
  const std::optional<LineSelection> selection = MakeSelection(settings);
  if (selection) selection->WatchCancel(cancel);
  // A run never writes a carry line, whose values go onto the lines after it: the suggestion
  // passes over them too.
  std::optional<LineSelection> carry_lines;
  if (settings.carry_mask && settings.carry_when) {
    carry_lines.emplace(settings.carry_when, std::nullopt,
                        SelectionOptions{.encoding = settings.encoding, .keep_name = "carry"});
    carry_lines->WatchCancel(cancel);
  }
  LineReader reader(std::move(input), name, LineReader::kDefaultBlockSize, DefaultLongestLine(),
                    settings.line_ends);
  reader.WatchCancel(cancel);
  ColumnEvidence evidence(settings.encoding);
  const std::uint64_t header = settings.header_line.value_or(0);
  if (header != 0) evidence.ExpectHeader();
  std::uint64_t read = 0;
  do {
    std::string_view line = reader.ReadLine();
    const std::uint64_t number = reader.LastLinePosition().number;
    ++read;
    line = WithoutByteOrderMark(line, number, settings.encoding);
    if (settings.ignore_form_feed) line = WithoutLeadingFormFeeds(line);
    if (number == header) {
      // Where a run would find it: among the first lines, within the first MiB.
      if (number > kHeaderLinesLookedAt ||
          reader.LastLinePosition().offset + line.size() > kSampleBytes) {
        throw NumberedError(ErrorNumber::kInputPastEnd, name,
                            "the header line " + std::to_string(header) +
                                " is not among the first " + std::to_string(kHeaderLinesLookedAt) +
                                " lines and the first MiB, where a header line must lie");
      }
      evidence.SetHeader(line);
    } else if ((!carry_lines || !Kept(*carry_lines, line, number, name)) &&
               (!selection || Kept(*selection, line, number, name))) {
      evidence.Add(line, number);
    }
    if (read % kLinesPerReport == 0) {
      if (cancel != nullptr && cancel->Requested()) throw Cancelled();
      if (progress) progress(reader.BytesRead(), reader.Size());
    }
  } while (!reader.AtEnd());
  if (header > read) {
    throw NumberedError(ErrorNumber::kInputPastEnd, name,
                        "the header line " + std::to_string(header) +
                            " is past the input's end, which has " + std::to_string(read) +
                            (read == 1 ? " line" : " lines"));
  }
  MaskSuggestion suggestion = evidence.Suggest();
  suggestion.lines_read = read;
  if (suggestion.column_list.empty()) {
    throw NumberedError(ErrorNumber::kInvalidArgument, name,
                        "no kept line holds a character other than the blank: there is no "
                        "column to suggest");
  }
  return suggestion;
}

std::string SuggestedMaskFile(const MaskSuggestion& suggestion, RunSettings settings) {
  settings.conversion = &MaskConversion();
  settings.mask = suggestion.mask;
  settings.columns = suggestion.columns;
  return MaskFile::Text(settings);
}

}  // namespace kelvane
