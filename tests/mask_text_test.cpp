/*
 * Checks that MaskFromText turns text into a mask with a blank for each space and a mark for any
 * other character. Two tables pair a text with its expected mask, first in the default mode with
 * IsUtf8 asked about the same text, then by letter. The last test hands a mask on to ParseMask, so
 * that column starts and widths are seen to count characters, not bytes.
 */
#include "engine/mask_text.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/column_mask.h"

namespace kelvane {
namespace {

TEST(MaskFromTextTest, OnePositionPerCodePointAndPerInvalidByte) {
  const struct {
    const char* name;
    std::string text;
    std::string mask;
    // What IsUtf8 must answer; text that fails it still gets a mask, with each invalid byte taking
    // one position.
    bool utf8;
  } cases[] = {
      {"ascii", "XX  9.", "XX  XX", true},
      {"empty", "", "", true},
      {"blanks-kept-at-both-ends", "  X  ", "  X  ", true},
      {"tab-and-nbsp-mark", "\t \xc2\xa0", "X X", true},
      {"two-byte", "\xc3\xa9\xc3\xa9 \xc3\xb1", "XX X", true},
      {"three-byte", "\xe2\x82\xac \xe2\x82\xac", "X X", true},
      {"four-byte", "\xf0\x9f\x98\x80 X", "X X", true},
      {"ideographic-space-marks", "\xe3\x80\x80", "X", true},
      {"lone-continuation", "\x80 X", "X X", false},
      {"truncated-at-end", "X\xe2\x82", "XXX", false},
      {"truncated-before-blank", "\xe2\x82 X", "XX X", false},
      {"overlong-two-byte", "\xc0\xa0", "XX", false},
      {"overlong-three-byte", "\xe0\x80\xa0", "XXX", false},
      {"surrogate", "\xed\xa0\x80", "XXX", false},
      {"above-10ffff", "\xf4\x90\x80\x80", "XXXX", false},
      {"highest-code-point", "\xf4\x8f\xbf\xbf", "X", true},
      {"never-a-lead", "\xff\xfe ", "XX ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskFromText(c.text), c.mask);
    EXPECT_EQ(IsUtf8(c.text), c.utf8);
  }
}

// By letter, neighbouring runs of different characters get different marks, whatever the
// characters' bytes; runs of one character keep one mark.
TEST(MaskFromTextTest, ByLetterTellsNeighbouringRunsApart) {
  const struct {
    const char* name;
    std::string text;
    // Two marks are enough, since only neighbours must differ: the third run of "abc" is A again.
    // A blank does not restart the turn, so "aa bb" gives AA BB.
    std::string mask;
  } cases[] = {
      {"two-letters", "aaabb", "AAABB"},
      {"three-letters", "abc", "ABA"},
      {"blank-between", "aa bb", "AA BB"},
      {"multi-byte-characters", "\xc3\xa9\xc3\xa9\xe2\x82\xac", "AAB"},
      {"same-lead-byte-other-character", "\xc3\xa9\xc3\xa8", "AB"},
      {"invalid-bytes-each-a-character", "\xff\xff\xfe", "AAB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskFromText(c.text, ColumnMode::kByLetter), c.mask);
    EXPECT_EQ(MaskFromText(c.text, ColumnMode::kByBlank), MaskFromText(c.text));
  }
}

TEST(MaskFromTextTest, NonAsciiMarksSelectByteColumns) {
  // "ééé  ñ" stands over six columns of a listing, whatever its bytes.
  const ColumnTable table = ParseMask(MaskFromText("\xc3\xa9\xc3\xa9\xc3\xa9  \xc3\xb1"));
  // Stops here on a wrong count, before entries 1 and 2 are read. The mask is "XXX  X", so the
  // second column starts at 6; counted in bytes it would start at 9.
  ASSERT_EQ(table.Count, 2);
  EXPECT_EQ(table.Start[1], 1);
  EXPECT_EQ(table.Width[1], 3);
  EXPECT_EQ(table.Start[2], 6);
  EXPECT_EQ(table.Width[2], 1);
}

}  // namespace
}  // namespace kelvane
