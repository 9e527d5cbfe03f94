#include "textfile/text_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "textfile/posix_file_system.h"

namespace kelvane {
namespace {

using testing::ErrorNumberOf;
using testing::ReadBytes;
using testing::TempDir;

constexpr int kIn = 1;
constexpr int kOut = 2;

std::string Read(ChannelTable& channels, int channel) {
  return std::string(channels.ReadLine(channel));
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

const ReadCase kReadCases[] = {
    {"crlf-lines", "A\r\nB", {"A", "B"}},
    {"cr-then-crlf", "A\rB\r\n", {"A", "B"}},
    {"lone-lf-is-data", "A\nB\n", {"A\nB\n"}},
    {"crlf-crlf-gives-one-empty-line", "A\r\n\r\n", {"A", ""}},
    {"last-line-unterminated", "L1", {"L1"}},
    {"cr-cr-is-an-empty-line", "A\r\rB", {"A", "", "B"}},
    {"lf-after-crlf-is-data", "A\r\n\nB", {"A", "\nB"}},
    {"lone-cr", "\r", {""}},
    {"nul-and-high-bytes",
     std::string("\0\xff\r\n\x80\x7f", 6),
     {std::string("\0\xff", 2), "\x80\x7f"}},
    {"line-longer-than-any-buffer",
     std::string(300, 'x') + "\r\n" + std::string(5, 'y'),
     {std::string(300, 'x'), "yyyyy"}},
    {"crlf-run", "\r\n\r\n\r\n", {"", "", ""}},
};

class LineReaderTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  // Reads every line of `bytes` through a channel whose buffer holds GetParam() bytes.
  std::vector<std::string> ReadAll(const std::string& bytes) {
    ChannelTable channels(files_, GetParam());
    channels.Open(kIn, dir_.Write("in.txt", bytes), ChannelMode::kInput);
    std::vector<std::string> lines;
    while (!channels.AtEnd(kIn)) lines.push_back(Read(channels, kIn));
    EXPECT_EQ(ErrorNumberOf([&] { Read(channels, kIn); }), 62);
    EXPECT_TRUE(channels.AtEnd(kIn));
    return lines;
  }

  PosixFileSystem files_;
  TempDir dir_;
};

TEST_P(LineReaderTest, SplitsLinesAtCrAndCrLfOnly) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.bytes), c.lines);
  }
}

TEST_P(LineReaderTest, EmptyFileFailsWithInputPastEnd) {
  ChannelTable channels(files_, GetParam());
  channels.Open(kIn, dir_.Write("empty.txt", ""), ChannelMode::kInput);
  EXPECT_TRUE(channels.AtEnd(kIn));
  EXPECT_EQ(ErrorNumberOf([&] { Read(channels, kIn); }), 62);
}

TEST_P(LineReaderTest, WritesEachLineUnchangedFollowedByCrLf) {
  const std::vector<std::string> lines = {"abc", "", " a\tb\nc ", std::string(300, 'z'),
                                          std::string("\0\r", 2)};
  std::string expected;
  const std::string path = dir_.File("out.txt");
  {
    ChannelTable channels(files_, GetParam());
    channels.Open(kOut, path, ChannelMode::kOutput);
    for (const std::string& line : lines) {
      channels.WriteLine(kOut, line);
      expected += line + "\r\n";
    }
    channels.Close(kOut);
  }
  EXPECT_EQ(ReadBytes(path), expected);
}

INSTANTIATE_TEST_SUITE_P(BufferSizes, LineReaderTest,
                         ::testing::Values(1, 2, 3, 7, TextChannel::kDefaultCapacity));

class ChannelTableTest : public ::testing::Test {
 protected:
  PosixFileSystem files_;
  ChannelTable channels_{files_};
  TempDir dir_;
};

TEST_F(ChannelTableTest, WritingAnEmptyLineWritesCrLf) {
  const std::string path = dir_.File("out.txt");
  channels_.Open(kOut, path, ChannelMode::kOutput);
  channels_.WriteLine(kOut, "");
  channels_.Close(kOut);
  EXPECT_EQ(ReadBytes(path), "\r\n");
}

TEST_F(ChannelTableTest, OutputReplacesTheOldContent) {
  const std::string path = dir_.Write("out.txt", "old content that is longer\r\n");
  channels_.Open(kOut, path, ChannelMode::kOutput);
  channels_.Close(kOut);
  EXPECT_EQ(ReadBytes(path), "");
}

TEST_F(ChannelTableTest, ClosingAClosedChannelDoesNothing) {
  channels_.Close(kIn);
  channels_.Close(kOut);
  EXPECT_FALSE(channels_.IsOpen(kIn));
}

TEST_F(ChannelTableTest, ChannelIsFreeAgainAfterClose) {
  const std::string path = dir_.Write("in.txt", "A\r\nB\r\n");
  channels_.Open(kIn, path, ChannelMode::kInput);
  EXPECT_EQ(Read(channels_, kIn), "A");
  EXPECT_EQ(ErrorNumberOf([&] { channels_.Open(kIn, path, ChannelMode::kInput); }), 55);
  channels_.Close(kIn);
  channels_.Open(kIn, path, ChannelMode::kInput);
  EXPECT_EQ(Read(channels_, kIn), "A");  // a reopened file starts again from its first line
}

TEST_F(ChannelTableTest, MisusedChannelsFailWithNumbers) {
  const std::string in = dir_.Write("in.txt", "A\r\n");
  EXPECT_EQ(ErrorNumberOf([&] { Read(channels_, kIn); }), 52);
  EXPECT_EQ(ErrorNumberOf([&] { channels_.WriteLine(kOut, "x"); }), 52);
  EXPECT_EQ(ErrorNumberOf([&] { channels_.Open(0, in, ChannelMode::kInput); }), 52);
  channels_.Open(kIn, in, ChannelMode::kInput);
  channels_.Open(kOut, dir_.File("out.txt"), ChannelMode::kOutput);
  EXPECT_EQ(ErrorNumberOf([&] { channels_.WriteLine(kIn, "x"); }), 54);
  EXPECT_EQ(ErrorNumberOf([&] { Read(channels_, kOut); }), 54);
}

struct OpenFailure {
  const char* name;
  std::string path;  // relative to the test directory unless absolute
  ChannelMode mode;
  int error;
};

TEST_F(ChannelTableTest, FailedOpensGiveTheirNumberAndLeaveTheChannelClosed) {
  dir_.Write("plain.txt", "x\r\n");
  std::filesystem::create_directory(dir_.File("folder"));
  ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
  const OpenFailure cases[] = {
      {"missing-input", "missing.txt", ChannelMode::kInput, 53},
      {"empty-input-path", "", ChannelMode::kInput, 75},
      {"empty-output-path", "", ChannelMode::kOutput, 75},
      {"input-is-a-directory", "folder", ChannelMode::kInput, 75},
      {"output-is-a-directory", "folder", ChannelMode::kOutput, 75},
      {"input-is-a-fifo-and-does-not-block", "fifo", ChannelMode::kInput, 75},
      {"output-is-a-fifo-without-reader", "fifo", ChannelMode::kOutput, 75},
      {"input-is-a-device", "/dev/null", ChannelMode::kInput, 75},
      {"input-under-missing-folder", "nowhere/in.txt", ChannelMode::kInput, 53},
      {"output-under-missing-folder", "nowhere/out.txt", ChannelMode::kOutput, 76},
      {"output-under-a-file", "plain.txt/out.txt", ChannelMode::kOutput, 76},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.path.empty() || c.path[0] == '/' ? c.path : dir_.File(c.path);
    EXPECT_EQ(ErrorNumberOf([&] { channels_.Open(kOut, path, c.mode); }), c.error);
    EXPECT_FALSE(channels_.IsOpen(kOut));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("nowhere")));
}

TEST_F(ChannelTableTest, UnreadableAndUnwritableFilesArePermissionDenied) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string locked = dir_.Write("locked.txt", "x\r\n");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(ErrorNumberOf([&] { channels_.Open(kIn, locked, ChannelMode::kInput); }), 70);
  EXPECT_EQ(ErrorNumberOf([&] { channels_.Open(kOut, locked, ChannelMode::kOutput); }), 70);
}

TEST_F(ChannelTableTest, OutputThatIsTheOpenInputFailsAndLeavesItUntouched) {
  const std::string content = "L1\r\nL2\r\n";
  const std::string input = dir_.Write("in.txt", content);
  std::filesystem::create_directory(dir_.File("sub"));
  std::filesystem::create_symlink(input, dir_.File("link.txt"));
  std::filesystem::create_hard_link(input, dir_.File("hard.txt"));
  const std::string dir = dir_.path().string();
  std::filesystem::current_path(dir_.path());
  channels_.Open(kIn, input, ChannelMode::kInput);

  const std::pair<const char*, std::string> spellings[] = {
      {"same-string", input},
      {"relative", "in.txt"},
      {"dot-slash", "./in.txt"},
      {"dir-dot-dot", dir + "/sub/../in.txt"},
      {"symbolic-link", dir + "/link.txt"},
      {"hard-link", dir + "/hard.txt"},
  };
  for (const auto& entry : spellings) {
    const std::string& spelling = entry.second;
    SCOPED_TRACE(entry.first);
    EXPECT_EQ(ErrorNumberOf([&] { channels_.Open(kOut, spelling, ChannelMode::kOutput); }), 55);
    EXPECT_FALSE(channels_.IsOpen(kOut));
    EXPECT_EQ(ReadBytes(input), content);
  }
  EXPECT_EQ(Read(channels_, kIn), "L1");  // the input goes on where it was
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}

TEST_F(ChannelTableTest, FullDiskIsReportedAndNeverLooksLikeSuccess) {
  channels_.Open(kOut, "/dev/full", ChannelMode::kOutput);
  channels_.WriteLine(kOut, "buffered, so the failure shows when it is written out");
  EXPECT_EQ(ErrorNumberOf([&] { channels_.Close(kOut); }), 61);
  EXPECT_FALSE(channels_.IsOpen(kOut));
}

TEST_F(ChannelTableTest, FirstWriteFailureIsKept) {
  ChannelTable tiny(files_, 4);
  tiny.Open(kOut, "/dev/full", ChannelMode::kOutput);
  EXPECT_EQ(ErrorNumberOf([&] { tiny.WriteLine(kOut, "longer than four bytes"); }), 61);
  EXPECT_EQ(ErrorNumberOf([&] { tiny.WriteLine(kOut, ""); }), 61);
  EXPECT_EQ(ErrorNumberOf([&] { tiny.Close(kOut); }), 61);
  EXPECT_FALSE(tiny.IsOpen(kOut));
}

TEST(NumberedErrorTest, MessageHoldsNumberTextPathAndReason) {
  const NumberedError error(ErrorNumber::kFileNotFound, "/data/in.txt",
                            "No such file or directory");
  EXPECT_STREQ(error.what(), "error 53: file not found: /data/in.txt: No such file or directory");
  EXPECT_EQ(NumberedError(ErrorNumber::kInputPastEnd).what(),
            std::string("error 62: input past end of file"));
}

}  // namespace
}  // namespace kelvane
