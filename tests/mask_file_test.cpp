/*
 * Checks how the text of a mask file becomes a RunSettings and how a RunSettings is written back
 * as that text. Tables of small cases go through MaskFile::Parse, either for the values it reads
 * or, through RefusalOf, for the reason it gives when it refuses. MaskFile::Text is compared with
 * the expected keys in their order, and its output is parsed again to see that nothing is lost.
 * MaskFile::Read is tried on memory, on real files in a temporary directory and on a file system
 * whose files have no end, where it has to stop by itself.
 */
#include "engine/mask_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/support/test_support.h"
#include "textfile/memory_file.h"
#include "textfile/numbered_error.h"
#include "textfile/posix_file_system.h"

namespace kelvane {
namespace {

using testing::ErrorNumberOf;
using testing::TempDir;

// The settings of a mask run of `mask`, formatted as `options` say.
RunSettings Settings(std::string mask, MaskOptions options = {}) {
  // Fields not set here keep their defaults, and the tests of Text rely on that: with default
  // options it writes the version line and the mask and nothing more.
  RunSettings settings;
  settings.mask = std::move(mask);
  settings.options = options;
  return settings;
}

// The reason Parse gives for refusing `text`, or "" when it reads it.
std::string RefusalOf(std::string_view text) {
  // The code and the path are checked here for each refusal, so that callers compare the reason
  // alone. An exception of another type is not caught and reaches the test that called.
  try {
    MaskFile::Parse(text, "m.kmask");
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.code(), 80);
    EXPECT_EQ(error.path(), "m.kmask");
    return error.reason();
  }
  return "";
}

TEST(MaskFileTest, ReadsTheMask) {
  const struct {
    const char* name;
    // In the row with comment lines, "# mask=no" must not count as a key: if it did, the later
    // "mask=Y" would be refused as a duplicate.
    std::string text;
    std::string mask;
  } cases[] = {
      {"plain", "kelvane-mask=1\nmask=XX  X\n", "XX  X"},
      {"blanks-kept-at-both-ends", "kelvane-mask=1\nmask=  XX  \n", "  XX  "},
      {"crlf-lines", "kelvane-mask=1\r\nmask= X \r\n", " X "},
      {"byte-order-mark", "\xef\xbb\xbfkelvane-mask=1\nmask=X\n", "X"},
      {"last-line-unterminated", "kelvane-mask=1\nmask=X ", "X "},
      {"empty-and-comment-lines", "kelvane-mask=1\n\n# mask=no\n\r\nmask=Y\n\n", "Y"},
      {"everything-after-first-equals", "kelvane-mask=1\nmask==X=#\n", "=X=#"},
      {"empty-mask", "kelvane-mask=1\nmask=\n", ""},
      {"utf8-mask", "kelvane-mask=1\nmask=\xc3\xa9 \xe2\x82\xac\n", "\xc3\xa9 \xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Asking for the refusal first puts its reason in the test's output. The Parse below would
    // throw the same error, but outside a try block.
    EXPECT_EQ(RefusalOf(c.text), "");
    EXPECT_EQ(MaskFile::Parse(c.text, "m.kmask").mask, c.mask);
  }
}

TEST(MaskFileTest, ReadsTheFormatAndTrim) {
  const struct {
    const char* name;
    // The tsv row gives trim before format, the reverse of the order Text writes, so reading must
    // not depend on the order of the keys.
    std::string keys;
    MaskOptions options;
  } cases[] = {
      {"defaults-when-absent", "", {}},
      {"csv", "format=csv\n", {.format = OutputFormat::kCsv}},
      {"tsv-trimmed", "trim=true\nformat=tsv\n", {.format = OutputFormat::kTsv, .trim = true}},
      {"defaults-given", "format=blank\ntrim=false\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "kelvane-mask=1\nmask=X\n" + c.keys;
    EXPECT_EQ(RefusalOf(text), "");
    // The options are compared as a whole, so a row also covers the key it leaves out: the csv row
    // fails if trim comes back true.
    EXPECT_EQ(MaskFile::Parse(text, "m.kmask").options, c.options);
  }
}

TEST(MaskFileTest, ReadsTheLineSelection) {
  const struct {
    const char* name;
    std::string keys;
    // An absent key is nullopt, a key with nothing after its "=" is an empty pattern. A run tells
    // the two apart: an empty skip pattern matches in every line and so drops them all, while no
    // skip pattern drops none.
    std::optional<std::string> keep;
    // The value runs from just after the first "=" to the end of the line, so in " a=b " both
    // blanks and the second "=" belong to the pattern.
    std::optional<std::string> skip;
    bool ignore_form_feed;
  } cases[] = {
      {"none-when-absent", "", std::nullopt, std::nullopt, false},
      {"keep", "keep=^\\d{4}-\n", "^\\d{4}-", std::nullopt, false},
      {"skip-with-blanks-and-equals", "skip= a=b \n", std::nullopt, " a=b ", false},
      {"empty-patterns-are-patterns", "skip=\nkeep=\n", "", "", false},
      {"form-feeds", "ignore-form-feed=true\n", std::nullopt, std::nullopt, true},
      {"form-feeds-default-given", "ignore-form-feed=false\n", std::nullopt, std::nullopt, false},
      {"utf8-pattern", "keep=\xe2\x82\xac\n", "\xe2\x82\xac", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "kelvane-mask=1\nmask=X\n" + c.keys;
    EXPECT_EQ(RefusalOf(text), "");
    const RunSettings file = MaskFile::Parse(text, "m.kmask");
    EXPECT_EQ(file.keep, c.keep);
    EXPECT_EQ(file.skip, c.skip);
    EXPECT_EQ(file.ignore_form_feed, c.ignore_form_feed);
  }
}

TEST(MaskFileTest, ReadsTheEncodingAndTheLineEnds) {
  const struct {
    const char* name;
    std::string keys;
    Encoding encoding;
    // The file holds a boolean, lf-ends-lines, but the setting is an enum: true reads as kCrOrLf,
    // false or no key as kCr. It concerns the lines of a run's input, apart from the newline
    // below, which ends the lines of its output.
    LineEnds line_ends;
    Newline newline;
  } cases[] = {
      {"defaults-when-absent", "", Encoding::kLatin1, LineEnds::kCr, Newline::kCrLf},
      {"defaults-given", "encoding=latin-1\nlf-ends-lines=false\noutput-newline=crlf\n",
       Encoding::kLatin1, LineEnds::kCr, Newline::kCrLf},
      {"utf8", "encoding=utf-8\n", Encoding::kUtf8, LineEnds::kCr, Newline::kCrLf},
      {"windows-1252", "encoding=windows-1252\n", Encoding::kWindows1252, LineEnds::kCr,
       Newline::kCrLf},
      {"cp437", "encoding=cp437\n", Encoding::kCp437, LineEnds::kCr, Newline::kCrLf},
      {"cp850-lf-in-and-out", "output-newline=lf\nencoding=cp850\nlf-ends-lines=true\n",
       Encoding::kCp850, LineEnds::kCrOrLf, Newline::kLf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "kelvane-mask=1\nmask=X\n" + c.keys;
    EXPECT_EQ(RefusalOf(text), "");
    // All three settings are compared in each row, so a key that disturbed another's field would
    // show: the utf-8 row still expects kCr and kCrLf.
    const RunSettings file = MaskFile::Parse(text, "m.kmask");
    EXPECT_EQ(file.encoding, c.encoding);
    EXPECT_EQ(file.line_ends, c.line_ends);
    EXPECT_EQ(file.newline, c.newline);
  }
}

// The rows also fix which fault is reported first. A listing whose lines end in CR is refused as
// not a mask file, while a right first line ended by a lone CR is refused for that CR. A missing
// mask is reported with the number of the last line, since the key may still come on a later one.
TEST(MaskFileTest, RefusesWhatIsNotAMaskFileNamingTheLine) {
  const struct {
    const char* name;
    // The row with a NUL gives its length, 24, because a string made from a plain literal would
    // stop at the NUL: 15 bytes for the first line, 6 for "mask=X", then the NUL, "X" and LF.
    std::string text;
    const char* reason;
  } cases[] = {
      {"unknown-key", "kelvane-mask=1\nmask=X\ncolour=red\n", "line 3: unknown key \"colour\""},
      {"keys-are-case-sensitive", "kelvane-mask=1\nMask=X\n", "line 2: unknown key \"Mask\""},
      {"duplicate-key", "kelvane-mask=1\nmask=X\n\nmask=Y\n", "line 4: duplicate key \"mask\""},
      {"duplicate-version", "kelvane-mask=1\nkelvane-mask=1\nmask=X\n",
       "line 2: duplicate key \"kelvane-mask\""},
      {"missing-mask", "kelvane-mask=1\n# mask=X\n",
       "line 2: the file ends without a \"mask\" key"},
      {"no-equals", "kelvane-mask=1\nmask\n", "line 2: no \"=\" in \"mask\""},
      {"empty-file", "", "line 1: the file is empty; the first line must be \"kelvane-mask=1\""},
      {"not-a-mask-file", "mask=X\n",
       "line 1: not a mask file; the first line must be \"kelvane-mask=1\""},
      {"comment-before-first-line", "# saved\nkelvane-mask=1\nmask=X\n",
       "line 1: not a mask file; the first line must be \"kelvane-mask=1\""},
      {"cr-ended-listing-is-no-mask-file", "Date  Amount\r2026-12-01 9.50\r",
       "line 1: not a mask file; the first line must be \"kelvane-mask=1\""},
      {"later-version", "kelvane-mask=2\nmask=X\n",
       "line 1: version \"2\" is not supported; this program reads version 1"},
      {"lone-cr", "kelvane-mask=1\nmask=X\rY\n", "line 2: a CR without an LF after it"},
      {"cr-only-lines", "kelvane-mask=1\rmask=X\r", "line 1: a CR without an LF after it"},
      {"cr-at-end-of-file", "kelvane-mask=1\nmask=X\r", "line 2: a CR without an LF after it"},
      {"nul", std::string("kelvane-mask=1\nmask=X\0X\n", 24), "line 2: a NUL byte"},
      {"invalid-utf8", "kelvane-mask=1\nmask=\xe9\n", "line 2: not UTF-8"},
      {"invalid-utf8-in-comment", "kelvane-mask=1\n# \xff\nmask=X\n", "line 2: not UTF-8"},
      {"unknown-format", "kelvane-mask=1\nmask=X\nformat=json\n",
       "line 3: format \"json\" is not blank, tsv or csv"},
      {"format-is-case-sensitive", "kelvane-mask=1\nformat=CSV\nmask=X\n",
       "line 2: format \"CSV\" is not blank, tsv or csv"},
      {"format-with-blank", "kelvane-mask=1\nmask=X\nformat=csv \n",
       "line 3: format \"csv \" is not blank, tsv or csv"},
      {"trim-not-boolean", "kelvane-mask=1\nmask=X\ntrim=yes\n",
       "line 3: trim \"yes\" is not true or false"},
      {"trim-empty", "kelvane-mask=1\nmask=X\ntrim=\n", "line 3: trim \"\" is not true or false"},
      {"duplicate-format", "kelvane-mask=1\nformat=csv\nmask=X\nformat=csv\n",
       "line 4: duplicate key \"format\""},
      {"duplicate-trim", "kelvane-mask=1\ntrim=true\ntrim=false\nmask=X\n",
       "line 3: duplicate key \"trim\""},
      {"form-feed-not-boolean", "kelvane-mask=1\nmask=X\nignore-form-feed=1\n",
       "line 3: ignore-form-feed \"1\" is not true or false"},
      {"duplicate-keep", "kelvane-mask=1\nkeep=a\nmask=X\nkeep=a\n",
       "line 4: duplicate key \"keep\""},
      {"duplicate-skip", "kelvane-mask=1\nskip=\nskip=\nmask=X\n",
       "line 3: duplicate key \"skip\""},
      {"duplicate-form-feed",
       "kelvane-mask=1\nmask=X\nignore-form-feed=true\nignore-form-feed=true\n",
       "line 4: duplicate key \"ignore-form-feed\""},
      {"pattern-keys-are-case-sensitive", "kelvane-mask=1\nmask=X\nKeep=a\n",
       "line 3: unknown key \"Keep\""},
      {"unknown-encoding", "kelvane-mask=1\nmask=X\nencoding=ebcdic\n",
       "line 3: encoding \"ebcdic\" is not latin-1, windows-1252, cp437, cp850 or utf-8"},
      {"encoding-is-case-sensitive", "kelvane-mask=1\nencoding=UTF-8\nmask=X\n",
       "line 2: encoding \"UTF-8\" is not latin-1, windows-1252, cp437, cp850 or utf-8"},
      {"encoding-with-blank", "kelvane-mask=1\nmask=X\nencoding=utf-8 \n",
       "line 3: encoding \"utf-8 \" is not latin-1, windows-1252, cp437, cp850 or utf-8"},
      {"lf-ends-lines-not-boolean", "kelvane-mask=1\nmask=X\nlf-ends-lines=yes\n",
       "line 3: lf-ends-lines \"yes\" is not true or false"},
      {"unknown-newline", "kelvane-mask=1\nmask=X\noutput-newline=cr\n",
       "line 3: output-newline \"cr\" is not crlf or lf"},
      {"newline-is-case-sensitive", "kelvane-mask=1\nmask=X\noutput-newline=LF\n",
       "line 3: output-newline \"LF\" is not crlf or lf"},
      {"duplicate-encoding", "kelvane-mask=1\nencoding=utf-8\nmask=X\nencoding=utf-8\n",
       "line 4: duplicate key \"encoding\""},
      {"duplicate-lf-ends-lines",
       "kelvane-mask=1\nlf-ends-lines=true\nlf-ends-lines=true\nmask=X\n",
       "line 3: duplicate key \"lf-ends-lines\""},
      {"duplicate-newline", "kelvane-mask=1\nmask=X\noutput-newline=lf\noutput-newline=lf\n",
       "line 4: duplicate key \"output-newline\""},
      {"control-in-key-escaped", "kelvane-mask=1\n\x1b[1m=X\n", "line 2: unknown key \"\\x1b[1m\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole reason must match. A text that Parse accepts gives "", which no row expects, so it
    // fails here too.
    EXPECT_EQ(RefusalOf(c.text), c.reason);
  }
}

// A mask file is small: one larger than its bound is refused at once when its size is known,
// and as soon as the bound is passed when it is not (a pipe), the mask file named.
TEST(MaskFileTest, AFileLargerThanAMaskFileIsRefusedAtOnce) {
  // Apart from its size this is a valid mask file, so nothing but the bound can refuse it. The
  // comment alone holds kMostBytes characters, and the 17 bytes before them and 8 after put the
  // file 25 bytes over.
  std::string large = "kelvane-mask=1\n# " + std::string(MaskFile::kMostBytes, '#') + "\nmask=X\n";
  const std::unique_ptr<File> file = OpenMemory(large);
  try {
    MaskFile::Read(*file, "big.kmask");
    ADD_FAILURE() << "the file was read";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.code(), 80);
    EXPECT_EQ(error.path(), "big.kmask");
    EXPECT_EQ(error.reason(), "too large: a mask file holds at most 1 MiB");
  }
  // Just within the bound it is read.
  large = "kelvane-mask=1\nmask=X\n# ";
  // Growing the string lengthens the comment left open on its last line, so the file is exactly
  // kMostBytes long and ends without an LF.
  large.resize(MaskFile::kMostBytes, '#');
  // The temporary File lives until the end of the full expression, so it is still there while Read
  // uses it.
  EXPECT_EQ(MaskFile::Read(*OpenMemory(large), "full.kmask").mask, "X");
}

TEST(MaskFileTest, TextReadsBackAsTheSameMask) {
  // "=" and "#X" are masks that look like syntax. They read back because the line is split at its
  // first "=" and is a comment only if it begins with "#", which "mask=#X" does not.
  for (const std::string mask : {"XXXXXXXXXX                   XXXXXXXXXX", "  X  ", "", "=", "#X",
                                 "\xc3\xa9\t\xe2\x82\xac"}) {
    SCOPED_TRACE(mask);
    const RunSettings file = Settings(mask);
    EXPECT_EQ(MaskFile::Text(file), "kelvane-mask=1\nmask=" + mask + "\n");
    EXPECT_EQ(MaskFile::Parse(MaskFile::Text(file), "m.kmask"), file);
  }
}

// Format and trim are written only when not the default: a file at the defaults stays one that
// Kelvane 1.0 reads.
TEST(MaskFileTest, TextWritesFormatAndTrimOnlyWhenNotTheDefault) {
  const struct {
    MaskOptions options;
    // The order is part of what is expected: format comes before trim when both are written.
    const char* keys;
  } cases[] = {
      {{}, ""},
      {{.format = OutputFormat::kCsv}, "format=csv\n"},
      {{.format = OutputFormat::kTsv, .trim = true}, "format=tsv\ntrim=true\n"},
      {{.trim = true}, "trim=true\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const RunSettings file = Settings(" X", c.options);
    EXPECT_EQ(MaskFile::Text(file), std::string("kelvane-mask=1\nmask= X\n") + c.keys);
    EXPECT_EQ(MaskFile::Parse(MaskFile::Text(file), "m.kmask"), file);
  }
}

TEST(MaskFileTest, TextWritesTheLineSelectionOnlyWhenSet) {
  const struct {
    const char* name;
    std::optional<std::string> keep;
    std::optional<std::string> skip;
    bool ignore_form_feed;
    const char* keys;
  } cases[] = {
      {"none", std::nullopt, std::nullopt, false, ""},
      {"keep", "^\\d", std::nullopt, false, "keep=^\\d\n"},
      {"empty-skip", std::nullopt, "", false, "skip=\n"},
      {"all", " a ", "#b", true, "keep= a \nskip=#b\nignore-form-feed=true\n"},
      {"form-feeds", std::nullopt, std::nullopt, true, "ignore-form-feed=true\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The CSV format puts a format line in the text, which shows that the selection keys come
    // after it.
    RunSettings file = Settings("X", {.format = OutputFormat::kCsv});
    file.keep = c.keep;
    file.skip = c.skip;
    file.ignore_form_feed = c.ignore_form_feed;
    // A pattern is written whenever it is set, even if empty: the empty-skip row expects "skip=".
    // Left out, it would read back as no pattern, and the run would keep lines it should skip.
    EXPECT_EQ(MaskFile::Text(file), std::string("kelvane-mask=1\nmask=X\nformat=csv\n") + c.keys);
    EXPECT_EQ(MaskFile::Parse(MaskFile::Text(file), "m.kmask"), file);
  }
}

// The encoding and the line ends are written only when not the default, after the keys before
// them.
TEST(MaskFileTest, TextWritesTheEncodingAndTheLineEndsOnlyWhenNotTheDefault) {
  const struct {
    Encoding encoding;
    LineEnds line_ends;
    Newline newline;
    const char* keys;
  } cases[] = {
      {Encoding::kLatin1, LineEnds::kCr, Newline::kCrLf, ""},
      {Encoding::kUtf8, LineEnds::kCr, Newline::kCrLf, "encoding=utf-8\n"},
      {Encoding::kCp437, LineEnds::kCrOrLf, Newline::kCrLf, "encoding=cp437\nlf-ends-lines=true\n"},
      {Encoding::kLatin1, LineEnds::kCr, Newline::kLf, "output-newline=lf\n"},
      {Encoding::kWindows1252, LineEnds::kCrOrLf, Newline::kLf,
       "encoding=windows-1252\nlf-ends-lines=true\noutput-newline=lf\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // Trim and ignore-form-feed are set away from their defaults so that their lines are written,
    // and the place of the encoding and line end keys after them can be checked.
    RunSettings file = Settings("X", {.trim = true});
    file.ignore_form_feed = true;
    file.encoding = c.encoding;
    file.line_ends = c.line_ends;
    file.newline = c.newline;
    EXPECT_EQ(MaskFile::Text(file),
              std::string("kelvane-mask=1\nmask=X\ntrim=true\nignore-form-feed=true\n") + c.keys);
    EXPECT_EQ(MaskFile::Parse(MaskFile::Text(file), "m.kmask"), file);
  }
}

// The column mode and the names are written only when set, and read back.
TEST(MaskFileTest, ColumnsAndNamesReadBack) {
  RunSettings file = Settings("AABB", {.format = OutputFormat::kCsv});
  EXPECT_EQ(MaskFile::Text(file), "kelvane-mask=1\nmask=AABB\nformat=csv\n");
  // Read by letter, AABB makes two columns, A and B. The columns line is expected straight after
  // the mask, ahead of format, and header-line after format.
  file.columns = ColumnMode::kByLetter;
  file.header_line = 3;
  EXPECT_EQ(MaskFile::Text(file),
            "kelvane-mask=1\nmask=AABB\ncolumns=by-letter\nformat=csv\nheader-line=3\n");
  EXPECT_EQ(MaskFile::Parse(MaskFile::Text(file), "m.kmask"), file);
  // The header line has to go before names are set, because Parse refuses a file that gives both.
  file.header_line.reset();
  // The comma inside the quotes does not part names, so these are two, Date and "A, b", one for
  // each column. Parse refuses a count of names that differs from the count of columns.
  file.names = "Date, \"A, b\"";
  EXPECT_EQ(MaskFile::Parse(MaskFile::Text(file), "m.kmask"), file);
}

// Number and date columns and carried values are written only when set, and read back as they
// were.
TEST(MaskFileTest, TypesAndCarriedValuesReadBack) {
  // The settings have to be valid together, since Parse checks them as a whole: implied decimals
  // need a decimal mark, a carry mask needs a carry pattern, and carry-last needs a carry mask.
  // Take one away and the last line of this test throws.
  RunSettings file = Settings("DDDDDDDD NNNNNN", {.format = OutputFormat::kCsv});
  file.decimal_mark = ',';
  file.implied_decimals = 2;
  file.date_style = "DD.MM.YY";
  file.century_start = 1950;
  file.carry_mask = "   XXXX";
  file.carry_when = "^PAGE";
  file.carry_clear = "^END";
  file.carry_last = true;
  // The three blanks that begin the carry mask must come through unchanged, just as blanks in the
  // mask itself do.
  EXPECT_EQ(MaskFile::Text(file),
            "kelvane-mask=1\nmask=DDDDDDDD NNNNNN\nformat=csv\ndecimal-mark=,\n"
            "implied-decimals=2\ndate-style=DD.MM.YY\ncentury-start=1950\n"
            "carry-mask=   XXXX\ncarry-when=^PAGE\ncarry-clear=^END\ncarry-last=true\n");
  EXPECT_EQ(MaskFile::Parse(MaskFile::Text(file), "m.kmask"), file);
}

// A key whose value is none of its choices, or settings that together cannot make a run, are
// refused with 80 and the reason.
TEST(MaskFileTest, KeysThatCannotMakeARunAreRefused) {
  const struct {
    const char* name;
    const char* keys;
    // A part of the reason, looked for anywhere in it, unlike the full reasons compared through
    // RefusalOf.
    const char* fault;
  } bad[] = {
      {"both", "format=csv\nheader-line=1\nnames=a\n", "not both"},
      {"count", "format=csv\nnames=a,b\n", "2 names for a mask of 1 column"},
      {"blank-format", "names=a\n", "the blank format writes no header row"},
      {"line-zero", "format=csv\nheader-line=0\n", "header-line \"0\" is not a line number"},
      {"unknown-mode", "columns=by-word\n", "columns \"by-word\" is not by-blank or by-letter"},
      {"mark-of-a-letter", "decimal-mark=x\n", "decimal-mark \"x\" is not . or ,"},
      {"too-many-implied", "decimal-mark=.\nimplied-decimals=19\n", "from 0 to 18"},
      {"implied-without-a-mark", "implied-decimals=2\n", "implied decimals need a decimal mark"},
      {"century-past-the-last", "century-start=9901\n", "a year from 0 to 9900"},
      {"style-without-a-month", "date-style=DD.YYYY\n", "no month field"},
      {"carry-mask-alone", "carry-mask=X\n", "needs a carry pattern"},
      {"carry-last-alone", "carry-last=true\n", "carry-last needs a carry mask"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    try {
      // The mask XX is one column and the format is blank unless a row sets it. Rows are built to
      // hold a single fault: "both" gives one name, so the count is right, "count" sets csv, as
      // the blank format would refuse names by itself, and 19 implied decimals come with a decimal
      // mark.
      MaskFile::Parse(std::string("kelvane-mask=1\nmask=XX\n") + c.keys, "m.kmask");
      ADD_FAILURE() << "no error";
    } catch (const NumberedError& error) {
      EXPECT_EQ(error.code(), 80);
      EXPECT_NE(error.reason().find(c.fault), std::string::npos) << error.reason();
    }
  }
}

// Text has to refuse such values, as the file it wrote could not be read back. "X\nY" would come
// out as the line "mask=X" followed by a line "Y", which has no "=" and which Parse refuses.
TEST(MaskFileTest, TextRefusesAMaskOrPatternNoLineCanHold) {
  for (const std::string& mask :
       {std::string("X\nY"), std::string("X\rY"), std::string("X\0Y", 3), std::string("\xe9")}) {
    SCOPED_TRACE(::testing::PrintToString(mask));
    // Text reports a value it cannot write with code 5, not with the 80 that stands for a faulty
    // mask file.
    EXPECT_EQ(ErrorNumberOf([&] { MaskFile::Text(Settings(mask)); }), 5);
    // The mask is valid here, so the refusal can come only from the pattern.
    RunSettings with_pattern = Settings("X");
    with_pattern.skip = mask;
    EXPECT_EQ(ErrorNumberOf([&] { MaskFile::Text(with_pattern); }), 5);
  }
}

TEST(MaskFileTest, ReadsAFile) {
  const TempDir dir;
  PosixFileSystem files;
  const std::string path = dir.Write("m.kmask", MaskFile::Text(Settings(" X ")));
  EXPECT_EQ(MaskFile::Read(files, path).mask, " X ");
  // A path that does not exist gives 53, so a caller can tell a missing file from one that was
  // read and refused with 80.
  EXPECT_EQ(ErrorNumberOf([&] { MaskFile::Read(files, dir.File("missing.kmask")); }), 53);
  // The first line is right but no mask follows, so the file opens and reads well and is refused
  // for its content.
  const std::string bad = dir.Write("bad.kmask", "kelvane-mask=1\n");
  EXPECT_EQ(ErrorNumberOf([&] { MaskFile::Read(files, bad); }), 80);
}

// Every path reads as `bytes` over and over; reading more than 64 MiB fails the test.
class EndlessFileSystem final : public FileSystem {
 public:
  // The bytes must not be empty, as Read takes a remainder by their count.
  explicit EndlessFileSystem(std::string bytes) : bytes_(std::move(bytes)) {}
  std::optional<FileId> Identify(const std::string&) override { return std::nullopt; }
  std::unique_ptr<File> OpenForReading(const std::string&) override {
    return std::make_unique<Endless>(bytes_);
  }
  std::unique_ptr<File> OpenForWriting(const std::string&) override { return nullptr; }

 private:
  class Endless final : public File {
   public:
    explicit Endless(const std::string& bytes) : bytes_(bytes) {}
    FileId Id() const override { return {}; }
    // No size is known, as with a pipe, so a reader cannot refuse the file by its size before
    // reading.
    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    std::size_t Read(std::span<char> buffer) override {
      // The check comes before the buffer is filled, so the call that passes 64 MiB still returns
      // and the next one throws. Without it, a reader that waits for the end would hang the test.
      if (read_ > (64u << 20)) throw std::runtime_error("read on and on");
      // The position carries over from call to call, so the text goes on unbroken whatever the
      // buffer's size. With four bytes, positions 0 to 3 give them in turn and position 4 wraps
      // round to the first.
      for (char& c : buffer) c = bytes_[read_++ % bytes_.size()];
      // The buffer is reported full each time. A count of 0, which would mean the end of the file,
      // is not returned for a buffer that has room.
      return buffer.size();
    }
    std::size_t Write(std::string_view) override { return 0; }
    void Truncate(std::uint64_t) override {}
    void Close() override {}

   private:
    // Refers to the string held by the EndlessFileSystem, which must therefore outlive the files
    // it opens.
    const std::string& bytes_;
    std::uint64_t read_ = 0;
  };
  std::string bytes_;
};

TEST(MaskFileTest, ReadStopsAtAFirstLineThatIsNotOne) {
  // The first line has an end but is not the version line, so Read has its answer there and need
  // not go on through the listing.
  EndlessFileSystem listing("2026-12-01 Rent, flat 3/2        -1250.00\r\n");
  EXPECT_EQ(ErrorNumberOf([&] { MaskFile::Read(listing, "statement.txt"); }), 80);
  // No LF ever comes in these bytes, so a reader that waited for the end of the first line before
  // judging it would find none. The byte order mark is allowed, but the X after it cannot begin
  // "kelvane-mask=1".
  EndlessFileSystem after_a_mark("\xef\xbb\xbfX");
  EXPECT_EQ(ErrorNumberOf([&] { MaskFile::Read(after_a_mark, "m.kmask"); }), 80);
}

}  // namespace
}  // namespace kelvane
