#include "engine/field_format.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/test_support.h"
#include "textfile/text_channel.h"

namespace kelvane {
namespace {

using testing::BlocksOf;
using testing::MemoryFileSystem;

constexpr MaskOptions kTsv{.format = OutputFormat::kTsv};
constexpr MaskOptions kCsv{.format = OutputFormat::kCsv};
constexpr MaskOptions kCsvTrimmed{.format = OutputFormat::kCsv, .trim = true};
constexpr MaskOptions kTrimmed{.trim = true};

struct FieldCase {
  const char* name;
  std::string line;
  const char* mask;
  MaskOptions options;
  std::string expected;
};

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
};

// The line through Write, with output blocks of `block` bytes, and its CR LF.
std::string Written(const Conversion& conversion, std::string_view line, std::size_t block) {
  MemoryFileSystem files;
  ChannelTable channels(files, BlocksOf(block));
  channels.Open(2, "out", ChannelMode::kOutput);
  conversion.Write(line, channels.Get(2).Writer());
  channels.Close(2);
  return files.output;
}

TEST(FieldFormatTest, FormatsEachPieceAsOneField) {
  for (const FieldCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Conversion::Mask(ParseMask(c.mask), c.options).Apply(c.line), c.expected);
  }
}

// Built in place or piece by piece across blocks of a few bytes, a line has the same bytes.
TEST(FieldFormatTest, LongPathWritesWhatApplyMakes) {
  for (const FieldCase& c : kCases) {
    const Conversion conversion = Conversion::Mask(ParseMask(c.mask), c.options);
    for (const std::size_t block : {2, 3, 5, 8, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      EXPECT_EQ(Written(conversion, c.line, block), c.expected + "\r\n");
    }
  }
}

// CSV's worst case for the room the line is built in: every byte doubled, every field quoted.
TEST(FieldFormatTest, LineOfQuotesDoublesEveryByte) {
  const std::string quotes(40, '"');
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
    std::string out(most + kMaskSlack + 8, '#');
    EXPECT_LE(ApplyFields(c.line, table, kCsv, out.data()), most);
    EXPECT_EQ(out.substr(most + kMaskSlack), std::string(8, '#'));
  }
}

TEST(FieldFormatTest, NamesReadBack) {
  for (const OutputFormat format : {OutputFormat::kBlank, OutputFormat::kTsv, OutputFormat::kCsv}) {
    EXPECT_EQ(FormatNamed(FormatName(format)), format);
  }
  for (const char* name : {"", "CSV", "csv ", "json"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FormatNamed(name), std::nullopt);
  }
}

}  // namespace
}  // namespace kelvane
