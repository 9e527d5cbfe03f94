#include "engine/line_selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/column_mask.h"
#include "engine/conversion_run.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/test_support.h"

namespace kelvane {
namespace {

using testing::FailingFileSystem;
using testing::ReadBytes;
using testing::TempDir;

const std::optional<std::string> kNone;

// The lines of `lines` that `selection` keeps.
std::vector<std::string> Kept(const LineSelection& selection,
                              const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (selection.Keep(line)) kept.push_back(line);
  }
  return kept;
}

TEST(LineSelectionTest, KeepsWhatMatchesKeepAndNotSkip) {
  const std::vector<std::string> report = {
      "2026-01-02 Rent     -1250.00", "Page 3", "", "TOTAL    99.50", "2026-01-03 Fee  -2.00",
  };
  const struct {
    const char* name;
    std::optional<std::string> keep;
    std::optional<std::string> skip;
    std::vector<std::string> kept;
  } cases[] = {
      {"no-pattern-keeps-all", kNone, kNone, report},
      {"keep", R"(^\d{4}-)", kNone, {report[0], report[4]}},
      {"skip", kNone, "^(Page|TOTAL)", {report[0], report[2], report[4]}},
      {"both", R"(\d)", "^Page", {report[0], report[3], report[4]}},
      {"keep-matching-none", "^Account", kNone, {}},
      {"empty-keep-keeps-all", "", kNone, report},
      {"line-matching-neither-with-keep", "Rent|Fee", "TOTAL", {report[0], report[4]}},
      {"line-matching-neither-with-skip", kNone, "Rent|Fee", {report[1], report[2], report[3]}},
      {"empty-skip-skips-all", kNone, "", {}},
      {"skip-wins-over-keep", "Rent", "Rent", {}},
      {"matches-anywhere", "Fee", kNone, {report[4]}},
      {"anchored-at-end", R"(\.50$)", kNone, {report[3]}},
      {"inline-options-apply", "(?i)total|page", kNone, {report[1], report[3]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Kept(LineSelection(c.keep, c.skip), report), c.kept);
  }
}

// Latin-1 matches bytes, UTF-8 characters; \d and \w know ASCII only in both.
TEST(LineSelectionTest, PatternsMatchTheLinesCodePage) {
  const std::string latin1_e = "\xe9";          // é in Latin-1
  const std::string utf8_e = "\xc3\xa9";        // é in UTF-8
  const std::string arabic_three = "\xd9\xa3";  // U+0663, a digit in Unicode, not in ASCII
  const struct {
    const char* name;
    std::string keep;
    bool utf8;
    std::string line;
    bool kept;
  } cases[] = {
      {"latin1-pattern-matches-its-byte", "caf\xc3\xa9", false, "caf" + latin1_e, true},
      {"latin1-pattern-is-not-utf8", "caf\xc3\xa9", false, "caf" + utf8_e, false},
      {"latin1-dot-is-one-byte", "^..$", false, utf8_e, true},
      {"latin1-class-of-high-bytes", "^[\xc3\xa0-\xc3\xbf]$", false, latin1_e, true},
      {"utf8-pattern-matches-utf8", "caf\xc3\xa9", true, "caf" + utf8_e, true},
      {"utf8-pattern-is-not-latin1", "caf\xc3\xa9", true, "caf" + latin1_e, false},
      {"utf8-dot-is-one-character", "^.$", true, utf8_e, true},
      {"utf8-line-not-utf8-still-matches", "total", true, "\xff\xfe total \xc3", true},
      {"utf8-digit-is-ascii", R"(\d)", true, arabic_three, false},
      {"utf8-word-is-ascii", R"(^\w$)", true, utf8_e, false},
      {"latin1-word-is-ascii", R"(^\w$)", false, latin1_e, false},
      {"nul-in-line", "a\\x00b", false, std::string("a\0b", 3), true},
      {"lf-in-line", "a\\nb", false, "a\nb", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LineSelection(c.keep, kNone, {.utf8 = c.utf8}).Keep(c.line), c.kept);
  }
}

TEST(LineSelectionTest, BadPatternSaysWhichAndWhere) {
  const struct {
    const char* name;
    std::optional<std::string> keep;
    std::optional<std::string> skip;
    bool utf8;
    std::string reason_begins;
  } cases[] = {
      {"unclosed-group", R"(^(\d)", kNone, false, "the keep pattern at its end: "},
      {"quantifier-first", kNone, "*a", false, "the skip pattern at character 1: "},
      {"position-in-characters-utf8", "\xc3\xa9\xc3\xa9)x", kNone, true,
       "the keep pattern at character 3: "},
      {"position-in-characters-latin1", kNone, "\xc3\xa9\xc3\xa9)x", false,
       "the skip pattern at character 3: "},
      {"not-in-latin1", "Total \xe2\x82\xac", kNone, false,
       "the keep pattern at character 7: \"\xe2\x82\xac\" (U+20AC) is not in Latin-1"},
      {"above-latin1-by-escape", R"(\x{100})", kNone, false, "the keep pattern at character 7: "},
      {"not-utf8-latin1", "ab\xff", kNone, false, "the keep pattern at character 3: not UTF-8"},
      {"not-utf8-utf8", kNone, "\xc3\xa9\xc3", true, "the skip pattern at character 2: not UTF-8"},
      {"no-unicode-properties", R"((*UCP)\d)", kNone, true, "the keep pattern at character 7: "},
      {"no-utf-mode-for-bytes", "(*UTF)x", kNone, false, "the keep pattern at character 7: "},
      {"good-keep-bad-skip", "^ok", "(", false, "the skip pattern at its end: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      LineSelection selection(c.keep, c.skip, {.utf8 = c.utf8});
      ADD_FAILURE() << "the pattern compiled";
    } catch (const NumberedError& error) {
      EXPECT_EQ(error.code(), 93);
      EXPECT_EQ(error.standard_text(), "invalid pattern string");
      EXPECT_TRUE(error.reason().starts_with(c.reason_begins)) << error.reason();
      // Where PCRE2 refused the pattern, its own message follows.
      if (c.reason_begins.ends_with(": ")) {
        EXPECT_GT(error.reason().size(), c.reason_begins.size()) << error.reason();
      }
    }
  }
}

TEST(EncodeLatin1Test, EachCharacterUpToFFIsItsByte) {
  const struct {
    const char* name;
    std::string text;
    std::string bytes;
    std::size_t bad_character;
  } cases[] = {
      {"ascii", "^\\d{4}-", "^\\d{4}-", 0},
      {"empty", "", "", 0},
      {"lowest-and-highest", std::string("\0\xc3\xbf", 3), std::string("\0\xff", 2), 0},
      {"c1-control", "\xc2\x85", "\x85", 0},
      {"first-above-ff", "a\xc3\xa9\xc4\x80", "", 3},
      {"four-byte", "\xf0\x9f\x98\x80", "", 1},
      {"not-utf8", "ab\xc3", "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EncodedText encoded = EncodeLatin1(c.text);
    EXPECT_EQ(encoded.bad_character, c.bad_character);
    if (c.bad_character == 0) {
      EXPECT_EQ(encoded.bytes, c.bytes);
    }
  }
}

// A pattern that tries every way of splitting a run of letters: the match limit stops it.
TEST(LineSelectionTest, MatchLimitIsOutOfStackSpace) {
  const struct {
    const char* name;
    std::optional<std::string> keep;
    std::optional<std::string> skip;
    std::uint32_t match_limit;
    std::size_t line_length;
    std::string reason_begins;
  } cases[] = {
      {"low-limit", R"(^(a|a)*\d)", kNone, 1000, 40, "the keep pattern backtracks too much"},
      {"default-limit", kNone, R"(^(a|a)*\d)", 0, 30, "the skip pattern backtracks too much"},
      {"jit-stack", R"((?:a|b)*\d)", kNone, 0, 1 << 20, "the keep pattern backtracks too much"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LineSelection selection(c.keep, c.skip, {.match_limit = c.match_limit});
    const bool keeps_a_match = c.keep.has_value();
    EXPECT_EQ(selection.Keep("a1"), keeps_a_match);
    try {
      selection.Keep(std::string(c.line_length, 'a'));
      ADD_FAILURE() << "the match ended";
    } catch (const NumberedError& error) {
      EXPECT_EQ(error.code(), 28);
      EXPECT_TRUE(error.reason().starts_with(c.reason_begins)) << error.reason();
    }
    EXPECT_EQ(selection.Keep("aa2"), keeps_a_match);  // it still works after the failure
  }
}

class SelectedRunTest : public ::testing::Test {
 protected:
  FailingFileSystem files_;
  InputState state_{files_};
  TempDir dir_;
  const std::string output_ = dir_.File("out.txt");
  const Conversion whole_ = Conversion::Mask(ParseMask(std::string(100, 'X')));
};

TEST_F(SelectedRunTest, MatchLimitStopsTheRunNamingTheInputAndTheLine) {
  const std::string input =
      dir_.Write("in.txt", "2026 a\r\n2026 b\r\n" + std::string(40, 'a') + "\r\n2026 c\r\n");
  state_.OpenInput(input);
  const LineSelection selection(R"(^(a|a)*\d)", kNone, {.match_limit = 1000});
  RunOptions options;
  options.select = &selection;
  try {
    state_.RunConversion(output_, whole_, options);
    ADD_FAILURE() << "the run succeeded";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.code(), 28);
    EXPECT_EQ(error.path(), input);
    EXPECT_TRUE(error.reason().starts_with("line 3: the keep pattern backtracks too much"))
        << error.reason();
  }
  EXPECT_EQ(ReadBytes(output_), "2026 a\r\n2026 b\r\n");
  EXPECT_EQ(state_.LastRun().lines_read, 3u);

  const std::string bytes = ReadBytes(input);
  try {
    ConvertInMemory(bytes, whole_, &selection);
    ADD_FAILURE() << "the conversion in memory succeeded";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.code(), 28);
    EXPECT_TRUE(error.reason().starts_with("line 3: ")) << error.reason();
  }
}

// The selection a command line builds is moved into place before the run.
TEST_F(SelectedRunTest, MovedSelectionSelectsTheRun) {
  state_.OpenInput(dir_.Write("in.txt", "\fPage 1\r\n2026 a\r\n\f\fTOTAL\r\n2026 b\r\n"));
  std::optional<LineSelection> selection;
  selection.emplace(kNone, "^(Page|TOTAL)");
  LineSelection moved = std::move(*selection);
  RunOptions options;
  options.select = &moved;
  options.ignore_form_feed = true;
  const RunResult result = state_.RunConversion(output_, whole_, options);
  EXPECT_EQ(ReadBytes(output_), "2026 a\r\n2026 b\r\n");
  EXPECT_EQ(result.lines_read, 4u);
  EXPECT_EQ(result.lines_written, 2u);
}

}  // namespace
}  // namespace kelvane
