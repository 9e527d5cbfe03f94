/*
 * Runs conversions end to end over real temporary files and compares the output byte for byte.
 * Opening an input reads its first line as the current line; a run writes that line first, then
 * the lines still unread, and leaves the last line it read as the current one. So a test that
 * wants the whole file again opens the input again before the next run. Many tests repeat with
 * blocks of a few bytes, so that lines, terminators and marks fall across block borders. Where a
 * preview exists, the lines from ConvertInMemory must join to the same bytes the run wrote.
 */
#include "engine/conversion_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "engine/column_mask.h"
#include "tests/reference.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/test_support.h"
#include "textfile/posix_file_system.h"

namespace kelvane {
namespace {

using testing::BlocksOf;
using testing::ErrorNumberOf;
using testing::FailingFileSystem;
using testing::ReadBytes;
using testing::TempDir;

// A mask over the first 1000 columns: every line of these tests, unchanged.
const Conversion kWhole = Conversion::Mask(ParseMask(std::string(1000, 'X')));
// Converting through this mask fails with 5 on the first line, which gives a conversion that fails
// after the output has been opened.
const Conversion kNoColumns = Conversion::Mask(ParseMask(""));

// Keeps the lines that `keep` accepts; fails with 5 on the line `bad`.
class TestSelector final : public LineSelector {
 public:
  std::function<bool(std::string_view)> keep = [](std::string_view) { return true; };
  // No input in these tests holds this line, so a selector fails only when a test sets `bad`
  // itself. An empty default would fail on every empty line.
  std::string bad = "\x01never";
  // `bad` is checked before `keep`, so the bad line throws even if `keep` would have skipped it.
  bool Keep(std::string_view line) const override {
    if (line == bad) throw NumberedError(ErrorNumber::kInvalidArgument);
    return keep(line);
  }
};

// The options hold just a pointer to the selector, so the selector must outlive every run that
// uses them.
RunOptions Selecting(const LineSelector& selector) {
  RunOptions options;
  options.select = &selector;
  return options;
}

// Selects with `keep` through `selector`, or writes every line when `keep` is empty; ignores
// form feeds as asked.
RunOptions SelectingIf(const std::function<bool(std::string_view)>& keep, bool ignore_form_feed,
                       TestSelector& selector) {
  RunOptions options;
  // An empty std::function tests false. Calling it would throw std::bad_function_call, so `select`
  // is left unset and the run goes without a selection.
  if (keep) {
    selector.keep = keep;
    options.select = &selector;
  }
  options.ignore_form_feed = ignore_form_feed;
  return options;
}

RunOptions FailingOn(std::string bad) {
  // Static, because the returned options point at it after this function has returned. Every call
  // shares the one selector: a later call changes the bad line of options made earlier, so use the
  // result before calling again.
  static TestSelector selector;
  selector.bad = std::move(bad);
  return Selecting(selector);
}

// The members depend on their order: `state_` is built over `files_`, and `input_` and `output_`
// are made through `dir_`. The input is written before each test, while `output_` is just a path,
// so a test can check that a failed run created no file there.
class ConversionRunTest : public ::testing::Test {
 protected:
  FailingFileSystem files_;
  InputState state_{files_};
  TempDir dir_;
  const std::string input_ = dir_.Write("in.txt", "L1\r\nL2\r\nL3\r\n");
  const std::string output_ = dir_.File("out.txt");
};

TEST_F(ConversionRunTest, RunWritesEveryLineFromTheCurrentOne) {
  EXPECT_EQ(state_.CurrentLine(), "");
  EXPECT_EQ(state_.OpenInput(input_), "L1");
  state_.RunConversion(output_, kWhole);
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2\r\nL3\r\n");
  // The current line L1 went out first, then L2 and L3 were read. Reaching the end neither clears
  // the current line nor closes the input.
  EXPECT_EQ(state_.CurrentLine(), "L3");
  EXPECT_TRUE(state_.InputOpen());
}

// A file cut short after it was opened, and read ahead of its new end: the run fails with 57
// before its output is opened, rather than writing lines the file no longer holds.
TEST_F(ConversionRunTest, AnInputThatShrankFailsBeforeTheOutputIsOpened) {
  PosixFileSystem files;
  InputState state(files);
  std::string lines;
  // The file comes to 9890 bytes: 10 lines of 8 bytes, 90 of 9 and 900 of 10. Cutting it to 100
  // bytes leaves far less than the reader was told of at opening.
  for (int i = 0; i < 1000; ++i) lines += "line " + std::to_string(i) + "\r\n";
  const std::string input = dir_.Write("shrinks.txt", lines);
  state.OpenInput(input);
  std::filesystem::resize_file(input, 100);
  try {
    state.RunConversion(output_, kWhole);
    // Without this, a run that threw nothing would skip the catch block and its checks unnoticed.
    ADD_FAILURE() << "the run went on";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.code(), 57);
    EXPECT_EQ(error.path(), input);
    EXPECT_EQ(error.reason(), "the file shrank");
  }
  EXPECT_FALSE(std::filesystem::exists(output_));
  // The failure comes before any further line is taken, so the current line is still the one from
  // opening.
  EXPECT_EQ(state.CurrentLine(), "line 0");
}

TEST_F(ConversionRunTest, SecondRunWritesOnlyTheLastLine) {
  state_.OpenInput(input_);
  state_.RunConversion(output_, kWhole);
  // Nothing is unread any more, but the current line L3 is still written. The output is replaced,
  // not appended to, so the three lines of the first run are gone.
  state_.RunConversion(output_, kWhole);
  EXPECT_EQ(ReadBytes(output_), "L3\r\n");
}

TEST_F(ConversionRunTest, OpeningTheSameInputAgainStartsFromItsFirstLine) {
  state_.OpenInput(input_);
  state_.RunConversion(output_, kWhole);
  EXPECT_EQ(state_.OpenInput(input_), "L1");
  state_.RunConversion(output_, kWhole);
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2\r\nL3\r\n");
}

TEST_F(ConversionRunTest, OutputLinesAreOnePlusTheUnreadInputLines) {
  // By default a lone CR or a CR LF pair ends a line and LF alone is data, so "A\nB\n" is a single
  // line of four bytes that gets its own CR LF. A terminator at the very end starts no further
  // line: "A\r\n\r\n" holds two lines, "A" and an empty one.
  const struct {
    const char* name;
    std::string input;
    std::string output;
  } cases[] = {
      {"only-line-unterminated", "L1", "L1\r\n"},
      {"cr-terminators", "A\rB\r", "A\r\nB\r\n"},
      {"trailing-empty-line", "A\r\n\r\n", "A\r\n\r\n"},
      {"lf-only-is-one-line", "A\nB\n", "A\nB\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.OpenInput(dir_.Write("case.txt", c.input));
    state_.RunConversion(output_, kWhole);
    EXPECT_EQ(ReadBytes(output_), c.output);
  }
}

// Output lines are built right in the output's blocks where they fit; small blocks make lines
// that do not fit, and lines that fit only partly.
TEST_F(ConversionRunTest, MaskAndFilterRunOverTheWholeInput) {
  const std::string listing = dir_.Write("listing.txt", "2026-12-01 12,50 USD\r\nx\r\n");
  // Columns 1 to 4 and 12 to 13 are kept, and the gap of seven columns between them becomes one
  // blank: "2026-12-01 12,50 USD" gives "2026 12". The line "x" ends before the gap and still gets
  // that blank, giving "x ".
  const Conversion mask = Conversion::Mask(ParseMask("XXXX       XX"));
  for (std::size_t block : {std::size_t{3}, std::size_t{16}, LineReader::kDefaultBlockSize}) {
    SCOPED_TRACE(block);
    InputState state(files_, BlocksOf(block));
    state.OpenInput(listing);
    state.RunConversion(output_, mask);
    EXPECT_EQ(ReadBytes(output_), "2026 12\r\nx \r\n");
    // The first run left the input at its end; without opening it again the filter would see just
    // the last line, "x".
    state.OpenInput(listing);
    state.RunConversion(output_, Conversion::Numbers());
    // The filter replaces characters and drops none, so lengths stay the same: the comma becomes a
    // blank and " USD" becomes four.
    EXPECT_EQ(ReadBytes(output_), "2026-12-01 12 50    \r\n \r\n");
  }
}

// Every byte value but CR, NUL and LF included: a mask over the whole line copies each line byte
// for byte, and the filter keeps exactly the number characters.
TEST_F(ConversionRunTest, BinaryLinesPassThroughByteForByte) {
  std::string every_byte;
  // The counter is an int because a char could never reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) {
    // CR would end the line early. The 255 bytes left fit well inside the 1000 columns of kWhole.
    if (c != '\r') every_byte.push_back(static_cast<char>(c));
  }
  const std::string reversed(every_byte.rbegin(), every_byte.rend());
  const std::string lines[] = {every_byte, reversed, std::string(3, '\0')};
  std::string input;
  for (const std::string& line : lines) input += line + "\r\n";
  state_.OpenInput(dir_.Write("binary.bin", input));
  state_.RunConversion(output_, kWhole);
  EXPECT_EQ(ReadBytes(output_), input);

  state_.OpenInput(dir_.File("binary.bin"));
  state_.RunConversion(output_, Conversion::Numbers());
  const std::string_view kept = "+-.0123456789";
  std::string filtered;
  for (const std::string& line : lines) {
    // The view was made from a C string and leaves out its terminating NUL, so a NUL in the line
    // is not found and becomes a blank like other bytes that are no number characters.
    for (char c : line) filtered += kept.find(c) == std::string_view::npos ? ' ' : c;
    filtered += "\r\n";
  }
  EXPECT_EQ(ReadBytes(output_), filtered);
}

TEST_F(ConversionRunTest, TransformFailingOnTheFirstLineLeavesAnEmptyOutput) {
  // Old content tells an output that was opened and emptied from one that was never touched.
  dir_.Write("out.txt", "old output");
  state_.OpenInput(input_);
  // The first line is converted after the output has been opened, so the old bytes are already
  // gone when the conversion fails.
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output_, kNoColumns); }), 5);
  EXPECT_EQ(ReadBytes(output_), "");
}

TEST_F(ConversionRunTest, RunFailingPartWayKeepsWrittenLinesAndClosesTheOutput) {
  state_.OpenInput(input_);
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output_, kWhole, FailingOn("L3")); }), 5);
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2\r\n");
  // The line that failed had been read, so it is the current line, and the next run begins with it
  // instead of losing it.
  EXPECT_EQ(state_.CurrentLine(), "L3");
  // The output channel was closed, so the next run can open it again.
  state_.RunConversion(output_, kWhole);
  EXPECT_EQ(ReadBytes(output_), "L3\r\n");
}

TEST_F(ConversionRunTest, FailedOpenInputLeavesCurrentLineAndNoInput) {
  state_.OpenInput(input_);
  // The input that was open before is closed even though the new one cannot be opened. The current
  // line is replaced only once a new first line has been read, so L1 stays.
  EXPECT_EQ(ErrorNumberOf([&] { state_.OpenInput(dir_.File("missing.txt")); }), 53);
  EXPECT_EQ(state_.CurrentLine(), "L1");
  EXPECT_FALSE(state_.InputOpen());
}

TEST_F(ConversionRunTest, EmptyInputFailsAndStaysOpenAtItsEnd) {
  state_.OpenInput(input_);
  // The file opens, but there is no first line to read, which is error 62. Unlike after a missing
  // file, the input then counts as open.
  EXPECT_EQ(ErrorNumberOf([&] { state_.OpenInput(dir_.Write("empty.txt", "")); }), 62);
  EXPECT_EQ(state_.CurrentLine(), "L1");
  EXPECT_TRUE(state_.InputOpen());
  // A run then converts the line kept from before, and only that.
  state_.RunConversion(output_, kWhole);
  EXPECT_EQ(ReadBytes(output_), "L1\r\n");
  EXPECT_EQ(state_.CurrentLine(), "L1");
}

TEST_F(ConversionRunTest, RunWithoutInputFailsBeforeTouchingTheOutput) {
  const std::string existing = dir_.Write("existing.txt", "keep me");
  // The missing input is noticed before the output is opened; otherwise opening would have emptied
  // the existing file.
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(existing, kWhole); }), 52);
  // An empty name fails with 75 and leaves no input open, so the run after it fails with 52 again.
  EXPECT_EQ(ErrorNumberOf([&] { state_.OpenInput(""); }), 75);
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output_, kWhole); }), 52);
  EXPECT_EQ(ReadBytes(existing), "keep me");
  EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(ConversionRunTest, OutputNamingTheInputFailsAndTheInputIsIntact) {
  // A hard link is a second name for the same file, so comparing paths would not notice that
  // output and input are one.
  std::filesystem::create_hard_link(input_, dir_.File("hard.txt"));
  state_.OpenInput(input_);
  for (const std::string& output : {input_, dir_.File("hard.txt")}) {
    EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output, kWhole); }), 55);
  }
  // Opening the input for output would have emptied it, so intact bytes show that the check comes
  // before the opening.
  EXPECT_EQ(ReadBytes(input_), "L1\r\nL2\r\nL3\r\n");
  state_.RunConversion(output_, kWhole);  // nothing was read by the failed runs
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2\r\nL3\r\n");
}

TEST_F(ConversionRunTest, FailingWritesAndClosesAreNeverSuccess) {
  state_.OpenInput(input_);
  // On Linux, /dev/full can be opened but fails each write for lack of space, so the error comes
  // from writing and not from opening.
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion("/dev/full", kWhole); }), 61);

  // The first line takes 4 bytes and the second would end at byte 8, past the limit of 6. The
  // output must end at 4 bytes, without the two bytes of L2 that would still have fitted.
  files_.write_limit = 6;
  state_.OpenInput(input_);
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output_, kWhole); }), 61);
  EXPECT_EQ(ReadBytes(output_), "L1\r\n");  // whole lines only

  files_.write_limit = UINT64_MAX;
  // Now the writes succeed and closing fails. The run must report that too, since a failed close
  // can mean that data never reached the file.
  files_.fail_close = true;
  state_.OpenInput(input_);
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output_, kWhole); }), 57);

  files_.fail_close = false;
  state_.OpenInput(input_);
  state_.RunConversion(output_, kWhole);
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2\r\nL3\r\n");
}

// Blocks of three bytes put every line across blocks, so that the line a run stops at must outlive
// the blocks it came from.
TEST_F(ConversionRunTest, CurrentLineIsTheLineARunStoppedAt) {
  const std::string input = dir_.Write("long.txt", "AAAAA\r\nBBBBBBB\rCCCC\r\nDD\r\n");
  // The lines begin at bytes 0, 7, 15 and 21. A read limit of 17 therefore ends two bytes into
  // CCCC, and the last whole line, BBBBBBB, stays current. A longest line of 6 admits AAAAA with 5
  // bytes but not BBBBBBB with 7. When the selection fails on CCCC, that line was read whole, so
  // it is current though not written.
  const struct {
    const char* name;
    std::string fail_on;
    std::uint64_t read_limit;
    std::uint64_t longest_line;
    // Zero stands for a run that throws nothing.
    int error;
    std::string current_line;
    std::string output;
  } cases[] = {
      {"whole-run", "", UINT64_MAX, 0, 0, "DD", "AAAAA\r\nBBBBBBB\r\nCCCC\r\nDD\r\n"},
      {"conversion-fails", "CCCC", UINT64_MAX, 0, 5, "CCCC", "AAAAA\r\nBBBBBBB\r\n"},
      {"read-fails-inside-a-line", "", 17, 0, 57, "BBBBBBB", "AAAAA\r\nBBBBBBB\r\n"},
      {"line-too-long-for-memory", "", UINT64_MAX, 6, 7, "AAAAA", "AAAAA\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a file system of its own, so its read limit cannot reach the next case.
    FailingFileSystem files;
    files.read_limit = c.read_limit;
    ChannelOptions options = BlocksOf(3);
    options.longest_line = c.longest_line;
    InputState state(files, options);
    state.OpenInput(input);
    // For an empty `fail_on` the selector fails on an empty line, which this input does not have.
    EXPECT_EQ(ErrorNumberOf([&] { state.RunConversion(output_, kWhole, FailingOn(c.fail_on)); }),
              c.error);
    EXPECT_EQ(state.CurrentLine(), c.current_line);
    EXPECT_EQ(ReadBytes(output_), c.output);
  }
}

TEST_F(ConversionRunTest, CancelStopsTheRunOnAWholeLineAndKeepsWhatWasWritten) {
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "line\r\n";
  state_.OpenInput(dir_.Write("many.txt", many));
  std::uint64_t last_read = 0;
  std::optional<std::uint64_t> size;
  CancelToken cancel;
  RunOptions options;
  options.cancel = &cancel;
  // Cancelling from inside the progress call puts the request at a fixed point of the run, with no
  // second thread and no timing involved.
  options.progress = [&](std::uint64_t bytes_read, std::optional<std::uint64_t> file_size) {
    last_read = bytes_read;
    size = file_size;
    cancel.Request();
  };
  EXPECT_THROW(state_.RunConversion(output_, kWhole, options), Cancelled);
  EXPECT_EQ(size, many.size());
  EXPECT_GT(last_read, 0u);
  const std::string written = ReadBytes(output_);
  // A cancelled run throws and returns no result, so its counts are read from LastRun.
  EXPECT_EQ(written.size(), state_.LastRun().bytes_written);
  // Every line takes 6 bytes with its CR LF, so this equality fails if the output ends inside a
  // line.
  EXPECT_EQ(written.size(), state_.LastRun().lines_written * 6);
  // The request is made at the first progress report, which comes after 8192 lines, so at least
  // that many were written before the run stopped.
  EXPECT_GE(state_.LastRun().lines_written, 8192u);
  EXPECT_EQ(written, many.substr(0, written.size()));
  cancel.Reset();
  state_.RunConversion(output_, kWhole);  // the output was closed
}

TEST_F(ConversionRunTest, SelectedLinesOnlyAreWrittenAndTheResultCountsThem) {
  state_.OpenInput(dir_.Write("in.txt", "keep 1\r\nskip\r\nkeep 2\r\nskip\r\n"));
  TestSelector selector;
  selector.keep = [](std::string_view line) { return line.starts_with("keep"); };
  const RunResult result = state_.RunConversion(output_, kWhole, Selecting(selector));
  EXPECT_EQ(ReadBytes(output_), "keep 1\r\nkeep 2\r\n");
  EXPECT_EQ(result.lines_read, 4u);
  EXPECT_EQ(result.lines_written, 2u);
  // Two lines of 6 characters, each with a CR LF, make 16 bytes; the skipped lines add none.
  EXPECT_EQ(result.bytes_written, 16u);
  EXPECT_EQ(state_.CurrentLine(), "skip");  // CurrentLine goes over every line read
  // The first line of a run is selected too: at the end, the skipped last line gives nothing.
  EXPECT_EQ(state_.RunConversion(output_, kWhole, Selecting(selector)).lines_written, 0u);
  // A run that selects nothing still opens its output and so empties it.
  EXPECT_EQ(ReadBytes(output_), "");
}

// Form feeds go before the selection and the conversion see a line; a preview of the same bytes
// gives the same lines.
TEST_F(ConversionRunTest, SelectionAndFormFeedsDecideWhatIsWritten) {
  const Conversion year = Conversion::Mask(ParseMask("XXXX"));
  const auto no_page_header = [](std::string_view line) { return !line.starts_with("Page"); };
  const struct {
    const char* name;
    std::string input;
    // Held by reference so that cases can share `kWhole` and `year`. The temporaries made by
    // Conversion::Numbers() live as long as the table, because brace initialization binds them
    // straight to this member.
    const Conversion& conversion;
    // When set, form feeds at the start of a line are removed and later ones stay: "\f\f\fB"
    // becomes "B", but "A\fB" and " \fC" are unchanged. A line of nothing but a form feed becomes
    // an empty line and is still written. Columns count from what is left, so the mask `year`
    // makes "2026" of "\f2026-12-01".
    bool ignore_form_feed;
    std::function<bool(std::string_view)> keep;  // empty: no selection
    std::string output;
  } cases[] = {
      {"leading-form-feed", "\fAB\r\nCD\r\n", kWhole, true, {}, "AB\r\nCD\r\n"},
      {"several-form-feeds", "A\r\n\f\f\fB\r\n", kWhole, true, {}, "A\r\nB\r\n"},
      {"form-feed-inside-kept", "A\fB\r\n \fC\r\n", kWhole, true, {}, "A\fB\r\n \fC\r\n"},
      {"form-feed-only-line-becomes-empty", "\f\r\nX\r\n\f", kWhole, true, {}, "\r\nX\r\n\r\n"},
      {"columns-line-up-after-form-feed",
       "\f2026-12-01\r\n2027-01-02\r\n",
       year,
       true,
       {},
       "2026\r\n2027\r\n"},
      {"numbers-after-form-feed", "\f12 ab\r\n", Conversion::Numbers(), true, {}, "12   \r\n"},
      {"form-feeds-kept-by-default", "\fAB\r\n", kWhole, false, {}, "\fAB\r\n"},
      {"numbers-blank-a-kept-form-feed", "\f12\r\n", Conversion::Numbers(), false, {}, " 12\r\n"},
      {"first-line-skipped", "Page 1\r\nA\r\nPage 2\r\nB\r\n", kWhole, false, no_page_header,
       "A\r\nB\r\n"},
      {"selection-sees-no-form-feed", "\fPage 1\r\nA\r\n\fPage 2\r\n", kWhole, true, no_page_header,
       "A\r\n"},
      {"selection-sees-kept-form-feed", "\fPage 1\r\nA\r\n", kWhole, false, no_page_header,
       "\fPage 1\r\nA\r\n"},
      {"no-line-written", "Page 1\r\nPage 2", kWhole, true, no_page_header, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that no `keep` carries over from the case before, yet it
    // outlives both the run and the preview that reach it through `options`.
    TestSelector selector;
    const RunOptions options = SelectingIf(c.keep, c.ignore_form_feed, selector);
    state_.OpenInput(dir_.Write("case.txt", c.input));
    const RunResult result = state_.RunConversion(output_, c.conversion, options);
    EXPECT_EQ(ReadBytes(output_), c.output);
    // Skipped lines count as read: the case in which no line is written reads two.
    EXPECT_EQ(result.lines_read, reference::SplitLines(c.input).size());
    std::string previewed;
    std::size_t kept = 0;
    for (const ConvertedLine& line : ConvertInMemory(c.input, c.conversion, options)) {
      // The preview returns skipped lines as well, marked as not kept, so they must be left out
      // before comparing with the output.
      if (line.kept) {
        previewed += line.output + "\r\n";
        ++kept;
      }
    }
    EXPECT_EQ(previewed, c.output);
    EXPECT_EQ(result.lines_written, kept);
  }
}

TEST_F(ConversionRunTest, LastRunTellsOfTheRunThatFailedToOpenItsOutput) {
  state_.OpenInput(input_);
  state_.RunConversion(output_, kWhole);
  EXPECT_EQ(state_.LastRun().lines_written, 3u);
  // The folder "no" does not exist, so the output cannot be opened and the run fails with 76
  // before its first line.
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(dir_.File("no/out.txt"), kWhole); }), 76);
  // The counts start from zero for every run, even one that gets no further than this; otherwise
  // the 3 lines of the run before would still show.
  EXPECT_EQ(state_.LastRun().lines_read, 0u);
  EXPECT_EQ(state_.LastRun().lines_written, 0u);
}

TEST_F(ConversionRunTest, PositionsOfCurrentAndNextLine) {
  // Blocks of 3 bytes are shorter than a line here, so offsets counted from a block's start
  // instead of the file's would show up.
  InputState state(files_, BlocksOf(3));
  // A position is a line number counted from 1 and the byte offset at which the line starts.
  // Before an input is opened the current line has number 0, while asking for the next line is
  // error 52.
  EXPECT_EQ(state.CurrentLinePosition(), (LinePosition{0, 0}));
  EXPECT_EQ(ErrorNumberOf([&] { state.NextLinePosition(); }), 52);
  state.OpenInput(input_);  // "L1\r\nL2\r\nL3\r\n"
  EXPECT_EQ(state.CurrentLinePosition(), (LinePosition{1, 0}));
  EXPECT_EQ(state.NextLinePosition(), (LinePosition{2, 4}));
  state.RunConversion(output_, kWhole);
  EXPECT_EQ(state.CurrentLinePosition(), (LinePosition{3, 8}));
  // The input has no fourth line; at the end, the next position is one past the last line number
  // and the file's size, 12 bytes.
  EXPECT_EQ(state.NextLinePosition(), (LinePosition{4, 12}));
}

// Out of memory in the middle of a run: the output is closed on the lines before and the error is
// reported. The input cannot go on inside that line, so it keeps failing with 7; the output is not
// left open, and the next run with another input works.
TEST_F(ConversionRunTest, LineTooLongForMemoryClosesTheOutputOnTheLinesBefore) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += "12 ab\r\n";
  const std::string expected = input;
  // This last line of 300 bytes is over the limit of 200 set below, while the 1000 lines before it
  // are far under it.
  input += std::string(300, 'z');
  ChannelOptions options;
  options.longest_line = 200;
  InputState state(files_, options);
  state.OpenInput(dir_.Write("long.txt", input));
  EXPECT_EQ(ErrorNumberOf([&] { state.RunConversion(output_, kWhole); }), 7);
  EXPECT_EQ(ReadBytes(output_), expected);
  EXPECT_EQ(state.CurrentLine(), "12 ab");
  EXPECT_EQ(ErrorNumberOf([&] { state.RunConversion(output_, kWhole); }), 7);
  // The second run empties the output, writes the current line "12 ab" once more and then meets
  // the same long line.
  EXPECT_EQ(ReadBytes(output_), "12 ab\r\n");
  state.OpenInput(input_);
  state.RunConversion(output_, kWhole);
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2\r\nL3\r\n");
}

TEST_F(ConversionRunTest, FirstLineTooLongForMemoryClosesTheInput) {
  ChannelOptions options = BlocksOf(2);
  options.longest_line = 4;
  InputState state(files_, options);
  // Five characters are over the limit of 4, so opening itself fails. Here the input is closed,
  // whereas an empty file stays open after its error.
  EXPECT_EQ(ErrorNumberOf([&] { state.OpenInput(dir_.Write("long.txt", "12345\r\n")); }), 7);
  EXPECT_FALSE(state.InputOpen());
}

// Opening with a limit reads a long first line only that far, and the run reads it whole; a line
// too long for memory then fails the run, before its output is touched, and not the opening.
TEST_F(ConversionRunTest, FirstLineCutAtOpenIsReadWholeByTheRun) {
  const std::string first(40, 'F');
  const std::string path = dir_.Write("long.txt", first + "\r\nL2\r\n");
  const InputOptions cut{.first_line_limit = 8};
  for (const std::size_t block : {1, 3, 16}) {
    SCOPED_TRACE(block);
    InputState state(files_, BlocksOf(block));
    const std::string start(state.OpenInput(path, cut));
    EXPECT_TRUE(state.CurrentLineCut());
    // Where the line is cut depends on the block size, so the test asks for a shorter beginning of
    // the line and not for exactly 8 bytes.
    EXPECT_LT(start.size(), first.size());
    EXPECT_EQ(start, first.substr(0, start.size()));
    EXPECT_FALSE(state.InputAtEnd());
    state.RunConversion(output_, kWhole);
    EXPECT_EQ(ReadBytes(output_), first + "\r\nL2\r\n");
    EXPECT_FALSE(state.CurrentLineCut());
    // A first line within the limit is returned whole and not marked as cut, even though an
    // earlier opening with the same options was.
    EXPECT_EQ(state.OpenInput(dir_.Write("short.txt", "ab\r\ncd"), cut), "ab");
    EXPECT_FALSE(state.CurrentLineCut());
  }
  ChannelOptions small = BlocksOf(2);
  // The limit of 20 lies between the 8 bytes asked for at opening and the 40 of the whole line, so
  // the opening succeeds and the run fails when it reads the rest.
  small.longest_line = 20;
  InputState state(files_, small);
  state.OpenInput(path, cut);
  EXPECT_TRUE(state.InputOpen());
  dir_.Write("out.txt", "kept");
  EXPECT_EQ(ErrorNumberOf([&] { state.RunConversion(output_, kWhole); }), 7);
  EXPECT_EQ(ReadBytes(output_), "kept");
}

// The run counts the kept lines with characters outside the mask and keeps the first numbers;
// the header row goes first, and the header line is neither data nor counted.
TEST_F(ConversionRunTest, TheRunCountsLinesWithCharactersOutsideTheMask) {
  std::string input = "Name  Sum\r\n";
  // Odd numbers make lines with digits beyond the two columns of the mask, and even ones make
  // lines that fit it.
  for (int i = 1; i <= 14; ++i)
    input += i % 2 == 0 ? "ab\r\n" : "ab  " + std::to_string(i) + "\r\n";
  const std::string path = dir_.Write("outside.txt", input);
  const Conversion mask = Conversion::Mask(ParseMask("XX"));
  const std::string row = "Name";
  RunOptions options;
  // The options keep a pointer, so `row` must live until the last run that uses them.
  options.header_row = &row;
  options.header_line = 1;
  for (const std::size_t block : {std::size_t{3}, LineReader::kDefaultBlockSize}) {
    SCOPED_TRACE(block);
    InputState state(files_, BlocksOf(block));
    state.OpenInput(path);
    const RunResult result = state.RunConversion(output_, mask, options);
    std::string want = "Name\r\n";
    for (int i = 1; i <= 14; ++i) want += "ab\r\n";
    EXPECT_EQ(ReadBytes(output_), want);
    // The header row counts as a written line: 1 and 14 data lines make 15. The input's own first
    // line is left out, since `header_line` names it.
    EXPECT_EQ(result.lines_written, 15u);
    EXPECT_EQ(result.outside_lines, 7u);
    EXPECT_EQ(result.first_outside, (std::vector<std::uint64_t>{2, 4, 6, 8, 10, 12, 14}));
    // A second run, at the input's end, writes the header row again.
    state.RunConversion(output_, mask, options);
    EXPECT_EQ(ReadBytes(output_), "Name\r\nab\r\n");
    // The current line is the last data line, number 14, a plain "ab" with nothing outside the
    // mask.
    EXPECT_EQ(state.LastRun().outside_lines, 0u);
  }
  std::string many;
  for (int i = 0; i < 25; ++i) many += "abc\r\n";
  state_.OpenInput(dir_.Write("many.txt", many));
  const RunResult result = state_.RunConversion(output_, mask);
  EXPECT_EQ(result.outside_lines, 25u);
  EXPECT_EQ(result.first_outside.size(), RunResult::kOutsideLinesKept);
  EXPECT_EQ(result.first_outside.back(), 10u);
}

// The input is cut short while the run reads it: the run fails instead of passing a cut line off
// as whole, and the output ends on the last whole line.
TEST_F(ConversionRunTest, InputThatShrinksDuringTheRunFails) {
  std::string input;
  // The remainder keeps the last number between 10 and 99, so each line is 12 bytes with its CR LF
  // and the file has 2400.
  for (int i = 0; i < 200; ++i) input += "2025-02-" + std::to_string(10 + i % 90) + "\r\n";
  const std::string path = dir_.Write("in.txt", input);
  // Small blocks keep most of the file unread when it is cut; a block as large as the file would
  // already hold all of it.
  InputState state(files_, BlocksOf(16));
  state.OpenInput(path);
  TestSelector truncating;
  truncating.keep = [&](std::string_view) {
    if (state.LastRun().lines_read == 50) std::filesystem::resize_file(path, 1000);
    return true;
  };
  try {
    state.RunConversion(output_, kWhole, Selecting(truncating));
    ADD_FAILURE() << "the run succeeded on a file that shrank";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.code(), 57);
    EXPECT_EQ(error.reason(), "the file shrank");
  }
  const std::string written = ReadBytes(output_);
  EXPECT_TRUE(written.ends_with("\r\n"));
  // How far the run gets before it notices is left open; what it wrote must be an unchanged
  // beginning of the original input.
  EXPECT_EQ(written, input.substr(0, written.size()));
  EXPECT_LE(written.size(), 1000u);
}

TEST_F(ConversionRunTest, InputAndOutputCanBeOpenDescriptors) {
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  std::thread writer([fd = in[1]] {
    const std::string bytes = "first\r\nsecond\rthird";
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end is what gives the reader its end of input; without it the run would
    // wait for more bytes forever. The last line, "third", has no terminator and is ended by this
    // alone.
    close(fd);
  });
  const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  EXPECT_EQ(state_.OpenInput(PosixFileSystem::Adopt(in[0], "standard input"), "standard input"),
            "first");
  state_.RunConversion(PosixFileSystem::Adopt(out, "standard output"), "standard output",
                       Conversion::Numbers());
  // The thread must be joined before it is destroyed, or the program is terminated.
  writer.join();
  // The lines hold no number characters, so each becomes blanks of its own length: 5, 6 and 5.
  EXPECT_EQ(ReadBytes(output_), "     \r\n      \r\n     \r\n");
}

// Lines that lie whole in a block go through the conversion in a row: whatever the blocks, the
// run writes what the conversion makes of each line, counts every line and tells its progress.
TEST_F(ConversionRunTest, LinesInARowWriteWhatEachLineMakes) {
  std::string bytes;
  for (int i = 0; i < 20000; ++i) {
    // Lengths go from 0 to 96, so some lines are empty, some end inside the mask and some reach
    // past its 19 columns, and blocks of 100 bytes hold whole lines as well as cut ones.
    bytes += std::string(static_cast<std::size_t>(i % 97), static_cast<char>('0' + i % 10));
    // Every seventh line ends with a lone CR. In "\r\n\n" the second LF ends nothing and becomes
    // the first byte of the next line. Number 19999 is divisible by 7 and ends with CR, so the
    // line after it is exactly "last".
    bytes += i % 7 == 0 ? "\r" : i % 11 == 0 ? "\r\n\n" : "\r\n";
  }
  bytes += "last";
  const std::size_t lines = reference::SplitLines(bytes).size();
  for (const Conversion& conversion :
       {Conversion::Mask(ParseMask("XXX   X  XXXXXXXXXX")), Conversion::Numbers()}) {
    std::string expected;
    for (const ConvertedLine& line : ConvertInMemory(bytes, conversion, nullptr)) {
      expected += line.output + "\r\n";
    }
    for (std::size_t block : {std::size_t{7}, std::size_t{100}, LineReader::kDefaultBlockSize}) {
      SCOPED_TRACE(block);
      InputState state(files_, BlocksOf(block));
      state.OpenInput(dir_.Write("in.txt", bytes));
      int reports = 0;
      RunOptions options;
      options.progress = [&](std::uint64_t, std::optional<std::uint64_t>) { ++reports; };
      state.RunConversion(output_, conversion, options);
      EXPECT_EQ(ReadBytes(output_), expected);
      EXPECT_EQ(state.LastRun().lines_read, lines);
      EXPECT_EQ(state.LastRun().lines_written, lines);
      // Progress is told once for each full 8192 lines: the 20001 lines here give two reports,
      // whatever the block size.
      EXPECT_EQ(reports, static_cast<int>(lines / 8192));
      EXPECT_EQ(state.CurrentLine(), "last");
    }
  }
}

// A preview splits lines held in memory exactly as a run splits its input, and converts them to
// exactly the bytes the run writes.
TEST_F(ConversionRunTest, LinesInMemoryConvertAsARunWritesThem) {
  // Five lines: "a,1", an empty one, "b\n2" with an LF as data, a line of 705 bytes that spans
  // many blocks, and an empty one ended by a lone CR.
  const std::string bytes = "a,1\r\n\r\nb\n2\rc 3.5" + std::string(700, '9') + "\r\n\r";
  TestSelector selector;
  selector.keep = [](std::string_view line) { return line != "c"; };
  for (const Conversion& conversion :
       {Conversion::Mask(ParseMask("X X  XXXXX")), Conversion::Numbers()}) {
    InputState state(files_, BlocksOf(5));
    state.OpenInput(dir_.Write("in.txt", bytes));
    state.RunConversion(output_, conversion, Selecting(selector));
    std::string previewed;
    const auto lines = ConvertInMemory(bytes, conversion, &selector);
    for (const ConvertedLine& line : lines) {
      if (line.kept) previewed += line.output + "\r\n";
    }
    EXPECT_EQ(lines.size(), reference::SplitLines(bytes).size());
    EXPECT_EQ(previewed, ReadBytes(output_));
  }
  // The last argument limits how many lines the preview returns: two of the five.
  EXPECT_EQ(ConvertInMemory(bytes, Conversion::Numbers(), nullptr, 2).size(), 2u);
}

// Each case's input is read in blocks of 3 bytes too, which split the byte-order mark and the CR
// LF pairs in the output as in the input.
TEST_F(ConversionRunTest, Utf8ByteOrderMarkIsNoColumnAndGoesAheadOfTheFirstLineWritten) {
  const std::string bom(kUtf8Bom);
  const auto utf8_mask = [](const char* mask) {
    return Conversion::Mask(ParseMask(mask), {}, Encoding::kUtf8);
  };
  const Conversion utf8_first = utf8_mask("X");
  // Without an encoding every byte is a column, so this mask keeps just the first byte of the
  // mark, "\xef".
  const Conversion latin1_first = Conversion::Mask(ParseMask("X"));
  const auto no_page = [](std::string_view line) { return !line.starts_with("Page"); };
  const auto no_a_umlaut = [](std::string_view line) { return !line.starts_with("\xc3\xa4"); };
  const struct {
    const char* name;
    // Literals such as "\xc3\xa4" "b" are written in two pieces because a hex escape takes every
    // hex digit that follows, and the "b" would be read as part of it.
    std::string input;
    Conversion conversion;
    std::function<bool(std::string_view)> keep;  // empty: no selection
    bool ignore_form_feed;
    // A mark counts as such only at the very start of a UTF-8 file. A second mark, one on a later
    // line or one behind a form feed is an ordinary character: it fills column 1, so the mask "X"
    // keeps it and drops the "x" or "b" after it.
    std::string output;
  } cases[] = {
      {"utf8-columns-count-after-the-mark",
       bom + "\xc3\xa4"
             "b\r\nc\r\n",
       utf8_mask("X X"),
       {},
       false,
       bom + "\xc3\xa4 \r\nc \r\n"},
      {"utf8-first-column-is-the-first-character",
       bom + "\xc3\xa4"
             "b\r\nc\r\n",
       utf8_first,
       {},
       false,
       bom + "\xc3\xa4\r\nc\r\n"},
      {"latin1-mark-bytes-are-columns",
       bom + "\xc3\xa4"
             "b\r\nc\r\n",
       latin1_first,
       {},
       false,
       "\xef\r\nc\r\n"},
      {"latin1-mask-over-the-mark",
       bom + "ab\r\n",
       Conversion::Mask(ParseMask("XXXX")),
       {},
       false,
       bom + "a\r\n"},
      {"utf8-numbers-after-the-mark",
       bom + "12 \xc3\xa4\r\n",
       Conversion::Numbers(Encoding::kUtf8),
       {},
       false,
       bom + "12  \r\n"},
      {"latin1-numbers-blank-the-mark",
       bom + "12\r\n",
       Conversion::Numbers(),
       {},
       false,
       "   12\r\n"},
      {"utf8-mark-alone", bom, utf8_first, {}, false, bom + "\r\n"},
      {"utf8-mark-on-a-later-line-is-data",
       "a\r\n" + bom + "b\r\n",
       utf8_first,
       {},
       false,
       "a\r\n" + bom + "\r\n"},
      {"utf8-two-marks-one-is-data",
       bom + bom + "x\r\n",
       utf8_first,
       {},
       false,
       bom + bom + "\r\n"},
      {"utf8-selection-sees-no-mark",
       bom + "\xc3\xa4"
             "b\r\nc\r\n",
       utf8_first, no_a_umlaut, false, bom + "c\r\n"},
      {"utf8-first-line-skipped", bom + "Page 1\r\nx\r\nPage 2\r\ny\r\n", utf8_first, no_page,
       false, bom + "x\r\ny\r\n"},
      {"utf8-no-line-written-no-mark", bom + "Page 1\r\nPage 2\r\n", utf8_first, no_page, false,
       ""},
      {"utf8-mark-before-form-feeds", bom + "\f\fAB\r\n", utf8_first, {}, true, bom + "A\r\n"},
      {"utf8-form-feed-before-mark-keeps-it",
       "\f" + bom + "AB\r\n",
       utf8_first,
       {},
       true,
       bom + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSelector selector;
    const RunOptions options = SelectingIf(c.keep, c.ignore_form_feed, selector);
    const std::string input = dir_.Write("case.txt", c.input);
    for (const std::size_t block : {1, 3, 16}) {
      SCOPED_TRACE(block);
      InputState state(files_, BlocksOf(block));
      state.OpenInput(input);
      const RunResult result = state.RunConversion(output_, c.conversion, options);
      EXPECT_EQ(ReadBytes(output_), c.output);
      // The bytes of the mark are counted along with the lines.
      EXPECT_EQ(result.bytes_written, c.output.size());
    }
    std::string previewed;
    std::size_t marks = 0;
    for (const ConvertedLine& line :
         ConvertInMemory({.bytes = c.input, .file_start = true}, c.conversion, options)) {
      if (line.kept) previewed += line.output + "\r\n";
      // The flag adds 0 or 1, so this counts the lines that carry the mark. It sits on the first
      // line kept, which need not be the first line of the file.
      marks += line.byte_order_mark;
    }
    EXPECT_EQ(previewed, c.output);
    // A mark is due when the conversion reads UTF-8, the input starts with one and something is
    // written; with every line skipped there is no line to carry it.
    const bool marked = c.conversion.encoding() == Encoding::kUtf8 &&
                        c.input.starts_with(kUtf8Bom) && !c.output.empty();
    EXPECT_EQ(marks, marked ? 1u : 0u);
  }
  // Bytes that do not begin the file hold no mark.
  const auto lines = ConvertInMemory(bom + "x\r\n", utf8_first, RunOptions{});
  ASSERT_EQ(lines.size(), 1u);
  // Taken as data, the mark is the character in column 1, so the mask keeps it and drops the "x".
  EXPECT_EQ(lines[0].output, bom);
  EXPECT_FALSE(lines[0].byte_order_mark);
}

// The mark belongs to the file's first line: a run that goes on after a cancel, from a later
// line, writes none.
TEST_F(ConversionRunTest, RunGoingOnAfterACancelWritesNoSecondMark) {
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "line\r\n";
  state_.OpenInput(dir_.Write("marked.txt", std::string(kUtf8Bom) + lines));
  const Conversion whole = Conversion::Mask(ParseMask(std::string(10, 'X')), {}, Encoding::kUtf8);
  CancelToken cancel;
  RunOptions options;
  options.cancel = &cancel;
  options.progress = [&](std::uint64_t, std::optional<std::uint64_t>) { cancel.Request(); };
  EXPECT_THROW(state_.RunConversion(output_, whole, options), Cancelled);
  const std::string first = ReadBytes(output_);
  EXPECT_EQ(first.size(), state_.LastRun().bytes_written);
  EXPECT_EQ(first, std::string(kUtf8Bom) + lines.substr(0, first.size() - kUtf8Bom.size()));
  ASSERT_GT(state_.CurrentLinePosition().number, 1u);

  cancel.Reset();
  state_.RunConversion(output_, whole);
  const std::string rest = ReadBytes(output_);
  // The rest is compared with the end of the input by its own length, so the test does not fix the
  // line at which the second run takes over.
  EXPECT_EQ(rest, lines.substr(lines.size() - rest.size()));
  // Opened again, the input's first line brings its mark along.
  state_.OpenInput(dir_.File("marked.txt"));
  state_.RunConversion(output_, whole);
  EXPECT_EQ(ReadBytes(output_), std::string(kUtf8Bom) + lines);
}

// Each input opened says which bytes end its lines; an input opened without saying reads as
// the InputState was made to.
TEST_F(ConversionRunTest, LfEndsLinesOfTheInputsOpenedSo) {
  const std::string mixed = "A\rB\r\nC\nD\r\n\nE\n\rF";
  // With CR alone as the end, LF stays inside the lines: "C\nD" and "\nE\n" are one line each,
  // which makes five lines.
  const std::string cr_only = "A\r\nB\r\nC\nD\r\n\nE\n\r\nF\r\n";
  // With LF as an end too there are eight lines. CR LF still counts as one end, but LF followed by
  // CR is two, which puts an empty line between E and F.
  const std::string lf_too = "A\r\nB\r\nC\r\nD\r\n\r\nE\r\n\r\nF\r\n";
  const std::string input = dir_.Write("mixed.txt", mixed);
  for (const std::size_t block : {std::size_t{2}, std::size_t{3}, LineReader::kDefaultBlockSize}) {
    SCOPED_TRACE(block);
    InputState state(files_, BlocksOf(block));
    for (const LineEnds ends : {LineEnds::kCrOrLf, LineEnds::kCr}) {
      state.OpenInput(input, {.line_ends = ends});
      state.RunConversion(output_, kWhole);
      EXPECT_EQ(ReadBytes(output_), ends == LineEnds::kCr ? cr_only : lf_too);
    }
    state.OpenInput(input, {.line_ends = LineEnds::kCrOrLf});
    // The choice made for one opening does not carry over to the next: without options the state
    // goes back to its own line ends, here CR.
    EXPECT_EQ(state.OpenInput(input), "A");
    state.RunConversion(output_, kWhole);
    EXPECT_EQ(ReadBytes(output_), cr_only);

    ChannelOptions lf = BlocksOf(block);
    lf.line_ends = LineEnds::kCrOrLf;
    InputState reading_lf(files_, lf);
    reading_lf.OpenInput(input);
    reading_lf.RunConversion(output_, kWhole);
    EXPECT_EQ(ReadBytes(output_), lf_too);
  }
  for (const LineEnds ends : {LineEnds::kCrOrLf, LineEnds::kCr}) {
    SCOPED_TRACE(ends == LineEnds::kCr ? "cr" : "cr-or-lf");
    std::string previewed;
    for (const ConvertedLine& line : ConvertInMemory({.bytes = mixed, .line_ends = ends}, kWhole)) {
      previewed += line.output + "\r\n";
    }
    EXPECT_EQ(previewed, ends == LineEnds::kCr ? cr_only : lf_too);
  }
}

TEST_F(ConversionRunTest, OutputLinesEndAsTheRunSays) {
  ChannelOptions lf;
  lf.newline = Newline::kLf;
  InputState made_lf(files_, lf);
  const struct {
    const char* name;
    InputState& state;
    // A value set for the run wins over the one the InputState was made with; left empty, the
    // state's own applies.
    std::optional<Newline> newline;
    std::string output;
  } cases[] = {
      {"default-crlf", state_, std::nullopt, "L1\r\nL2\r\nL3\r\n"},
      {"lf", state_, Newline::kLf, "L1\nL2\nL3\n"},
      {"crlf", state_, Newline::kCrLf, "L1\r\nL2\r\nL3\r\n"},
      {"made-lf", made_lf, std::nullopt, "L1\nL2\nL3\n"},
      {"made-lf-run-crlf", made_lf, Newline::kCrLf, "L1\r\nL2\r\nL3\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.state.OpenInput(input_);
    RunOptions options;
    options.newline = c.newline;
    // The count follows the newline in use: three lines take 12 bytes with CR LF and 9 with LF.
    EXPECT_EQ(c.state.RunConversion(output_, kWhole, options).bytes_written, c.output.size());
    EXPECT_EQ(ReadBytes(output_), c.output);
  }
}

TEST_F(ConversionRunTest, CloseAllClosesTheInput) {
  state_.OpenInput(input_);
  state_.CloseAll();
  EXPECT_FALSE(state_.InputOpen());
  // Closing again with nothing open must not throw.
  state_.CloseAll();
}

}  // namespace
}  // namespace kelvane
