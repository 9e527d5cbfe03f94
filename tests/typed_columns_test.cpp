// Number and date columns, and values carried from header lines, through the mask and the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/carried_values.h"
#include "engine/conversion_run.h"
#include "engine/input_sample.h"
#include "engine/prepared_run.h"
#include "tests/support/test_support.h"
#include "tests/written_line.h"
#include "textfile/numbered_error.h"
#include "textfile/posix_file_system.h"

namespace kelvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;

const std::string kStatements = KELVANE_STATEMENTS_DIR;

// The two-page statement: a page header with the account above each page's detail lines, a
// line of column titles, and amounts and dates in the German style, one of each unreadable.
RunSettings StatementSettings() {
  RunSettings s;
  s.mask = "DDDDDDDD  XXXXXXXXXXXXXXXXXXXXXXXXXXXX NNNNNNNNNNN";
  s.options = {.format = OutputFormat::kCsv, .trim = true};
  s.encoding = Encoding::kUtf8;
  s.ignore_form_feed = true;
  s.header_line = 2;
  s.keep = R"(^\d\d\.)";
  s.decimal_mark = ',';
  s.date_style = "DD.MM.YY";
  s.carry_mask = "                 XXXXXXXXX";
  s.carry_when = "^PAGE";
  return s;
}

class TypedRunTest : public ::testing::Test {
 protected:
  // Runs `settings` over `input` (from its first line, or on from where the last run stopped
  // with `again`) and returns the output.
  std::string Run(const RunSettings& settings, const std::string& input, bool again = false) {
    const PreparedRun run(settings);
    if (!again) state_.OpenInput(input, run.Input());
    RunOptions options = run.Options();
    std::optional<std::string> header;
    if (run.ReadsHeaderLine()) {
      header = run.HeaderRow(InputSample::Read(files_, input, {1, 0}), input);
    } else {
      header = run.HeaderRow(InputSample(), input);
    }
    if (header) options.header_row = &*header;
    state_.RunConversion(dir_.File("out.csv"), run.conversion(), options);
    return ReadBytes(dir_.File("out.csv"));
  }

  TempDir dir_;
  PosixFileSystem files_;
  InputState state_{files_};
};

// Every row carries its page's account; amounts and dates come out in their one canonical form,
// and the pieces that do not read are written as they stand and counted.
TEST_F(TypedRunTest, EveryRowOfAStatementCarriesItsPagesAccount) {
  const std::string input = kStatements + "/two_pages.txt";
  EXPECT_EQ(Run(StatementSettings(), input),
            "carry_1,DATE,DESCRIPTION,AMOUNT\r\n"
            "1234-5678,2026-01-05,COFFEE SHOP,-1234.56\r\n"
            "1234-5678,2026-01-06,\"SALARY, JANUARY\",12345.00\r\n"
            "1234-5678,2026-01-07,\"\"\"FEES\"\"\",-0.50\r\n"
            "9876-5432,2024-02-29,INTEREST,-12.00\r\n"
            "9876-5432,31.02.26,CORRECTION,\"1,2,3\"\r\n"
            "9876-5432,2026-03-01,TRANSFER,1000.00\r\n");
  const RunResult& result = state_.LastRun();
  EXPECT_EQ(result.carry_lines, 2u);
  EXPECT_EQ(result.uncarried_lines, 0u);
  EXPECT_EQ(result.unreadable_numbers, 1u);
  EXPECT_EQ(result.unreadable_dates, 1u);
  EXPECT_EQ(result.first_unreadable, std::vector<std::uint64_t>{9});
  EXPECT_EQ(result.outside_lines, 0u);

  // A second run goes on with the values in force where it starts: the last line's page.
  EXPECT_EQ(Run(StatementSettings(), input, true),
            "carry_1,DATE,DESCRIPTION,AMOUNT\r\n"
            "9876-5432,2026-03-01,TRANSFER,1000.00\r\n");
  // Opening the input again forgets them.
  state_.OpenInput(input);
  EXPECT_FALSE(state_.CarryLine().has_value());
}

// Carried last, in TSV, emptied by a clear line that is itself written: the lines before the
// first carry line are counted, those after a clear are not.
TEST_F(TypedRunTest, CarriedLastAndClearedWithTheLinesBeforeTheFirstCounted) {
  RunSettings s;
  s.mask = "XXXX X";
  s.options.format = OutputFormat::kTsv;
  s.carry_mask = "     XX";
  s.carry_when = "^ACCT";
  s.carry_clear = "^END";
  s.carry_last = true;
  const std::string input =
      dir_.Write("in.txt", "0001 A\r\nACCT 77\r\n0002 B\r\nEND\r\n0003 C\r\n");
  EXPECT_EQ(Run(s, input), "0001\tA\t\r\n0002\tB\t77\r\nEND\t\t\r\n0003\tC\t\r\n");
  EXPECT_EQ(state_.LastRun().uncarried_lines, 1u);
  EXPECT_EQ(state_.LastRun().carry_lines, 1u);
  EXPECT_EQ(state_.LastRun().lines_written, 4u);
  // In memory, line by line: only the line before the carry line carries nothing.
  const PreparedRun run(s);
  std::vector<bool> uncarried;
  for (const ConvertedLine& line :
       ConvertInMemory(ReadBytes(input), run.conversion(), run.Options())) {
    uncarried.push_back(line.uncarried);
  }
  EXPECT_EQ(uncarried, (std::vector<bool>{true, false, false, false, false}));

  // Joined by one blank, like the other pieces, in the blank format; names list every field.
  s.options.format = OutputFormat::kBlank;
  s.carry_last = false;
  s.carry_clear.reset();
  EXPECT_EQ(Run(s, input), " 0001 A\r\n77 0002 B\r\n77 END \r\n77 0003 C\r\n");
  s.options.format = OutputFormat::kCsv;
  s.names = "Account,Number,Letter";
  EXPECT_EQ(Run(s, input),
            "Account,Number,Letter\r\n,0001,A\r\n77,0002,B\r\n77,END,\r\n77,0003,C\r\n");
}

// The preview shows what the run writes, line for line, and where the carried fields lie.
TEST_F(TypedRunTest, LinesInMemoryAreTheRunsWithTheCarriedFieldsMarked) {
  const std::string input = kStatements + "/two_pages.txt";
  const RunSettings settings = StatementSettings();
  const std::string written = Run(settings, input);
  const PreparedRun run(settings);
  const std::string bytes = ReadBytes(input);
  std::string shown = *run.HeaderRow(InputSample::Read(files_, input, {1, 0}), input) + "\r\n";
  std::vector<std::uint64_t> unreadable;
  std::uint64_t number = 0;
  for (const ConvertedLine& line :
       ConvertInMemory({bytes, LineEnds::kCr, true}, run.conversion(), run.Options())) {
    ++number;
    EXPECT_EQ(line.carry, number == 1 || number == 6) << number;
    if (!line.kept) continue;
    shown += line.output + "\r\n";
    EXPECT_EQ(line.output.substr(line.carried_at, line.carried_size),
              number < 6 ? "1234-5678" : "9876-5432");
    if (line.notes.Unreadable()) unreadable.push_back(number);
  }
  EXPECT_EQ(shown, written);
  EXPECT_EQ(unreadable, std::vector<std::uint64_t>{9});
}

// The preview counts what the run counts, the pieces of a carry line that do not read among
// them, though it shows no carry line.
TEST_F(TypedRunTest, ThePreviewCountsWhatTheRunCounts) {
  RunSettings s;
  s.mask = "XX XX";
  s.options.format = OutputFormat::kCsv;
  s.date_style = "DD.MM.YY";
  s.carry_mask = "     DDDDDDDD";
  s.carry_when = "^PAGE";
  const std::string input =
      dir_.Write("in.txt", "01 before\r\nPAGE 31.02.26\r\n02 ab\r\nPAGE 01.03.26\r\n03 cd\r\n");
  Run(s, input);
  const RunResult& result = state_.LastRun();
  const PreparedRun run(s);
  state_.OpenInput(input, run.Input());
  const Preview preview = MakePreview(
      state_.CurrentLine(), 1, InputSample::Read(files_, input, state_.NextLinePosition()),
      run.conversion(), run.Options(), SampleOptions{}.max_bytes, state_.CarryLine());
  EXPECT_EQ(preview.lines.size(), 3u);
  EXPECT_EQ(preview.findings.unreadable_dates, 1u);
  EXPECT_EQ(preview.findings.first_unreadable, std::vector<std::uint64_t>{2});
  EXPECT_EQ(preview.findings.outside_lines, result.outside_lines);
  EXPECT_EQ(preview.findings.first_outside, result.first_outside);
  EXPECT_EQ(preview.uncarried, 1u);
  EXPECT_EQ(result.unreadable_dates, 1u);
  EXPECT_EQ(result.first_unreadable, std::vector<std::uint64_t>{2});
  EXPECT_EQ(result.uncarried_lines, 1u);
}

// A typed column reads the same on every path: in memory, built in place, and piece by piece
// for a line longer than an output block; in every format, and N is an ordinary letter without
// a decimal mark.
TEST(TypedColumnsTest, EveryPathAndFormatWritesTheCanonicalForm) {
  const struct {
    const char* name;
    std::optional<char> mark;
    OutputFormat format;
    bool trim;
    std::string line;
    std::string expected;
    int unreadable_numbers;
    int unreadable_dates;
  } cases[] = {
      {"blank-format-untrimmed-text-piece", '.', OutputFormat::kBlank, false,
       "2026/01/05   x    1,234.56-", "2026-01-05   x   -1234.56", 0, 0},
      {"csv-quotes-an-unreadable-piece", '.', OutputFormat::kCsv, false,
       "2026/13/05   x   1,23,4    ", "2026/13/05,  x  ,\"1,23,4    \"", 1, 1},
      {"tsv-blank-pieces-are-empty-fields", '.', OutputFormat::kTsv, true, "           y", "\ty\t",
       0, 0},
      {"no-decimal-mark-leaves-N-a-letter", std::nullopt, OutputFormat::kCsv, true,
       "2026/01/05   x   0012.30   ", "2026-01-05,x,0012.30", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings s;
    s.mask = "DDDDDDDDDD XXXXX NNNNNNNNNN";
    s.options = {.format = c.format, .trim = c.trim};
    s.decimal_mark = c.mark;
    s.date_style = "YYYY/MM/DD";
    const Conversion conversion = MakeConversion(s);
    LineNotes notes;
    EXPECT_EQ(conversion.Apply(c.line, &notes), c.expected);
    EXPECT_EQ(notes.unreadable_numbers, c.unreadable_numbers);
    EXPECT_EQ(notes.unreadable_dates, c.unreadable_dates);
    for (const std::size_t block : {std::size_t{3}, std::size_t{4096}}) {
      LineNotes written;
      EXPECT_EQ(testing::Written(conversion, c.line, block, &written), c.expected + "\r\n");
      EXPECT_EQ(written.unreadable_numbers, c.unreadable_numbers);
      EXPECT_EQ(written.unreadable_dates, c.unreadable_dates);
    }
  }
}

// The settings that cannot make a run are refused before it, naming the setting at fault.
TEST(TypedColumnsTest, SettingsThatCannotWorkAreRefusedNamingTheirKey) {
  const auto with = [](auto change) {
    RunSettings s;
    s.mask = "XXX NNN";
    s.options.format = OutputFormat::kCsv;
    change(s);
    return s;
  };
  const struct {
    const char* name;
    RunSettings settings;
    const char* key;
  } cases[] = {
      {"implied-decimals-without-a-mark", with([](RunSettings& s) { s.implied_decimals = 2; }),
       "implied-decimals"},
      {"date-style-without-a-year", with([](RunSettings& s) { s.date_style = "DD.MM"; }),
       "date-style"},
      {"carry-mask-without-a-pattern", with([](RunSettings& s) { s.carry_mask = "X"; }),
       "carry-mask"},
      {"carry-pattern-without-a-mask", with([](RunSettings& s) { s.carry_when = "^P"; }),
       "carry-when"},
      {"clear-without-a-carry", with([](RunSettings& s) { s.carry_clear = "^E"; }), "carry-clear"},
      {"carry-last-without-a-carry", with([](RunSettings& s) { s.carry_last = true; }),
       "carry-last"},
      {"carry-mask-of-blanks", with([](RunSettings& s) {
         s.carry_mask = "   ";
         s.carry_when = "^P";
       }),
       "carry-mask"},
      {"names-for-the-mask-alone", with([](RunSettings& s) {
         s.carry_mask = "X";
         s.carry_when = "^P";
         s.names = "a,b";
       }),
       "names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SettingsFault> fault = MaskSettingsFault(c.settings);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->key, c.key);
    try {
      PreparedRun run(c.settings, [](std::string_view key) { return std::string(key) + ".kmask"; });
      ADD_FAILURE() << "no error";
    } catch (const NumberedError& error) {
      EXPECT_EQ(error.code(), 5);
      EXPECT_EQ(error.path(), std::string(c.key) + ".kmask");
    }
  }
  // A carry pattern that does not compile is named as the carry pattern.
  RunSettings s = with([](RunSettings& s) {
    s.carry_mask = "X";
    s.carry_when = "(";
  });
  try {
    PreparedRun run(s);
    ADD_FAILURE() << "no error";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.code(), 93);
    EXPECT_NE(error.reason().find("the carry pattern"), std::string::npos) << error.reason();
  }
}

// A carry pattern tells most lines apart by their first bytes, but only where every line it
// matches must begin with them.
TEST(TypedColumnsTest, AnchoredLiteralsAreFoundOnlyWhereTheyHold) {
  const struct {
    const char* pattern;
    std::optional<std::string> prefix;
    bool whole;
  } cases[] = {
      {"^PAGE", "PAGE", true},
      {"^ACCOUNT \\d+", "ACCOUNT ", false},
      {"^PAGE$", "PAGE", false},
      {"^PAGE*", "PAG", false},
      {"^ACCT {2}", "ACCT", false},
      {"^P.GE", "P", false},
      {"^PAGE|^ACCOUNT", std::nullopt, false},  // an alternation may match without the prefix
      {"PAGE", std::nullopt, false},            // not anchored
      {"^(?i)page", std::nullopt, false},       // caseless
      {"^\\QPAGE\\E", std::nullopt, false},
      {"^P?AGE", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::optional<AnchoredLiteral> found = AnchoredLiteralOf(c.pattern);
    ASSERT_EQ(found.has_value(), c.prefix.has_value());
    if (!found) continue;
    EXPECT_EQ(found->prefix, *c.prefix);
    EXPECT_EQ(found->whole, c.whole);
  }
}

// The beginnings a block of lines stops at: short, of a word exactly, and longer than one.
TEST(TypedColumnsTest, LineBeginningsAreToldByTheirWholeBytes) {
  const struct {
    const char* beginning;
    const char* line;
    bool begins;
  } cases[] = {
      {"PAGE", "PAGE 1 OF 2", true},           {"PAGE", "PAG", false},
      {"PAGE", "PAGX 1 OF 2", false},          {"PAGE", "", false},
      {"ABCDEFGH", "ABCDEFGH", true},          {"ABCDEFGH", "ABCDEFGX", false},
      {"2026-12-28", "2026-12-28 rent", true}, {"2026-12-28", "2026-12-29 rent", false},
      {"2026-12-28", "2026-12-2", false},      {"2026-12-28", "2026-12-280", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.beginning) + " / " + c.line);
    EXPECT_EQ(LineBeginning(c.beginning).Begins(c.line), c.begins);
  }
}

}  // namespace
}  // namespace kelvane
