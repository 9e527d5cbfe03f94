#include "engine/line_selection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
constexpr Encoding kLatin1 = Encoding::kLatin1;
constexpr Encoding kCp437 = Encoding::kCp437;
constexpr Encoding kUtf8 = Encoding::kUtf8;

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
      // The JIT compiles nothing for it, and the interpreter matches.
      {"no-jit-is-matched-all-the-same", R"((*NO_JIT)^\d{4}-)", kNone, {report[0], report[4]}},
      {"no-jit-skip", kNone, "(*NO_JIT)Page|TOTAL", {report[0], report[2], report[4]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Kept(LineSelection(c.keep, c.skip), report), c.kept);
  }
}

// A pattern matches the characters the line shows in its encoding: ranges, classes, caseless
// matching and \xHH follow the code points, not the code page's bytes; \d and \w know ASCII
// only in every encoding.
TEST(LineSelectionTest, PatternsMatchTheLinesCodePage) {
  const std::string latin1_e = "\xe9";          // é in Latin-1
  const std::string utf8_e = "\xc3\xa9";        // é in UTF-8
  const std::string arabic_three = "\xd9\xa3";  // U+0663, a digit in Unicode, not in ASCII
  const std::string box = "\xe2\x94\x80";       // ─, U+2500: 0xC4 in CP437, not in Latin-1
  const struct {
    const char* name;
    std::string keep;
    Encoding encoding;
    std::string line;
    bool kept;
  } cases[] = {
      {"latin1-pattern-matches-its-byte", "caf\xc3\xa9", kLatin1, "caf" + latin1_e, true},
      {"latin1-pattern-is-not-utf8", "caf\xc3\xa9", kLatin1, "caf" + utf8_e, false},
      {"latin1-dot-is-one-byte", "^..$", kLatin1, utf8_e, true},
      {"latin1-class-of-high-bytes", "^[\xc3\xa0-\xc3\xbf]$", kLatin1, latin1_e, true},
      {"cp437-box-drawing-is-its-byte", "^" + box + "+$", Encoding::kCp437, "\xc4\xc4", true},
      {"cp437-e-acute-is-82", "caf\xc3\xa9", Encoding::kCp437, "caf\x82", true},
      {"cp437-not-latin1-byte", "caf\xc3\xa9", Encoding::kCp437, "caf" + latin1_e, false},
      {"cp850-o-stroke-is-9d", "\xc3\x98", Encoding::kCp850, "\x9d", true},
      {"windows1252-euro-is-80", "\xe2\x82\xac$", Encoding::kWindows1252, "12 \x80", true},
      {"windows1252-undefined-byte-is-c1", "\xc2\x81", Encoding::kWindows1252, "\x81", true},
      {"utf8-pattern-matches-utf8", "caf\xc3\xa9", kUtf8, "caf" + utf8_e, true},
      {"utf8-pattern-is-not-latin1", "caf\xc3\xa9", kUtf8, "caf" + latin1_e, false},
      {"utf8-dot-is-one-character", "^.$", kUtf8, utf8_e, true},
      {"utf8-box-drawing-is-three-bytes", "^" + box + "$", kUtf8, box, true},
      {"utf8-line-not-utf8-still-matches", "total", kUtf8, "\xff\xfe total \xc3", true},
      {"utf8-digit-is-ascii", R"(\d)", kUtf8, arabic_three, false},
      {"utf8-word-is-ascii", R"(^\w$)", kUtf8, utf8_e, false},
      {"latin1-word-is-ascii", R"(^\w$)", kLatin1, latin1_e, false},
      {"nul-in-line", "a\\x00b", kLatin1, std::string("a\0b", 3), true},
      // Ranges and classes of characters, whatever their bytes in the code page.
      {"cp437-range-holds-e-grave-8a", "^[a-\xc3\xa9]$", kCp437, "\x8a", true},
      {"cp437-range-leaves-u-umlaut-81", "^[a-\xc3\xa9]$", kCp437, "\x81", false},
      {"cp437-range-in-character-order", "^[\xc3\xa0-\xc3\xa9]+$", kCp437, "\x85\x82\x8a", true},
      {"cp850-class-of-letters", "^[\xc3\x98\xc3\xb8]$", Encoding::kCp850, "\x9b", true},
      {"latin1-caseless-beyond-ascii", "(?i)\xc3\x89T\xc3\x89", kLatin1, "\xe9t\xe9", true},
      {"cp437-caseless-beyond-ascii", "(?i)\xc3\x89T\xc3\x89", kCp437, "\x82t\x82", true},
      {"utf8-caseless-beyond-ascii", "(?i)\xc3\x89T\xc3\x89", kUtf8, "\xc3\xa9t\xc3\xa9", true},
      {"windows1252-caseless-s-caron", "(?i)^\xc5\xa0$", Encoding::kWindows1252, "\x9a", true},
      // \xHH and \x{...} are code points: in CP437 \xC4 is "Ä" (byte 0x8E), not "─" (0xC4).
      {"cp437-hex-is-a-code-point", "^\\xC4$", kCp437, "\x8e", true},
      {"cp437-hex-is-not-a-byte", "^\\xC4$", kCp437, "\xc4", false},
      {"windows1252-euro-by-code-point", "\\x{20AC}", Encoding::kWindows1252, "\x80", true},
      {"windows1252-undefined-byte-is-its-code-point", "^\\x81$", Encoding::kWindows1252, "\x81",
       true},
      {"latin1-code-point-beyond-the-page-never-matches", "\\x{100}", kLatin1, "\xff\x80", false},
      // An ASCII pattern is matched on a code page's bytes, as meaning the same there, unless
      // an escape matches by code point: CP437's 0xA0 is "á", no blank, Latin-1's no-break space.
      {"cp437-dot-is-one-character", "^.$", kCp437, "\x82", true},
      {"cp437-negated-class-takes-a-letter", "^[^a]$", kCp437, "\x82", true},
      {"cp437-horizontal-space-is-no-a-acute", R"(^\h$)", kCp437, "\xa0", false},
      {"latin1-horizontal-space-is-no-break-space", R"(^\h$)", kLatin1, "\xa0", true},
      {"utf-mode-named-again", "(*UTF)^\xe2\x94\x80$", kCp437, "\xc4", true},
      {"lf-in-line", "a\\nb", kLatin1, "a\nb", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LineSelection(c.keep, kNone, {.encoding = c.encoding}).Keep(c.line), c.kept);
  }
}

TEST(LineSelectionTest, BadPatternSaysWhichAndWhere) {
  const struct {
    const char* name;
    std::optional<std::string> keep;
    std::optional<std::string> skip;
    Encoding encoding;
    std::string reason_begins;
  } cases[] = {
      {"unclosed-group", R"(^(\d)", kNone, kLatin1, "the keep pattern at its end: "},
      {"quantifier-first", kNone, "*a", kLatin1, "the skip pattern at character 1: "},
      {"position-in-characters-utf8", "\xc3\xa9\xc3\xa9)x", kNone, kUtf8,
       "the keep pattern at character 3: "},
      {"position-in-characters-latin1", kNone, "\xc3\xa9\xc3\xa9)x", kLatin1,
       "the skip pattern at character 3: "},
      {"position-in-characters-cp437", "\xe2\x94\x80\xe2\x94\x80)", kNone, kCp437,
       "the keep pattern at character 3: "},
      {"not-in-latin1", "Total \xe2\x82\xac", kNone, kLatin1,
       "the keep pattern at character 7: \"\xe2\x82\xac\" (U+20AC) is not in latin-1"},
      {"not-in-cp437", kNone, "\xe2\x94\x80 Total \xe2\x82\xac", kCp437,
       "the skip pattern at character 9: \"\xe2\x82\xac\" (U+20AC) is not in cp437"},
      {"not-in-cp850", "\xe2\x94\x80\xe2\x94\x82\xce\xb1", kNone, Encoding::kCp850,
       "the keep pattern at character 3: \"\xce\xb1\" (U+03B1) is not in cp850"},
      {"not-in-windows1252", "\xe2\x94\x80", kNone, Encoding::kWindows1252,
       "the keep pattern at character 1: \"\xe2\x94\x80\" (U+2500) is not in windows-1252"},
      {"not-utf8-latin1", "ab\xff", kNone, kLatin1, "the keep pattern at character 3: not UTF-8"},
      {"not-utf8-cp437", "\xe2\x82\xac\xe2", kNone, kCp437,
       "the keep pattern at character 2: not UTF-8"},
      {"not-utf8-utf8", kNone, "\xc3\xa9\xc3", kUtf8, "the skip pattern at character 2: not UTF-8"},
      {"no-unicode-properties", R"((*UCP)\d)", kNone, kUtf8, "the keep pattern at character 7: "},
      {"good-keep-bad-skip", "^ok", "(", kLatin1, "the skip pattern at its end: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      LineSelection selection(c.keep, c.skip, {.encoding = c.encoding});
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

// A pattern that tries every way of splitting a run of letters: the match limit stops it.
TEST(LineSelectionTest, MatchLimitIsOutOfStackSpace) {
  const struct {
    const char* name;
    std::optional<std::string> keep;
    std::optional<std::string> skip;
    std::uint64_t step_limit;
    std::size_t line_length;
    std::string reason_begins;
  } cases[] = {
      {"low-limit", R"(^(a|a)*\d)", kNone, 1000, 40, "the keep pattern backtracks too much"},
      {"default-limit", kNone, R"(^(a|a)*\d)", 0, 30, "the skip pattern backtracks too much"},
      {"jit-stack", R"((?:a|b)*\d)", kNone, 0, 1 << 20, "the keep pattern backtracks too much"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LineSelection selection(c.keep, c.skip, {.step_limit = c.step_limit});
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

// Patterns whose matches run long: the bound in steps stops each, on a short line (where the
// pattern is tried as it is first) and on a long one, whatever the shape of its backtracking.
TEST(LineSelectionTest, EveryLongMatchStopsAtItsStepBound) {
  const struct {
    const char* name;
    std::string keep;
    std::string line;
  } cases[] = {
      {"back-reference-over-a-long-run", R"((1+)\1*[^1])", std::string(20000, '1')},
      {"back-reference-anchored", R"(^(1+)\1*[^1])", std::string(20000, '1')},
      {"nested-quantifiers-short-line", R"((1+1+)+[^1])", std::string(40, '1')},
      {"nested-quantifiers-long-line", R"((1+1+)+[^1])", std::string(300, '1')},
      {"alternatives-that-overlap", R"((1|11)+$)", std::string(200, '1') + "2"},
      {"no-jit", R"((*NO_JIT)(1+1+)+[^1])", std::string(40, '1')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LineSelection selection(c.keep, kNone, {.step_limit = 2'000'000});
    try {
      selection.Keep(c.line);
      ADD_FAILURE() << "the match ended";
    } catch (const NumberedError& error) {
      EXPECT_EQ(error.code(), 28);
      EXPECT_EQ(error.reason(),
                "the keep pattern backtracks too much to decide: more than 2000000 steps on one "
                "line");
    }
    // It still works after the failure.
    EXPECT_EQ(selection.Keep("112"), c.keep != R"((1|11)+$)");
  }
}

// Ordinary patterns decide long lines as they decide short ones, also one that backtracks over
// the whole line at each place (.* followed by more), up to lines of about ten thousand
// characters.
TEST(LineSelectionTest, OrdinaryPatternsDecideLongLines) {
  for (const std::size_t length : {300, 3000, 10000}) {
    std::string line;
    while (line.size() < length) line += "1234 ";
    for (const char* pattern : {R"(\d.*[a-w]$)", R"( .+[a-w])", R"(\d+ .*[A-Z])", R"([0-9]+[a-w])",
                                R"(\d{3,}[a-z])", R"([0-9] .*[.,])"}) {
      SCOPED_TRACE(std::to_string(length) + " " + pattern);
      const LineSelection selection(std::string(pattern), kNone);
      EXPECT_FALSE(selection.Keep(line + "x"));
      EXPECT_TRUE(selection.Keep(line + "1234a.Z,b"));
    }
  }
}

// A cancel requested while a line's match runs abandons it: the selection throws Cancelled.
TEST(LineSelectionTest, ACancelIsHeardInsideAMatch) {
  for (const std::size_t length : {40, 20000}) {
    SCOPED_TRACE(length);
    const LineSelection selection(R"((1+1+)+[^1])", kNone, {.step_limit = UINT64_MAX});
    CancelToken cancel;
    selection.WatchCancel(&cancel);
    cancel.Request();
    EXPECT_THROW(selection.Keep(std::string(length, '1')), Cancelled);
    // An ordinary line is decided before a callout could hear it.
    EXPECT_TRUE(selection.Keep("112"));
    selection.WatchCancel(nullptr);
    EXPECT_TRUE(selection.Keep(std::string(length, '1') + "2"));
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
  const LineSelection selection(R"(^(a|a)*\d)", kNone, {.step_limit = 1000});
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

// A cancel during a match that would take hours stops the run at that line, which is not
// written; the lines before it are, as with a cancel between lines.
TEST_F(SelectedRunTest, ACancelInsideAMatchKeepsTheLinesBefore) {
  state_.OpenInput(
      dir_.Write("in.txt", "1 a\r\n1 b\r\n" + std::string(20000, '1') + "\r\n1 c\r\n"));
  const LineSelection selection(R"((1+)\1*[^1])", kNone, {.step_limit = UINT64_MAX});
  CancelToken cancel;
  RunOptions options;
  options.select = &selection;
  options.cancel = &cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.Request();
  });
  EXPECT_THROW(state_.RunConversion(output_, whole_, options), Cancelled);
  canceller.join();
  EXPECT_EQ(ReadBytes(output_), "1 a\r\n1 b\r\n");
  EXPECT_EQ(state_.LastRun().lines_read, 3u);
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
