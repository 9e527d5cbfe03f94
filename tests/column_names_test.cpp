/*
 * Checks how a run gets the names for its header row, from a list in the settings or from a line
 * of the input, and how it writes them. The first cases take the steps singly: parsing a list,
 * making names unique and formatting the row. The later ones go through PreparedRun, which checks
 * the settings when it is built and gives the row when handed a sample of the first lines.
 */
#include "engine/column_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/input_sample.h"
#include "engine/prepared_run.h"
#include "tests/support/test_support.h"

namespace kelvane {
namespace {

using Names = std::vector<std::string>;
using testing::ErrorNumberOf;

TEST(ColumnNamesTest, ANameListIsOneCsvRecord) {
  const struct {
    const char* name;
    const char* record;
    std::optional<Names> names;
  } cases[] = {
      {"plain", "Date,Amount,Account", Names{"Date", "Amount", "Account"}},
      {"blanks-around-names-go", " Date , Amount ", Names{"Date", "Amount"}},
      {"quoted-comma-and-quote", "\"a, b\",\"say \"\"hi\"\"\"", Names{"a, b", "say \"hi\""}},
      {"quoted-keeps-its-blanks", "\" a \", b", Names{" a ", "b"}},
      {"empty-fields", ",,", Names{"", "", ""}},
      {"empty-record-is-one-name", "", Names{""}},
      {"quote-left-open", "a,\"b", std::nullopt},
      {"text-after-a-quote", "\"a\"b,c", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault text is filled exactly when no names come back, so a caller can rely on either
    // sign.
    std::string fault;
    EXPECT_EQ(ParseNameList(c.record, &fault), c.names);
    EXPECT_EQ(fault.empty(), c.names.has_value());
  }
}

// A repeat takes the next suffix that is free: with x_2 already given, the second x becomes x_3.
// An empty name is numbered by its position and can then clash itself, so column_2 followed by an
// empty name gives column_2_2.
TEST(ColumnNamesTest, EmptyNamesAreNumberedAndRepeatedOnesGetASuffix) {
  const struct {
    const char* name;
    Names given;
    Names unique;
  } cases[] = {
      {"unchanged", {"a", "b"}, {"a", "b"}},
      {"empty-gets-its-column-number", {"a", "", ""}, {"a", "column_2", "column_3"}},
      {"repeats-counted-from-2", {"x", "x", "x"}, {"x", "x_2", "x_3"}},
      {"suffix-already-taken", {"x_2", "x", "x"}, {"x_2", "x", "x_3"}},
      {"empty-names-never-clash", {"column_2", ""}, {"column_2", "column_2_2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UniqueNames(c.given), c.unique);
  }
}

// The header row is formatted as the mask formats a piece: CSV quotes where it must, TSV has no
// tab inside a name.
TEST(ColumnNamesTest, HeaderRowFormatsEachNameAsAField) {
  EXPECT_EQ(HeaderRow({"a", "b, c", "say \"x\""}, OutputFormat::kCsv),
            "a,\"b, c\",\"say \"\"x\"\"\"");
  EXPECT_EQ(HeaderRow({"a b", "c\td"}, OutputFormat::kTsv), "a b\tc d");
  EXPECT_EQ(HeaderRow({"one"}, OutputFormat::kCsv), "one");
}

// The format is CSV, so the expected rows are joined by commas. The line number counts from 1.
RunSettings HeaderRun(std::string mask, std::uint64_t line) {
  RunSettings settings;
  settings.mask = std::move(mask);
  settings.options.format = OutputFormat::kCsv;
  settings.header_line = line;
  return settings;
}

// The header line is cut by the mask and trimmed as a run sees it: without a byte-order mark on
// line 1, without form feeds when they are ignored, in the mask's column mode.
TEST(ColumnNamesTest, TheHeaderLineGivesTheNames) {
  // The mask of two fours cuts positions 1 to 4 and 7 to 10, and the blanks at a piece's ends are
  // trimmed. In the UTF-8 case three marks take three characters, five bytes, once the byte-order
  // mark is gone.
  const struct {
    const char* name;
    RunSettings settings;
    std::string bytes;
    std::string row;
  } cases[] = {
      {"first-line", HeaderRun("XXXX  XXXX", 1), "Date  Sum \r\n1 2\r\n", "Date,Sum"},
      {"a-later-line", HeaderRun("XXXX  XXXX", 2), "title\r\nDate  Sum \r\n", "Date,Sum"},
      {"short-line-gives-numbered-names", HeaderRun("XXXX  XXXX", 1), "Da\r\n", "Da,column_2"},
      {"tabs-at-the-ends-go-too", HeaderRun("XXXX XXX", 1), " \tab  z\r\n", "ab,z"},
      {"tabs-alone-are-no-name", HeaderRun("XX XX", 1), "\t\t ab\r\n", "column_1,ab"},
      {"by-letter",
       [] {
         RunSettings s = HeaderRun("AAAABBB", 1);
         s.columns = ColumnMode::kByLetter;
         return s;
       }(),
       "TeamConf\r\n", "Team,Con"},
      {"utf8-mark-is-no-name",
       [] {
         RunSettings s = HeaderRun("XXX", 1);
         s.encoding = Encoding::kUtf8;
         return s;
       }(),
       "\xef\xbb\xbf\xc3\xa9t\xc3\xa9\r\n", "\xc3\xa9t\xc3\xa9"},
      {"form-feeds-ignored",
       [] {
         RunSettings s = HeaderRun("XX", 1);
         s.ignore_form_feed = true;
         return s;
       }(),
       "\f\fab\r\n", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PreparedRun run(c.settings);
    EXPECT_TRUE(run.ReadsHeaderLine());
    EXPECT_EQ(run.HeaderRow(InputSample(c.bytes, {1, 0}, true), "in.txt"), c.row);
  }
}

TEST(ColumnNamesTest, AHeaderLineNotAmongTheFirstLinesIsPastTheEnd) {
  const PreparedRun third(HeaderRun("XX", 3));
  const auto row_of = [&](const InputSample& first) {
    // An error number of 0 means that the row was made without an error.
    return ErrorNumberOf([&] { third.HeaderRow(first, "in.txt"); });
  };
  EXPECT_EQ(row_of(InputSample("a\r\nb\r\n", {1, 0}, true)), 62);     // the input ends first
  EXPECT_EQ(row_of(InputSample("a\r\nb\r\n", {1, 0}, false)), 62);    // beyond what was read
  EXPECT_EQ(row_of(InputSample("a\r\nb\r\ncc", {1, 0}, false)), 62);  // cut by the sample's end
  // These are the bytes of the case before, but here the input ends with them, so the last line is
  // whole even without a line end.
  EXPECT_EQ(row_of(InputSample("a\r\nb\r\ncc", {1, 0}, true)), 0);
  SampleOptions few;
  // The third line is among the bytes, yet a sample limited to two lines does not hold it.
  few.max_lines = 2;
  EXPECT_EQ(row_of(InputSample("a\r\nb\r\nc\r\n", {1, 0}, true, few)), 62);
}

TEST(ColumnNamesTest, NamesGivenAreCheckedAndWrittenInTheListingsEncoding) {
  RunSettings settings;
  settings.mask = "XX XX";
  settings.options.format = OutputFormat::kCsv;
  settings.names = "\xc3\xa9t\xc3\xa9,b";
  settings.encoding = Encoding::kLatin1;
  const PreparedRun run(settings);
  EXPECT_FALSE(run.ReadsHeaderLine());
  // An empty sample is enough because the names come from the settings. They are given in UTF-8
  // and written in Latin-1, so the two bytes of each accented letter become the single byte 0xe9.
  EXPECT_EQ(run.HeaderRow(InputSample(), "in.txt"), "\xe9t\xe9,b");
  settings.names = "\xe2\x82\xac,b";  // Latin-1 has no euro sign
  EXPECT_EQ(ErrorNumberOf([&] { PreparedRun{settings}; }), 5);
  settings.names = "a";
  // The same mismatch is seen in two ways: as a text from the settings check and as error 5 when
  // the run is built.
  EXPECT_EQ(MaskSettingsFault(settings)->text, "1 name for a mask of 2 columns");
  EXPECT_EQ(ErrorNumberOf([&] { PreparedRun{settings}; }), 5);
  // Names and header lines are a mask's: the number filter keeps them, unused.
  settings.conversion = &NumbersConversion();
  // The single name that failed against two columns just above is still set, but with this
  // conversion it raises no error and gives no row.
  EXPECT_EQ(PreparedRun(settings).HeaderRow(InputSample(), "in.txt"), std::nullopt);
}

}  // namespace
}  // namespace kelvane
