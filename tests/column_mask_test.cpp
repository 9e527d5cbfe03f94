#include "engine/column_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace kelvane {
namespace {

using testing::ErrorNumberOf;
using Columns = std::vector<std::pair<int, int>>;

Columns ColumnsOf(const ColumnTable& table) {
  Columns columns;
  for (int k = 1; k <= table.Count; ++k) columns.emplace_back(table.Start[k], table.Width[k]);
  return columns;
}

std::string Masked(std::string_view line, std::string_view mask) {
  LineBuffer out;
  ApplyMask(line, ParseMask(mask), out);
  return out.str();
}

// Every non-blank mask character and then one blank, `count` times.
std::string SpacedMarks(int count) {
  std::string mask;
  for (int i = 0; i < count; ++i) mask += "X ";
  return mask;
}

TEST(ParseMaskTest, RunsOfMarkedPositionsBecomeColumns) {
  const struct {
    const char* mask;
    Columns columns;
  } cases[] = {
      {"XXX", {{1, 3}}},
      {"X", {{1, 1}}},
      {"XX ", {{1, 2}}},
      {"XX  ", {{1, 2}}},
      {"  XX", {{3, 2}}},
      {"X X", {{1, 1}, {3, 1}}},
      {"XX YY", {{1, 2}, {4, 2}}},
      {"XX  YY", {{1, 2}, {5, 2}}},
      {"A BB CCC", {{1, 1}, {3, 2}, {6, 3}}},
      {"   ", {}},
      {"", {}},
      {"9.-\tz", {{1, 5}}},  // every character but the blank marks, a tab included
      {"\t \xa0", {{1, 1}, {3, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mask '") + c.mask + "'");
    EXPECT_EQ(ColumnsOf(ParseMask(c.mask)), c.columns);
  }
}

TEST(ParseMaskTest, AtMost255Columns) {
  const ColumnTable table = ParseMask(SpacedMarks(255));
  ASSERT_EQ(table.Count, 255);
  EXPECT_EQ(table.Start[255], 509);
  EXPECT_EQ(table.Width[255], 1);
  EXPECT_EQ(ErrorNumberOf([] { ParseMask(SpacedMarks(256)); }), 9);
  EXPECT_EQ(ErrorNumberOf([] { ParseMask(SpacedMarks(255) + "XXXX"); }), 9);
  EXPECT_EQ(ErrorNumberOf([] { ParseMask(SpacedMarks(255) + "   "); }), 0);
}

TEST(ApplyMaskTest, CutsColumnsAndJoinsThemWithOneBlank) {
  const struct {
    const char* name;
    std::string line;
    const char* mask;
    std::string expected;
  } cases[] = {
      {"both-pieces", "ABCDEFGH", "XX  YYY", "AB EFG"},
      {"second-piece-beyond-line", "ABC", "XX  YYY", "AB "},
      {"empty-line", "", "XX  YYY", " "},
      {"inner-blanks-are-kept", "A   E G", "XX  YYY", "A  E G"},
      {"piece-cut-at-line-end", "ABCDEF", "XX  YYY", "AB EF"},
      {"three-empty-pieces", "", "X X X", "  "},
      {"leading-blanks-skip-columns", "0123456789", "   XX", "34"},
      {"nul-and-high-bytes-are-copied", std::string("\0\xff\r\x80", 4), "XXXX",
       std::string("\0\xff\r\x80", 4)},
      {"date-and-amount", "2026-12-18 Rent payment        -1250.00 ACC",
       "XXXXXXXXXX                   XXXXXXXXXX", "2026-12-18   -1250.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Masked(c.line, c.mask), c.expected);
  }
}

TEST(ApplyMaskTest, MaskWithoutColumnsFails) {
  for (const char* mask : {"", "   "}) {
    LineBuffer out;
    EXPECT_EQ(ErrorNumberOf([&] { ApplyMask("ABC", ParseMask(mask), out); }), 5);
  }
}

TEST(ApplyMaskTest, ReusedOutputHoldsOnlyTheNewLine) {
  const ColumnTable table = ParseMask("XXX");
  LineBuffer out;
  ApplyMask("a much longer first line", table, out);
  ApplyMask("xy", table, out);
  EXPECT_EQ(out.view(), "xy");
}

}  // namespace
}  // namespace kelvane
