#include "textfile/text_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/failing_file_system.h"
#include "tests/support/test_support.h"
#include "textfile/posix_file_system.h"

namespace kelvane {
namespace {

using testing::BlocksOf;
using testing::ErrorNumberOf;
using testing::ReadBytes;
using testing::TempDir;

constexpr int kIn = 1;
constexpr int kOut = 2;

std::string Read(ChannelTable& channels, int channel) {
  return std::string(channels.ReadLine(channel));
}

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

// Which bytes end an input's lines and what ends an output's are settled when a channel opens:
// a channel open already goes on as it began.
TEST_F(ChannelTableTest, LineEndsAndNewlineHoldForTheChannelsOpenedAfter) {
  const std::string in = dir_.Write("in.txt", "A\nB\r\nC");
  const std::string out = dir_.File("out.txt");
  channels_.Open(kIn, in, ChannelMode::kInput);
  channels_.SetLineEnds(LineEnds::kCrOrLf);
  channels_.SetNewline(Newline::kLf);
  EXPECT_EQ(Read(channels_, kIn), "A\nB");
  channels_.Close(kIn);
  channels_.Open(kIn, in, ChannelMode::kInput);
  channels_.Open(kOut, out, ChannelMode::kOutput);
  while (!channels_.AtEnd(kIn)) channels_.WriteLine(kOut, Read(channels_, kIn));
  channels_.Close(kOut);
  EXPECT_EQ(ReadBytes(out), "A\nB\nC\n");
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
    try {
      channels_.Open(kOut, spelling, ChannelMode::kOutput);
      ADD_FAILURE() << "the output was opened";
    } catch (const NumberedError& error) {
      EXPECT_EQ(error.code(), 55);
      // The input is named by its own path only where the output's spelling differs.
      EXPECT_EQ(error.reason(),
                spelling == input ? "it is the input" : "it is the input, open as " + input);
    }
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
  ChannelTable tiny(files_, BlocksOf(4));
  tiny.Open(kOut, "/dev/full", ChannelMode::kOutput);
  // Blocks are written behind the caller, so the failure shows a few blocks later; from then on
  // every write fails, and so does Close.
  int first_failure = 0;
  for (int i = 0; i < 100 && first_failure == 0; ++i) {
    first_failure = ErrorNumberOf([&] { tiny.WriteLine(kOut, "longer than four bytes"); });
  }
  EXPECT_EQ(first_failure, 61);
  EXPECT_EQ(ErrorNumberOf([&] { tiny.WriteLine(kOut, "longer than four bytes"); }), 61);
  EXPECT_EQ(ErrorNumberOf([&] { tiny.Close(kOut); }), 61);
  EXPECT_FALSE(tiny.IsOpen(kOut));
}

// Opening for writing might fail for a reason of its own (a read-only file, a read-only mount):
// the clash with the open input is what the user needs to hear of.
TEST_F(ChannelTableTest, OutputThatIsTheInputIsRefusedBeforeItIsOpenedForWriting) {
  testing::FailingFileSystem refusing;
  refusing.refuse_writing = true;
  ChannelTable channels(refusing);
  const std::string input = dir_.Write("in.txt", "L1\r\n");
  channels.Open(kIn, input, ChannelMode::kInput);
  EXPECT_EQ(ErrorNumberOf([&] { channels.Open(kOut, input, ChannelMode::kOutput); }), 55);
  EXPECT_EQ(ErrorNumberOf([&] { channels.Open(kOut, dir_.File("new.txt"), ChannelMode::kOutput); }),
            70);
}

// A file no channel holds open but that no output may be (another input of a batch, a mask
// file): an output that is it, under its own name, through a link, or opened where a link was
// swapped in after the name was looked at, is refused and leaves it untouched.
TEST_F(ChannelTableTest, AGuardedFileIsNeverAnOutput) {
  // Looks at every name as naming nothing yet, as before a link was swapped in.
  struct LookingTooEarly final : FileSystem {
    std::optional<FileId> Identify(const std::string&) override { return std::nullopt; }
    std::unique_ptr<File> OpenForReading(const std::string& path) override {
      return real.OpenForReading(path);
    }
    std::unique_ptr<File> OpenForWriting(const std::string& path) override {
      return real.OpenForWriting(path);
    }
    PosixFileSystem real;
  };
  const std::string kept = dir_.Write("keep.kmask", "kelvane-mask=1\r\nmask=X\r\n");
  std::filesystem::create_symlink(kept, dir_.File("link.txt"));
  PosixFileSystem real;
  LookingTooEarly early;
  for (FileSystem* files : std::initializer_list<FileSystem*>{&real, &early}) {
    for (const std::string& output : {kept, dir_.File("link.txt")}) {
      ChannelOptions options;
      options.guarded.emplace_back(*real.Identify(kept), "the mask file keep.kmask");
      ChannelTable channels(*files, options);
      try {
        channels.Open(kOut, output, ChannelMode::kOutput);
        ADD_FAILURE() << "the output was opened";
      } catch (const NumberedError& error) {
        EXPECT_EQ(error.code(), 55);
        EXPECT_EQ(error.reason(), "it is the mask file keep.kmask");
      }
      EXPECT_FALSE(channels.IsOpen(kOut));
      EXPECT_EQ(ReadBytes(kept), "kelvane-mask=1\r\nmask=X\r\n");
    }
  }
}

TEST_F(ChannelTableTest, AttachedOutputIsWrittenFromWhereItStands) {
  const std::string path = dir_.Write("log.txt", "kept\r\n");
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  channels_.Attach(kOut, PosixFileSystem::Adopt(fd, "log"), "log", ChannelMode::kOutput);
  channels_.WriteLine(kOut, "added");
  channels_.Close(kOut);
  EXPECT_EQ(ReadBytes(path), "kept\r\nadded\r\n");
}

TEST(NumberedErrorTest, MessageHoldsNumberTextPathAndReason) {
  const NumberedError error(ErrorNumber::kFileNotFound, "/data/in.txt",
                            "No such file or directory");
  EXPECT_STREQ(error.what(), "error 53: file not found: /data/in.txt: No such file or directory");
  EXPECT_EQ(NumberedError(ErrorNumber::kInputPastEnd).what(),
            std::string("error 62: input past end of file"));
}

// A file name is outside input: shown raw, an escape sequence in it would act on the terminal.
TEST(NumberedErrorTest, ControlCharactersInPathsAreEscaped) {
  const struct {
    const char* name;
    std::string path;
    std::string shown;
  } cases[] = {
      {"plain-ascii", "in.txt", "in.txt"},
      {"utf-8-stays", "M\xc3\xbcller \xe6\x97\xa5.txt", "M\xc3\xbcller \xe6\x97\xa5.txt"},
      {"escape-sequence", "\x1b]0;owned\x07.txt", "\\x1b]0;owned\\x07.txt"},
      {"newline-and-tab", "a\nb\tc", "a\\x0ab\\x09c"},
      {"delete", "a\x7f", "a\\x7f"},
      {"c1-control-as-utf-8", "a\xc2\x9b", "a\\xc2\\x9b"},
      {"raw-c1-byte", "a\x9b[2J", "a\\x9b[2J"},
      {"cut-sequence", "a\xe6\x97", "a\\xe6\\x97"},
      {"overlong", "\xc0\xaf", "\\xc0\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      // Names that would reorder the line they stand in, or break it.
      {"right-to-left-override",
       "gpj.\xe2\x80\xae"
       "exe",
       "gpj.\\xe2\\x80\\xaeexe"},
      {"embedding-and-pop", "\xe2\x80\xaax\xe2\x80\xac", "\\xe2\\x80\\xaax\\xe2\\x80\\xac"},
      {"isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},
      {"marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
      {"line-separator",
       "a\xe2\x80\xa8"
       "b",
       "a\\xe2\\x80\\xa8b"},
      {"neighbours-stay", "\xe2\x80\xa7\xe2\x81\xa5\xe2\x80\xaf",
       "\xe2\x80\xa7\xe2\x81\xa5\xe2\x80\xaf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EscapeControls(c.path), c.shown);
    EXPECT_EQ(NumberedError(ErrorNumber::kFileNotFound, c.path).what(),
              "error 53: file not found: " + c.shown);
    // A reason may hold a name too ("it is open as NAME").
    EXPECT_EQ(NumberedError(ErrorNumber::kFileAlreadyOpen, {}, c.path).what(),
              "error 55: file already open: " + c.shown);
  }
}

}  // namespace
}  // namespace kelvane
