#include "engine/number_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/conversion.h"
#include "tests/kernel_choice.h"
#include "tests/reference.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/test_support.h"
#include "tests/written_line.h"
#include "textfile/text_channel.h"

namespace kelvane {

// Test names and failures show a variant by its name.
void PrintTo(const NumberFilterVariant& variant, std::ostream* out) { *out << variant.name; }

namespace {

using testing::Written;

// Each variant of the filter is tested on its own, not only the one this processor picks.
class FilterNumbersTest : public ::testing::TestWithParam<NumberFilterVariant> {
 protected:
  void SetUp() override {
    if (!ProcessorHas(GetParam().level)) {
      GTEST_SKIP() << "this processor does not run the " << GetParam().name << " variant";
    }
  }
  std::string Filtered(std::string_view line) const {
    std::string out(line.size(), '#');
    GetParam().kernel(line.data(), out.data(), line.size());
    return out;
  }
};

TEST_P(FilterNumbersTest, KeepsNumberCharactersInTheirColumns) {
  const struct {
    const char* name;
    std::string line;
    std::string expected;
  } cases[] = {
      {"comma-and-letters", "12,345.67 USD", "12 345.67    "},
      {"signs-and-exponent", "a+b=-3e5", " +  -3 5"},
      {"slash", "1/2", "1 2"},
      {"tab", "\t7", " 7"},
      {"empty", "", ""},
      {"blanks-stay", "    ", "    "},
      {"control-and-high-bytes", std::string("\0\r\n\x80\xff-", 6), "     -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Filtered(c.line), c.expected);
  }
}

// Every byte value, in windows of every length around the widths the filter works in, so that
// whole blocks, partial last blocks and short lines are all checked against the rule itself.
TEST_P(FilterNumbersTest, EveryByteValueMapsAsTheRuleSays) {
  const std::string kept = "+-.0123456789";
  std::string all;
  for (int round = 0; round < 2; ++round) {
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  }
  for (std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 47, 75, 256}) {
    for (std::size_t start = 0; start < 256; start += 37) {
      const std::string line = all.substr(start, length);
      std::string expected = line;
      for (char& c : expected) c = kept.find(c) != std::string::npos ? c : ' ';
      SCOPED_TRACE(::testing::Message() << "length " << length << ", from byte " << start);
      EXPECT_EQ(Filtered(line), expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, FilterNumbersTest,
                         ::testing::ValuesIn(NumberFilterVariants().begin(),
                                             NumberFilterVariants().end()),
                         [](const auto& info) { return std::string(info.param.name); });

// Under KELVANE_KERNEL, as ctest runs these tests at every level, the runs' variant is the
// best one at or below it; unset, one the processor has.
TEST(BestNumberFilterTest, FollowsTheForcedLevel) {
  testing::ExpectChosenUnderTheRequest(NumberFilterVariants(), BestNumberFilter());
}

TEST(Utf8NumbersTest, ACharacterBecomesOneBlank) {
  const Conversion numbers = Conversion::Numbers(Encoding::kUtf8);
  EXPECT_EQ(numbers.Apply("\xC3\xBC"
                          "1\xE2\x82\xAC-2\xFF"),
            " 1 -2 ");
  EXPECT_EQ(Conversion::Numbers().Apply("\xC3\xBC"
                                        "1"),
            "  1");  // Latin-1: two bytes, two blanks
  EXPECT_EQ(Written(numbers,
                    "\xC3\xBC"
                    "1",
                    4096),
            " 1\r\n");
}

// A UTF-8 line too long for an output block is filtered a piece at a time; a character that runs
// across the end of a piece is still one blank, and a broken one still a blank a byte.
TEST(Utf8NumbersTest, LongLinesFilterAsShortOnes) {
  const Conversion numbers = Conversion::Numbers(Encoding::kUtf8);
  for (const std::size_t before : {4090, 4093, 4094, 4095, 4096, 8189, 8190}) {
    for (const std::string across : {"\xE2\x82\xAC", "\xF0\x9F\x99\x82", "\xC3\xA4",
                                     "\xE2\x82"
                                     "1",
                                     "\xF0\x9F\x99", "\xFF"}) {
      const std::string line = std::string(before, '7') + across + "-5" + std::string(100, 'a');
      SCOPED_TRACE(::testing::Message() << before << " " << ::testing::PrintToString(across));
      const std::string expected = reference::FilterUtf8Numbers(line);
      EXPECT_EQ(numbers.Apply(line), expected);
      EXPECT_EQ(Written(numbers, line, 64), expected + "\r\n");
    }
  }
}

}  // namespace
}  // namespace kelvane
