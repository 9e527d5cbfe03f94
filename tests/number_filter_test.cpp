#include "engine/number_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

std::string Filtered(std::string_view line) {
  std::string out;
  FilterNumbers(line, out);
  return out;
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

TEST(FilterNumbersTest, EveryByteValueMapsAsTheRuleSays) {
  const std::string kept = "+-.0123456789";
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string out = Filtered(all);
  ASSERT_EQ(out.size(), 256u);
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const char byte = static_cast<char>(c);
    EXPECT_EQ(out[static_cast<std::size_t>(c)], kept.find(byte) != std::string::npos ? byte : ' ');
  }
}

TEST(FilterNumbersTest, ReusedOutputTakesTheNewLength) {
  std::string out;
  FilterNumbers("1234567890", out);
  FilterNumbers("x1", out);
  EXPECT_EQ(out, " 1");
}

}  // namespace
}  // namespace kelvane
