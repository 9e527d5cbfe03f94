/*
 * Tests how run settings become a PreparedRun: the constructor refuses a bad mask or pattern with
 * a NumberedError, and a built run hands out its conversion, run options and input options. The
 * refusals share one table, each case built with and without a callback that names a key's source.
 * The other tests build valid runs and check what they yield.
 */
#include "engine/prepared_run.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "textfile/numbered_error.h"

namespace kelvane {
namespace {

RunSettings MaskRun(std::string mask) {
  RunSettings settings;
  settings.mask = std::move(mask);
  return settings;
}

TEST(PreparedRunTest, RefusesABadMaskOrPatternNamingWhereItCameFrom) {
  const auto with = [](RunSettings settings, auto change) {
    change(settings);
    return settings;
  };
  const struct {
    const char* name;
    RunSettings settings;
    int error;
    const char* from;  // the key whose source the error names
  } cases[] = {
      {"mask-of-blanks-marks-no-column", MaskRun("   "), 5, "mask"},
      {"empty-mask-marks-no-column", MaskRun(""), 5, "mask"},
      {"mask-of-256-columns", MaskRun([] {
         std::string mask;
         // Each X is followed by a blank, so this makes 256 columns of width one.
         for (int i = 0; i < 256; ++i) mask += "X ";
         return mask;
       }()),
       9, "mask"},
      {"bad-keep-pattern", with(MaskRun("X"), [](RunSettings& s) { s.keep = "("; }), 93, "keep"},
      {"bad-skip-after-a-good-keep",
       with(MaskRun("X"),
            [](RunSettings& s) {
              // The good keep pattern leaves skip as the sole cause, so the error must name skip.
              s.keep = "a";
              s.skip = "[";
            }),
       93, "skip"},
      {"keep-the-encoding-lacks",
       with(MaskRun("X"), [](RunSettings& s) { s.keep = "\xe2\x82\xac"; }), 93, "keep"},
      {"mask-refused-before-the-pattern", with(MaskRun(" "), [](RunSettings& s) { s.keep = "("; }),
       5, "mask"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      PreparedRun run(c.settings, [](std::string_view key) { return std::string(key) + ".kmask"; });
      // The expectations sit in the catch block, so without this line an accepted run would pass
      // unseen.
      ADD_FAILURE() << "no error";
    } catch (const NumberedError& error) {
      EXPECT_EQ(error.code(), c.error);
      EXPECT_EQ(error.path(), std::string(c.from) + ".kmask");
    }
    // Without a source, no file is named.
    try {
      PreparedRun run(c.settings);
      ADD_FAILURE() << "no error";
    } catch (const NumberedError& error) {
      EXPECT_EQ(error.code(), c.error);
      EXPECT_EQ(error.path(), "");
    }
  }
}

TEST(PreparedRunTest, TheNumberFilterTakesNoMask) {
  // An empty mask gives error 5 in the table above, but is accepted once the number conversion is
  // set.
  RunSettings settings = MaskRun("");
  settings.conversion = &NumbersConversion();
  settings.options.format = OutputFormat::kCsv;
  const PreparedRun run(settings);
  EXPECT_EQ(&run.conversion().type(), &NumbersConversion());
  // The letters and the comma each become one blank, so six characters stay six and the digits
  // keep their columns.
  EXPECT_EQ(run.conversion().Apply("a1,5 b"), " 1 5  ");
}

TEST(PreparedRunTest, OptionsAndInputFollowTheSettings) {
  RunSettings settings = MaskRun("XX XX");
  settings.options = {.format = OutputFormat::kCsv, .trim = true};
  settings.encoding = Encoding::kUtf8;
  settings.line_ends = LineEnds::kCrOrLf;
  settings.newline = Newline::kLf;
  settings.ignore_form_feed = true;
  settings.skip = "^#";
  const PreparedRun run(settings);
  // The columns are characters, quoted where they hold a comma, trimmed.
  EXPECT_EQ(run.conversion().Apply("\xc3\xa9,b c "), "\"\xc3\xa9,\",c");
  const RunOptions options = run.Options();
  ASSERT_NE(options.select, nullptr);
  EXPECT_FALSE(options.select->Keep("# note"));
  EXPECT_TRUE(options.select->Keep("data"));
  EXPECT_TRUE(options.ignore_form_feed);
  EXPECT_EQ(options.newline, Newline::kLf);
  EXPECT_EQ(run.Input().line_ends, LineEnds::kCrOrLf);
  EXPECT_EQ(run.Input().encoding, Encoding::kUtf8);
  // No pattern, no selection: every line is written.
  EXPECT_EQ(PreparedRun(MaskRun("X")).Options().select, nullptr);
}

}  // namespace
}  // namespace kelvane
