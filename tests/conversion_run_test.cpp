#include "engine/conversion_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/column_mask.h"
#include "engine/number_filter.h"
#include "tests/failing_file_system.h"
#include "tests/test_support.h"

namespace kelvane {
namespace {

using testing::ErrorNumberOf;
using testing::FailingFileSystem;
using testing::ReadBytes;
using testing::TempDir;

const LineTransform kIdentity = [](std::string_view line, LineBuffer& out) { out.Assign(line); };

// Fails on the line `bad` and copies every other line.
LineTransform FailingOn(std::string bad) {
  return [bad](std::string_view line, LineBuffer& out) {
    if (line == bad) throw NumberedError(ErrorNumber::kInvalidArgument);
    out.Assign(line);
  };
}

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
  state_.RunConversion(output_, kIdentity);
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2\r\nL3\r\n");
  EXPECT_EQ(state_.CurrentLine(), "L3");
  EXPECT_TRUE(state_.InputOpen());
}

TEST_F(ConversionRunTest, SecondRunWritesOnlyTheLastLine) {
  state_.OpenInput(input_);
  state_.RunConversion(output_, kIdentity);
  state_.RunConversion(output_, kIdentity);
  EXPECT_EQ(ReadBytes(output_), "L3\r\n");
}

TEST_F(ConversionRunTest, OpeningTheSameInputAgainStartsFromItsFirstLine) {
  state_.OpenInput(input_);
  state_.RunConversion(output_, kIdentity);
  EXPECT_EQ(state_.OpenInput(input_), "L1");
  state_.RunConversion(output_, kIdentity);
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2\r\nL3\r\n");
}

TEST_F(ConversionRunTest, OutputLinesAreOnePlusTheUnreadInputLines) {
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
    state_.RunConversion(output_, kIdentity);
    EXPECT_EQ(ReadBytes(output_), c.output);
  }
}

// Output lines are built right in the output's blocks where they fit; small blocks make lines
// that do not fit, and lines that fit only partly.
TEST_F(ConversionRunTest, MaskAndFilterRunOverTheWholeInput) {
  const std::string listing = dir_.Write("listing.txt", "2026-12-01 12,50 USD\r\nx\r\n");
  const ColumnTable table = ParseMask("XXXX       XX");
  const LineTransform mask = [&](std::string_view line, LineBuffer& out) {
    ApplyMask(line, table, out);
  };
  for (std::size_t capacity : {std::size_t{3}, std::size_t{16}, TextChannel::kDefaultCapacity}) {
    SCOPED_TRACE(capacity);
    InputState state(files_, capacity);
    state.OpenInput(listing);
    state.RunConversion(output_, mask);
    EXPECT_EQ(ReadBytes(output_), "2026 12\r\nx \r\n");
    state.OpenInput(listing);
    state.RunConversion(output_, FilterNumbers);
    EXPECT_EQ(ReadBytes(output_), "2026-12-01 12 50    \r\n \r\n");
  }
}

// Every byte value but CR, NUL and LF included: a mask over the whole line copies each line byte
// for byte, and the filter keeps exactly the number characters.
TEST_F(ConversionRunTest, BinaryLinesPassThroughByteForByte) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) {
    if (c != '\r') every_byte.push_back(static_cast<char>(c));
  }
  const std::string reversed(every_byte.rbegin(), every_byte.rend());
  const std::string lines[] = {every_byte, reversed, std::string(3, '\0')};
  std::string input;
  for (const std::string& line : lines) input += line + "\r\n";
  state_.OpenInput(dir_.Write("binary.bin", input));
  const ColumnTable whole_line = ParseMask(std::string(every_byte.size(), 'X'));
  state_.RunConversion(
      output_, [&](std::string_view line, LineBuffer& out) { ApplyMask(line, whole_line, out); });
  EXPECT_EQ(ReadBytes(output_), input);

  state_.OpenInput(dir_.File("binary.bin"));
  state_.RunConversion(output_, FilterNumbers);
  const std::string_view kept = "+-.0123456789";
  std::string filtered;
  for (const std::string& line : lines) {
    for (char c : line) filtered += kept.find(c) == std::string_view::npos ? ' ' : c;
    filtered += "\r\n";
  }
  EXPECT_EQ(ReadBytes(output_), filtered);
}

TEST_F(ConversionRunTest, TransformFailingOnTheFirstLineLeavesAnEmptyOutput) {
  dir_.Write("out.txt", "old output");
  state_.OpenInput(input_);
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output_, FailingOn("L1")); }), 5);
  EXPECT_EQ(ReadBytes(output_), "");
}

TEST_F(ConversionRunTest, RunFailingPartWayKeepsWrittenLinesAndClosesTheOutput) {
  state_.OpenInput(input_);
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output_, FailingOn("L3")); }), 5);
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2\r\n");
  EXPECT_EQ(state_.CurrentLine(), "L3");
  // The output channel was closed, so the next run can open it again.
  state_.RunConversion(output_, kIdentity);
  EXPECT_EQ(ReadBytes(output_), "L3\r\n");
}

TEST_F(ConversionRunTest, FailedOpenInputLeavesCurrentLineAndNoInput) {
  state_.OpenInput(input_);
  EXPECT_EQ(ErrorNumberOf([&] { state_.OpenInput(dir_.File("missing.txt")); }), 53);
  EXPECT_EQ(state_.CurrentLine(), "L1");
  EXPECT_FALSE(state_.InputOpen());
}

TEST_F(ConversionRunTest, EmptyInputFailsAndStaysOpenAtItsEnd) {
  state_.OpenInput(input_);
  EXPECT_EQ(ErrorNumberOf([&] { state_.OpenInput(dir_.Write("empty.txt", "")); }), 62);
  EXPECT_EQ(state_.CurrentLine(), "L1");
  EXPECT_TRUE(state_.InputOpen());
  // A run then converts the line kept from before, and only that.
  state_.RunConversion(output_, kIdentity);
  EXPECT_EQ(ReadBytes(output_), "L1\r\n");
  EXPECT_EQ(state_.CurrentLine(), "L1");
}

TEST_F(ConversionRunTest, RunWithoutInputFailsBeforeTouchingTheOutput) {
  const std::string existing = dir_.Write("existing.txt", "keep me");
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(existing, kIdentity); }), 52);
  EXPECT_EQ(ErrorNumberOf([&] { state_.OpenInput(""); }), 75);
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output_, kIdentity); }), 52);
  EXPECT_EQ(ReadBytes(existing), "keep me");
  EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(ConversionRunTest, OutputNamingTheInputFailsAndTheInputIsIntact) {
  std::filesystem::create_hard_link(input_, dir_.File("hard.txt"));
  state_.OpenInput(input_);
  for (const std::string& output : {input_, dir_.File("hard.txt")}) {
    EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output, kIdentity); }), 55);
  }
  EXPECT_EQ(ReadBytes(input_), "L1\r\nL2\r\nL3\r\n");
  state_.RunConversion(output_, kIdentity);  // nothing was read by the failed runs
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2\r\nL3\r\n");
}

TEST_F(ConversionRunTest, FailingWritesAndClosesAreNeverSuccess) {
  state_.OpenInput(input_);
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion("/dev/full", kIdentity); }), 61);

  files_.write_limit = 6;
  state_.OpenInput(input_);
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output_, kIdentity); }), 61);
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2");

  files_.write_limit = UINT64_MAX;
  files_.fail_close = true;
  state_.OpenInput(input_);
  EXPECT_EQ(ErrorNumberOf([&] { state_.RunConversion(output_, kIdentity); }), 57);

  files_.fail_close = false;
  state_.OpenInput(input_);
  state_.RunConversion(output_, kIdentity);
  EXPECT_EQ(ReadBytes(output_), "L1\r\nL2\r\nL3\r\n");
}

// Blocks of three bytes put every line across blocks, so that the line a run stops at must outlive
// the blocks it came from.
TEST_F(ConversionRunTest, CurrentLineIsTheLineARunStoppedAt) {
  const std::string input = dir_.Write("long.txt", "AAAAA\r\nBBBBBBB\rCCCC\r\nDD\r\n");
  const struct {
    const char* name;
    LineTransform transform;
    std::uint64_t read_limit;
    int error;
    std::string current_line;
    std::string output;
  } cases[] = {
      {"whole-run", kIdentity, UINT64_MAX, 0, "DD", "AAAAA\r\nBBBBBBB\r\nCCCC\r\nDD\r\n"},
      {"transform-fails", FailingOn("CCCC"), UINT64_MAX, 5, "CCCC", "AAAAA\r\nBBBBBBB\r\n"},
      {"read-fails-inside-a-line", kIdentity, 17, 57, "BBBBBBB", "AAAAA\r\nBBBBBBB\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailingFileSystem files;
    files.read_limit = c.read_limit;
    InputState state(files, 3);
    state.OpenInput(input);
    EXPECT_EQ(ErrorNumberOf([&] { state.RunConversion(output_, c.transform); }), c.error);
    EXPECT_EQ(state.CurrentLine(), c.current_line);
    EXPECT_EQ(ReadBytes(output_), c.output);
  }
}

TEST_F(ConversionRunTest, CancelStopsTheRunAndKeepsWhatWasWritten) {
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "line\r\n";
  state_.OpenInput(dir_.Write("many.txt", many));
  std::uint64_t last_read = 0;
  std::uint64_t size = 0;
  EXPECT_THROW(state_.RunConversion(output_, kIdentity,
                                    [&](std::uint64_t bytes_read, std::uint64_t file_size) {
                                      last_read = bytes_read;
                                      size = file_size;
                                      return false;
                                    }),
               RunCancelled);
  EXPECT_EQ(size, many.size());
  EXPECT_GT(last_read, 0u);
  const std::string written = ReadBytes(output_);
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(written, many.substr(0, written.size()));
  state_.RunConversion(output_, kIdentity);  // the output was closed
}

TEST_F(ConversionRunTest, CloseAllClosesTheInput) {
  state_.OpenInput(input_);
  state_.CloseAll();
  EXPECT_FALSE(state_.InputOpen());
  state_.CloseAll();
}

}  // namespace
}  // namespace kelvane
