#include "textfile/line_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/failing_file_system.h"
#include "tests/support/test_support.h"
#include "textfile/text_channel.h"

namespace kelvane {
namespace {

using testing::BlocksOf;
using testing::ErrorNumberOf;
using testing::FailingFileSystem;
using testing::ReadBytes;
using testing::TempDir;

constexpr int kOut = 2;

class LineWriterTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  FailingFileSystem files_;
  TempDir dir_;
  const std::string path_ = dir_.File("out.txt");
};

TEST_P(LineWriterTest, WritesEachLineUnchangedFollowedByCrLf) {
  const std::vector<std::string> lines = {"abc", "", " a\tb\nc ", std::string(300, 'z'),
                                          std::string("\0\n", 2)};
  std::string expected;
  ChannelTable channels(files_, BlocksOf(GetParam()));
  channels.Open(kOut, path_, ChannelMode::kOutput);
  for (const std::string& line : lines) {
    channels.WriteLine(kOut, line);
    expected += line + "\r\n";
  }
  LineWriter& writer = channels.Get(kOut).Writer();
  EXPECT_EQ(writer.LinesWritten(), lines.size());
  EXPECT_EQ(writer.BytesWritten(), expected.size());
  channels.Close(kOut);
  EXPECT_EQ(ReadBytes(path_), expected);
}

// However the lines fall across blocks, a failure leaves the file ending after a whole line.
TEST_P(LineWriterTest, FullDiskLeavesWholeLines) {
  const std::string whole = "L1\r\nL2\r\na longer third line\r\nL4\r\n";
  for (const std::size_t limit : {1, 5, 6, 7, 13, 32}) {
    SCOPED_TRACE(limit);
    files_.write_limit = limit;
    ChannelTable channels(files_, BlocksOf(GetParam()));
    channels.Open(kOut, path_, ChannelMode::kOutput);
    EXPECT_EQ(ErrorNumberOf([&] {
                for (const char* line : {"L1", "L2", "a longer third line", "L4"}) {
                  channels.WriteLine(kOut, line);
                }
                channels.Close(kOut);
              }),
              61);
    channels.Abandon(kOut);
    // The lines that reached the disk in full, and nothing of the next one.
    std::size_t kept = limit;
    while (kept > 0 && !whole.substr(0, kept).ends_with("\r\n")) --kept;
    EXPECT_EQ(ReadBytes(path_), whole.substr(0, kept));
  }
}

// With LF alone, lines end in LF, and a failure cuts the file back to just after the last one
// when no line holds an LF of its own (LF ends the input's lines too).
TEST_P(LineWriterTest, LfNewlineEndsLinesInLfAndFailuresKeepWholeLines) {
  const std::string whole = "L1\nL2\na longer third line\n\nL5\n";
  for (const std::size_t limit : {1, 3, 5, 6, 26, 27, 29, 100}) {
    SCOPED_TRACE(limit);
    files_.write_limit = limit;
    ChannelOptions options = BlocksOf(GetParam());
    options.newline = Newline::kLf;
    options.line_ends = LineEnds::kCrOrLf;
    ChannelTable channels(files_, options);
    channels.Open(kOut, path_, ChannelMode::kOutput);
    const int error = ErrorNumberOf([&] {
      for (const char* line : {"L1", "L2", "a longer third line", "", "L5"}) {
        channels.WriteLine(kOut, line);
      }
      EXPECT_EQ(channels.Get(kOut).Writer().BytesWritten(), whole.size());
      channels.Close(kOut);
    });
    channels.Abandon(kOut);
    std::size_t kept = std::min(limit, whole.size());
    while (kept > 0 && whole[kept - 1] != '\n') --kept;
    EXPECT_EQ(error, limit < whole.size() ? 61 : 0);
    EXPECT_EQ(ReadBytes(path_), whole.substr(0, kept));
  }
}

// Where LF does not end the input's lines, a line written may hold one: a failure then never cuts
// the file at such an LF, but keeps whole lines only, all of them once every byte is written.
TEST_P(LineWriterTest, LfNewlineFailuresNeverCutAtAnLfInALine) {
  const std::vector<std::string> lines = {"L1", "a\nb", "\n", "c", "L5"};
  std::string whole;
  std::vector<std::size_t> line_ends = {0};
  for (const std::string& line : lines) {
    whole += line + "\n";
    line_ends.push_back(whole.size());
  }
  for (std::size_t limit = 1; limit <= whole.size(); ++limit) {
    SCOPED_TRACE(limit);
    files_.write_limit = limit;
    ChannelOptions options = BlocksOf(GetParam());
    options.newline = Newline::kLf;
    ChannelTable channels(files_, options);
    channels.Open(kOut, path_, ChannelMode::kOutput);
    const int error = ErrorNumberOf([&] {
      for (const std::string& line : lines) channels.WriteLine(kOut, line);
      channels.Close(kOut);
    });
    channels.Abandon(kOut);
    const std::string kept = ReadBytes(path_);
    EXPECT_EQ(error, limit < whole.size() ? 61 : 0);
    EXPECT_LE(kept.size(), limit);
    EXPECT_EQ(kept, whole.substr(0, kept.size()));
    EXPECT_NE(std::find(line_ends.begin(), line_ends.end(), kept.size()), line_ends.end())
        << "cut inside a line: " << ::testing::PrintToString(kept);
    if (limit == whole.size()) {
      EXPECT_EQ(kept, whole);
    }
  }
}

// A line in the making when the run stops is dropped, also the part of it already written out.
TEST_P(LineWriterTest, AbandonKeepsTheLinesEndedAndDropsTheOneInTheMaking) {
  ChannelTable channels(files_, BlocksOf(GetParam()));
  channels.Open(kOut, path_, ChannelMode::kOutput);
  LineWriter& writer = channels.Get(kOut).Writer();
  writer.WriteLine("done");
  for (int i = 0; i < 20; ++i) {
    const std::span<char> room = writer.Extend();
    room[0] = 'p';
    writer.Extended(1);
  }
  channels.Abandon(kOut);
  EXPECT_FALSE(channels.IsOpen(kOut));
  EXPECT_EQ(ReadBytes(path_), "done\r\n");
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, LineWriterTest,
                         ::testing::Values(2, 3, 7, 64, LineWriter::kDefaultBlockSize));

TEST(LineWriterBuildTest, LinesBuiltInPlaceAndInPieces) {
  TempDir dir;
  const std::string path = dir.File("out.txt");
  FailingFileSystem files;
  ChannelTable channels(files, BlocksOf(8));
  channels.Open(kOut, path, ChannelMode::kOutput);
  LineWriter& writer = channels.Get(kOut).Writer();
  char* room = writer.Reserve(3);
  ASSERT_NE(room, nullptr);
  std::memcpy(room, "abc", 3);
  writer.Commit(3);
  EXPECT_EQ(writer.Reserve(7), nullptr);  // with its terminator, more than a block
  for (const std::string_view piece : {"0123", "456789"}) {
    std::string_view rest = piece;
    while (!rest.empty()) {
      const std::span<char> free = writer.Extend();
      const std::size_t n = std::min(free.size(), rest.size());
      std::memcpy(free.data(), rest.data(), n);
      writer.Extended(n);
      rest.remove_prefix(n);
    }
  }
  writer.EndLine();
  writer.Append("\xef\xbb\xbf");  // bytes ahead of a line, ended by the next Commit
  room = writer.Reserve(1);
  ASSERT_NE(room, nullptr);
  room[0] = 'd';
  writer.Commit(1);
  channels.Close(kOut);
  EXPECT_EQ(ReadBytes(path),
            "abc\r\n0123456789\r\n\xef\xbb\xbf"
            "d\r\n");
}

TEST(NewlineTest, NamesRoundTrip) {
  for (const Newline newline : {Newline::kCrLf, Newline::kLf}) {
    EXPECT_EQ(ParseNewline(NewlineName(newline)), newline);
  }
  EXPECT_EQ(NewlineName(Newline::kLf), "lf");
  EXPECT_EQ(ParseNewline("CRLF"), std::nullopt);
}

}  // namespace
}  // namespace kelvane
