#include "engine/number_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {

// Test names and failures show a variant by its name.
void PrintTo(const NumberFilterVariant& variant, std::ostream* out) { *out << variant.name; }

namespace {

// Each variant of the filter is tested on its own, not only the one this processor picks.
class FilterNumbersTest : public ::testing::TestWithParam<NumberFilterVariant> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) {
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

TEST(BestNumberFilterTest, IsTheLastVariantThisProcessorRuns) {
  const NumberFilterVariant& best = BestNumberFilter();
  EXPECT_TRUE(best.supported());
  bool after_best = false;
  for (const NumberFilterVariant& variant : NumberFilterVariants()) {
    if (after_best) {
      EXPECT_FALSE(variant.supported()) << variant.name;
    }
    if (variant.name == best.name) after_best = true;
  }
}

}  // namespace
}  // namespace kelvane
