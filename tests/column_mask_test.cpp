#include "engine/column_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include <cstring>

#include "engine/conversion.h"
#include "tests/support/test_support.h"

namespace kelvane {
namespace {

using testing::ErrorNumberOf;
using Columns = std::vector<std::pair<int, int>>;

Columns ColumnsOf(const ColumnTable& table) {
  Columns columns;
  // Entries are numbered from 1 up to and including Count, so the loop must not start at 0.
  for (int k = 1; k <= table.Count; ++k) columns.emplace_back(table.Start[k], table.Width[k]);
  return columns;
}

std::string Masked(std::string_view line, std::string_view mask) {
  return Conversion::Mask(ParseMask(mask)).Apply(line);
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
  // Only the space character ends a run: in the last case both the tab and the byte 0xa0 are
  // marks, at positions 1 and 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mask '") + c.mask + "'");
    EXPECT_EQ(ColumnsOf(ParseMask(c.mask)), c.columns);
  }
}

// By letter, each run of one byte value is a column; a blank still separates.
TEST(ParseMaskTest, ByLetterEachRunOfOneCharacterIsAColumn) {
  const struct {
    const char* mask;
    Columns columns;
  } cases[] = {
      {"AAAABBBB", {{1, 4}, {5, 4}}},        {"AAAA", {{1, 4}}}, {"ABA", {{1, 1}, {2, 1}, {3, 1}}},
      {"AA AA", {{1, 2}, {4, 2}}},  // the same letter again, after a blank: two columns
      {" AAB  B", {{2, 2}, {4, 1}, {7, 1}}}, {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mask '") + c.mask + "'");
    EXPECT_EQ(ColumnsOf(ParseMask(c.mask, ColumnMode::kByLetter)), c.columns);
  }
  // The 255-column limit counts columns by letter too.
  std::string letters;
  for (int i = 0; i < 256; ++i) letters += i % 2 == 0 ? 'A' : 'B';
  EXPECT_EQ(ErrorNumberOf([&] { ParseMask(letters.substr(0, 255), ColumnMode::kByLetter); }), 0);
  EXPECT_EQ(ErrorNumberOf([&] { ParseMask(letters, ColumnMode::kByLetter); }), 9);
}

TEST(ParseMaskTest, AtMost255Columns) {
  const ColumnTable table = ParseMask(SpacedMarks(255));
  ASSERT_EQ(table.Count, 255);
  // Marks sit on the odd positions, so the 255th starts at 2 * 255 - 1 = 509.
  EXPECT_EQ(table.Start[255], 509);
  EXPECT_EQ(table.Width[255], 1);
  EXPECT_EQ(ErrorNumberOf([] { ParseMask(SpacedMarks(256)); }), 9);
  EXPECT_EQ(ErrorNumberOf([] { ParseMask(SpacedMarks(255) + "XXXX"); }), 9);
  // Trailing blanks start no column, so the count stays at 255 and the mask is accepted.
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
  // "XX  YYY" gives the columns (1,2) and (5,3). On "ABCDEF" the second piece is cut to "EF"
  // without padding, while the joining blank is written even beside an empty piece.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Masked(c.line, c.mask), c.expected);
  }
}

// Positions are 32-bit: a longer mask would cut in the wrong places. It is refused before a
// character of it is looked at (the pages are reserved, never touched).
TEST(ParseMaskTest, MaskTooLongForItsPositionsIsAnOverflow) {
  // 2^31 is one more than the largest 32-bit signed position.
  const std::size_t size = std::size_t{1} << 31;
  void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const std::string_view huge(static_cast<const char*>(pages), size);
  EXPECT_EQ(ErrorNumberOf([&] { ParseMask(huge); }), 6);
  // Anonymous pages read as zero bytes, which are marks, so these 64 characters parse as one
  // column.
  EXPECT_EQ(ErrorNumberOf([&] { ParseMask(huge.substr(0, 64)); }), 0);
  munmap(pages, size);
}

TEST(ApplyMaskTest, MaskWithoutColumnsFails) {
  for (const char* mask : {"", "   "}) {
    // Parsing such a mask succeeds with Count 0; error 5 comes from using the table.
    EXPECT_EQ(ErrorNumberOf([&] { Masked("ABC", mask); }), 5);
  }
}

// The room ApplyMask may use is the pieces, the blanks between them and kMaskSlack bytes; a byte
// past that is never touched.
TEST(ApplyMaskTest, WritesNoFurtherThanItsRoom) {
  const struct {
    std::string line;
    const char* mask;
    std::size_t pieces;
  } cases[] = {
      {"ABCDEFGH", "XX  YYY", 5},
      {"AB", "XXXXXXXXXXXXXXXXXXXX X", 2},
      {std::string(40, 'z'), "  XXXXXXXXXXXXXXXXXXXXXXXXXX", 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    const ColumnTable table = ParseMask(c.mask);
    const std::size_t room = c.pieces + static_cast<std::size_t>(table.Count - 1) + kMaskSlack;
    // Eight guard bytes follow the permitted room and must still be '#' afterwards.
    std::string out(room + 8, '#');
    // The returned length leaves out the slack: 5 bytes of pieces and 1 blank give 6 in the first
    // case.
    EXPECT_EQ(ApplyMask(c.line, table, out.data()), c.pieces + table.Count - 1);
    EXPECT_EQ(out.substr(room), std::string(8, '#'));
  }
}

}  // namespace
}  // namespace kelvane
