#include "engine/number_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

std::string Filtered(std::string_view line) {
  LineBuffer out;
  FilterNumbers(line, out);
  return out.str();
}

TEST(FilterNumbersTest, KeepsNumberCharactersInTheirColumns) {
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
TEST(FilterNumbersTest, EveryByteValueMapsAsTheRuleSays) {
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

TEST(FilterNumbersTest, ReusedOutputTakesTheNewLength) {
  LineBuffer out;
  FilterNumbers("1234567890", out);
  FilterNumbers("x1", out);
  EXPECT_EQ(out.view(), " 1");
}

}  // namespace
}  // namespace kelvane
