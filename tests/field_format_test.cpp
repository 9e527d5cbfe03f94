/*
 * Checks how the columns a mask selects become fields joined by blanks, tabs or CSV commas, along
 * two paths that must give the same bytes. One table of lines, masks and options drives both:
 * Conversion::Apply returns the line as a string, and Written sends it through blocks of a chosen
 * size and adds CR LF. Further tests call ApplyFields on a buffer with a marked tail, and compare
 * lines of four-byte characters with the formatter in tests/reference.h. The last test ties the
 * format names to the enum values.
 */
#include "engine/field_format.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "tests/reference.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/test_support.h"
#include "tests/written_line.h"
#include "textfile/text_channel.h"

namespace kelvane {
namespace {

using testing::Written;

using testing::BlocksOf;
using testing::MemoryFileSystem;

constexpr MaskOptions kTsv{.format = OutputFormat::kTsv};
constexpr MaskOptions kCsv{.format = OutputFormat::kCsv};
constexpr MaskOptions kCsvTrimmed{.format = OutputFormat::kCsv, .trim = true};
constexpr MaskOptions kTrimmed{.trim = true};

// A row that leaves out the encoding runs as Latin-1, where a column is one byte; the UTF-8 rows
// name theirs as the last value.
struct FieldCase {
  const char* name;
  std::string line;
  const char* mask;
  MaskOptions options;
  std::string expected;
  Encoding encoding = Encoding::kLatin1;
};

constexpr Encoding kUtf8 = Encoding::kUtf8;

// In csv-only-quotes three quotes double to six, and the pair around the field makes eight. In
// csv-untrimmed-blanks-kept columns 0 to 2 are quoted for their comma, column 3 is dropped and
// column 4 gives X. A run past the end of the line still yields an empty field, so "AB" under "XX
// X X" becomes "AB,,". In tsv-trimmed-after-blanking the trim takes only the blank at the end: the
// tab is not trimmed, and turns into the blank before A.
const FieldCase kCases[] = {
    {"csv-plain-pieces-unquoted", "AB CD", "XX XX", kCsv, "AB,CD"},
    {"csv-blank-not-quoted", "A BCD", "XXX X", kCsv, "A B,D"},
    {"csv-comma-quoted", "A,BCD", "XXX X", kCsv, "\"A,B\",D"},
    {"csv-quote-doubled", "A\"BCD", "XXX X", kCsv, "\"A\"\"B\",D"},
    {"csv-only-quotes", "\"\"\"", "XXX", kCsv, "\"\"\"\"\"\"\"\""},
    {"csv-lf-quoted", "A\nB", "XXX", kCsv, "\"A\nB\""},
    {"csv-tab-not-quoted", "A\tB", "XXX", kCsv, "A\tB"},
    {"csv-empty-fields", "AB", "XX X X", kCsv, "AB,,"},
    {"csv-empty-line", "", "X X", kCsv, ","},
    {"csv-trimmed-fields", " A  B , \"C\"  ", "XXXXXX XXXXXX", kCsvTrimmed, "A  B,\"\"\"C\"\"\""},
    {"csv-blanks-trimmed-to-empty", "   ,X", "XXX XX", kCsvTrimmed, ",X"},
    {"csv-untrimmed-blanks-kept", " , _X", "XXX X", kCsv, "\" , \",X"},
    {"tsv-joined-by-tab", "AB CD", "XX XX", kTsv, "AB\tCD"},
    {"tsv-tab-and-lf-become-blanks", "\tA\nB", "XXXX", kTsv, " A B"},
    {"tsv-empty-fields", "", "X X X", kTsv, "\t\t"},
    {"tsv-trimmed-after-blanking", "\tA ", "XXX", MaskOptions{OutputFormat::kTsv, true}, " A"},
    {"blank-trimmed", "  A  _   C ", "XXXXX XXXXX", kTrimmed, "A C"},
    {"blank-trimmed-to-empty", "     X", "XXX XXX", kTrimmed, " X"},
    {"blank-untrimmed-is-the-default", "  A  _   C ", "XXXXX XXXXX", {}, "  A      C "},
    // In UTF-8 a column is a character: the mask keeps the bytes of the characters under it.
    {"utf8-multi-byte-in-kept-column",
     "M\xC3\xBCller  12",
     "XXXXXX  XX",
     {},
     "M\xC3\xBCller 12",
     kUtf8},
    {"utf8-multi-byte-before-a-column",
     "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x99\x82"
     "1",
     "   X",
     {},
     "1",
     kUtf8},
    {"utf8-multi-byte-between-columns",
     "a\xE2\x94\x80\xE2\x94\x80"
     "b",
     "X  X",
     {},
     "a b",
     kUtf8},
    {"utf8-multi-byte-at-line-end", "ab\xE2\x82\xAC", "  X", {}, "\xE2\x82\xAC", kUtf8},
    {"utf8-multi-byte-at-line-start",
     "\xE2\x82\xAC"
     "ab",
     "X X",
     {},
     "\xE2\x82\xAC b",
     kUtf8},
    {"utf8-column-past-the-end", "\xC3\xA4\xC3\xB6", "XX  XX", {}, "\xC3\xA4\xC3\xB6 ", kUtf8},
    {"utf8-column-cut-by-the-end", "ab\xC3\xA4", " XXXXX", {}, "b\xC3\xA4", kUtf8},
    {"utf8-invalid-byte-is-one-column",
     "\xFF"
     "ab",
     " X",
     {},
     "a",
     kUtf8},
    {"utf8-invalid-byte-kept-as-it-is",
     "a\xFF"
     "b",
     "XX",
     {},
     "a\xFF",
     kUtf8},
    {"utf8-lone-continuation-kept",
     "\x80\x80"
     "c",
     " XX",
     {},
     "\x80"
     "c",
     kUtf8},
    {"utf8-truncated-at-line-end-each-byte-a-column", "ab\xE2\x82", "   X", {}, "\x82", kUtf8},
    {"utf8-truncated-then-ascii",
     "\xE2\x82"
     "A",
     "  X",
     {},
     "A",
     kUtf8},
    {"utf8-overlong-two-columns", "\xC0\x80x", "  X", {}, "x", kUtf8},
    {"utf8-surrogate-three-columns", "\xED\xA0\x80x", "   X", {}, "x", kUtf8},
    {"utf8-past-10ffff-four-columns", "\xF4\x90\x80\x80x", "    X", {}, "x", kUtf8},
    {"utf8-combining-mark-own-column", "e\xCC\x81x", "X X", {}, "e x", kUtf8},
    {"utf8-bom-is-a-character-inside-a-line",
     "\xEF\xBB\xBF"
     "ab",
     " X",
     {},
     "a",
     kUtf8},
    {"utf8-long-line-vector-path",
     "2026-12-18 M\xC3\xBCller \xE2\x94\x82 Stra\xC3\x9F"
     "e 7   -1.250,00 \xE2\x82\xAC \xF0\x9F\x99\x82",
     "XXXXXXXXXX XXXXXX              XXXXXXXXX",
     {},
     "2026-12-18 M\xC3\xBCller -1.250,00",
     kUtf8},
    {"utf8-csv-comma-inside-quoted", "\xC3\xA4,\xC3\xB6 x", "XXX X", kCsv,
     "\"\xC3\xA4,\xC3\xB6\",x", kUtf8},
    {"utf8-csv-quote-doubled", "\xE2\x82\xAC\"", "XX", kCsv, "\"\xE2\x82\xAC\"\"\"", kUtf8},
    {"utf8-tsv-tab-becomes-blank", "\xC3\xA4\t\xC3\xB6", "XXX", kTsv, "\xC3\xA4 \xC3\xB6", kUtf8},
    {"utf8-trimmed", " \xC3\xBC  \xE2\x82\xAC ", "XXX XX", kTrimmed, "\xC3\xBC \xE2\x82\xAC",
     kUtf8},
    {"utf8-csv-trimmed-empty", "   \xC3\xA4", "XX XX", kCsvTrimmed, ",\xC3\xA4", kUtf8},
    {"latin-1-counts-bytes",
     "\xC3\xBC"
     "ab",
     "  X",
     {},
     "a"},
};

TEST(FieldFormatTest, FormatsEachPieceAsOneField) {
  for (const FieldCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Conversion::Mask(ParseMask(c.mask), c.options, c.encoding).Apply(c.line), c.expected);
  }
}

// Built in place or piece by piece across blocks of a few bytes, a line has the same bytes.
TEST(FieldFormatTest, LongPathWritesWhatApplyMakes) {
  for (const FieldCase& c : kCases) {
    const Conversion conversion = Conversion::Mask(ParseMask(c.mask), c.options, c.encoding);
    // Blocks of 2 and 3 bytes are shorter than a four-byte character, so one character may have to
    // cross blocks, while at 4096 the lines of the table fit in one block with their CR LF.
    for (const std::size_t block : {2, 3, 5, 8, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      EXPECT_EQ(Written(conversion, c.line, block), c.expected + "\r\n");
    }
  }
}

// CSV's worst case for the room the line is built in: every byte doubled, every field quoted.
TEST(FieldFormatTest, LineOfQuotesDoublesEveryByte) {
  const std::string quotes(40, '"');
  // The mask takes 10, 1 and 19 of the 40 quotes. Doubled and enclosed, the fields are 22, 4 and
  // 40 bytes long, and with two commas the line has 68.
  const Conversion conversion =
      Conversion::Mask(ParseMask("XXXXXXXXXX X XXXXXXXXXXXXXXXXXXX"), kCsv);
  const std::string expected =
      "\"" + std::string(20, '"') + "\",\"\"\"\",\"" + std::string(38, '"') + "\"";
  EXPECT_EQ(conversion.Apply(quotes), expected);
  EXPECT_EQ(Written(conversion, quotes, 4096), expected + "\r\n");
  EXPECT_EQ(Written(conversion, quotes, 7), expected + "\r\n");
}

// The room ApplyFields may use is MostFieldBytes of the pieces, the separators and kMaskSlack
// bytes; a byte past that is never touched, also when every byte is a quote.
TEST(FieldFormatTest, WritesNoFurtherThanItsRoom) {
  const struct {
    std::string line;
    const char* mask;
    // Counts the bytes of the line that lie under an X, not the X marks: the second mask is wider
    // than its line of 2 bytes, and the third finds only the quote in column 0.
    std::size_t pieces;
  } cases[] = {
      {std::string(40, '"'), "XXXXXXXXXX X XXXXXXXXXXXXXXXXXXX", 30},
      {"\"\"", "XXXXXXXXXXXXXXXXXXXX X", 2},
      {"\",", "X X X", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    const ColumnTable table = ParseMask(c.mask);
    const std::size_t most = MostFieldBytes(OutputFormat::kCsv, c.pieces, table.Count) +
                             static_cast<std::size_t>(table.Count - 1);
    // The eight marks beyond the slack must survive. The slack itself may be overwritten, but the
    // length ApplyFields returns must stay within `most`, which leaves the slack out.
    std::string out(most + kMaskSlack + 8, '#');
    EXPECT_LE(ApplyFields(c.line, table, kCsv, out.data()), most);
    EXPECT_EQ(out.substr(most + kMaskSlack), std::string(8, '#'));
  }
}

// In UTF-8 a column may take four bytes: a mask over four-byte characters, as CSV with quotes
// among them, stays within the room the conversion reserves (the sanitizers watch the bytes past
// it).
TEST(FieldFormatTest, FourByteCharactersFitTheRoom) {
  std::string line;
  // Quotes fall on columns 0, 3, 6 and so on, 14 of the 40, and the other 26 columns take four
  // bytes each, so the line has 118 bytes. As CSV the fields take 34, 4 and 66 bytes; the middle
  // one is column 11, a character that needs no quotes.
  for (int i = 0; i < 40; ++i) line += i % 3 == 0 ? "\"" : "\xF0\x9F\x99\x82";
  const char* mask = "XXXXXXXXXX X XXXXXXXXXXXXXXXXXXX";
  // The number goes to the reference formatter as it is, and also picks the options for the same
  // format here: 0 for the default blanks, 2 for CSV.
  for (const int format : {0, 2}) {
    SCOPED_TRACE(format);
    const Conversion conversion =
        Conversion::Mask(ParseMask(mask), format == 0 ? MaskOptions{} : kCsv, kUtf8);
    const std::string expected =
        reference::FormatUtf8Columns(line, reference::MaskRuns(mask), format, false);
    EXPECT_EQ(conversion.Apply(line), expected);
    EXPECT_EQ(Written(conversion, line, 4096), expected + "\r\n");
    EXPECT_EQ(Written(conversion, line, 7), expected + "\r\n");
  }
}

TEST(FieldFormatTest, NamesReadBack) {
  for (const OutputFormat format : {OutputFormat::kBlank, OutputFormat::kTsv, OutputFormat::kCsv}) {
    EXPECT_EQ(FormatNamed(FormatName(format)), format);
  }
  // Names match exactly: capitals or a blank at the end are enough to give nullopt.
  for (const char* name : {"", "CSV", "csv ", "json"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FormatNamed(name), std::nullopt);
  }
}

}  // namespace
}  // namespace kelvane
