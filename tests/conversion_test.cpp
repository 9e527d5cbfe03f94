#include "engine/conversion.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "engine/column_mask.h"
#include "engine/mask_text.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/test_support.h"
#include "tests/written_line.h"
#include "textfile/text_channel.h"

namespace kelvane {
namespace {

using testing::Written;

// Every row names its conversion once and says what the help and the window show of it.
TEST(ConversionsTest, EveryConversionHasARowOfItsOwn) {
  std::set<std::string_view> names;
  for (const ConversionType* type : Conversions()) {
    SCOPED_TRACE(type->name);
    EXPECT_TRUE(names.insert(type->name).second);
    EXPECT_EQ(FindConversion(type->name), type);
    EXPECT_FALSE(type->help.empty());
    EXPECT_FALSE(type->preview.empty());
  }
  EXPECT_EQ(FindConversion("mask"), &MaskConversion());
  EXPECT_EQ(FindConversion("numbers"), &NumbersConversion());
  EXPECT_TRUE(MaskConversion().takes_mask);
  EXPECT_FALSE(NumbersConversion().takes_mask);
  EXPECT_EQ(FindConversion("Numbers"), nullptr);
  EXPECT_EQ(&Conversion::Numbers().type(), &NumbersConversion());
  // A conversion that takes no mask keeps neither the table nor the options it is given.
  const Conversion numbers = Conversion::Of(NumbersConversion(), ParseMask("XX"),
                                            {OutputFormat::kCsv, true}, Encoding::kUtf8);
  EXPECT_EQ(numbers.columns().Count, 0);
  EXPECT_EQ(numbers.options(), MaskOptions{});
}

// Through an output block too small for the line, a conversion takes its path for long lines;
// whatever path it takes, it writes what it makes of the line in memory.
TEST(ConversionsTest, EveryConversionWritesALongLineAsItAppliesIt) {
  const std::string utf8_line =
      "\xC3\xBC"
      "1,2 \"x\"\t\xE2\x82\xAC-3.5 " +
      std::string(300, 'a') + "\xF0\x9F\x98\x80 9";
  const std::string byte_line = "12,3 \"q\"\tabc " + std::string(300, 'b') + " -4.5";
  const ColumnTable table = ParseMask("XX  XXXX X" + std::string(290, ' ') + "XXXXXXXX");
  for (const ConversionType* type : Conversions()) {
    for (const Encoding encoding : {Encoding::kLatin1, Encoding::kUtf8}) {
      for (const MaskOptions options : {MaskOptions{}, MaskOptions{OutputFormat::kCsv, true},
                                        MaskOptions{OutputFormat::kTsv, false}}) {
        const Conversion conversion = Conversion::Of(*type, table, options, encoding);
        const std::string& line = encoding == Encoding::kUtf8 ? utf8_line : byte_line;
        const std::string whole = conversion.Apply(line) + "\r\n";
        for (const std::size_t block : {3, 64, 4096}) {
          SCOPED_TRACE(std::string(type->name) + " " + std::string(EncodingName(encoding)) +
                       " format " + std::string(FormatName(options.format)) + " blocks of " +
                       std::to_string(block));
          EXPECT_EQ(Written(conversion, line, block), whole);
        }
      }
    }
  }
}

// A line holds characters outside the mask when a byte other than the blank lies under a blank
// of the mask or past its end; the same on every path and in every format.
TEST(ConversionsTest, OutsideTellsWhatTheMaskLeavesOut) {
  const struct {
    const char* name;
    std::string mask;
    std::string line;
    Encoding encoding;
    bool outside;
  } cases[] = {
      {"all-inside", "XX XX", "ab cd", Encoding::kLatin1, false},
      {"shorter-than-the-mask", "XX XX", "ab", Encoding::kLatin1, false},
      {"empty-line", "XX", "", Encoding::kLatin1, false},
      {"trailing-blanks", "XX XX", "ab cd        ", Encoding::kLatin1, false},
      {"in-the-gap", "XX XX", "abXcd", Encoding::kLatin1, true},
      {"before-the-first-column", " XX", "xab", Encoding::kLatin1, true},
      {"past-the-end", "XX XX", "ab cd          z", Encoding::kLatin1, true},
      {"a-tab-counts", "XX", "ab\t", Encoding::kLatin1, true},
      {"long-blank-gap", "X" + std::string(40, ' ') + "X", "a" + std::string(40, ' ') + "b",
       Encoding::kLatin1, false},
      {"gap-ends-with-the-line", "X" + std::string(40, ' ') + "X", "a" + std::string(30, ' ') + "q",
       Encoding::kLatin1, true},
      {"utf8-inside", "XX X", "\xc3\xa9\xe2\x82\xac \xc3\xa9", Encoding::kUtf8, false},
      {"utf8-in-the-gap", "XX X", "\xc3\xa9\xe2\x82\xac\xc3\xa9\xc3\xa9", Encoding::kUtf8, true},
      {"utf8-past-the-end", "X", "a\xc3\xa9", Encoding::kUtf8, true},
      {"utf8-invalid-byte-outside", "X", "a\xff", Encoding::kUtf8, true},
  };
  for (const auto& c : cases) {
    for (const MaskOptions options : {MaskOptions{}, MaskOptions{OutputFormat::kCsv, true}}) {
      const Conversion mask =
          Conversion::Mask(ParseMask(MaskFromText(c.mask)), options, c.encoding);
      for (const std::size_t block : {std::size_t{2}, std::size_t{4096}}) {
        SCOPED_TRACE(std::string(c.name) + " format " + std::string(FormatName(options.format)) +
                     " blocks of " + std::to_string(block));
        LineNotes notes{.outside = !c.outside};
        Written(mask, c.line, block, &notes);
        EXPECT_EQ(notes.outside, c.outside);
        notes.outside = !c.outside;
        mask.Apply(c.line, &notes);
        EXPECT_EQ(notes.outside, c.outside);
      }
    }
    // The number filter keeps every column.
    LineNotes notes{.outside = true};
    Written(Conversion::Numbers(c.encoding), c.line, 4096, &notes);
    EXPECT_FALSE(notes.outside) << c.name;
  }
}

}  // namespace
}  // namespace kelvane
