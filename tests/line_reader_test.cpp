#include "textfile/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/kernel_choice.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/test_support.h"
#include "textfile/posix_file_system.h"
#include "textfile/text_channel.h"

namespace kelvane {

// Test names and failures show a search by its name.
void PrintTo(const LineEndSearch& search, std::ostream* out) { *out << search.name; }
void PrintTo(const LineEndMarking& marking, std::ostream* out) { *out << marking.name; }

namespace {

using testing::BlocksOf;
using testing::ErrorNumberOf;
using testing::FailingFileSystem;
using testing::TempDir;

constexpr int kIn = 1;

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

// The same kind of bytes, read with LF ending lines too.
const ReadCase kLfReadCases[] = {
    {"lf-lines", "A\nB\n", {"A", "B"}},
    {"crlf-is-one-end", "A\r\nB", {"A", "B"}},
    {"cr-lf-and-crlf-mixed", "A\rB\nC\r\nD\n", {"A", "B", "C", "D"}},
    {"lf-after-crlf-is-an-empty-line", "A\r\n\nB", {"A", "", "B"}},
    {"lf-cr-is-two-ends", "A\n\rB", {"A", "", "B"}},
    {"lone-lf", "\n", {""}},
    {"lf-lf", "\n\n", {"", ""}},
    {"last-line-unterminated", "L1\nL2", {"L1", "L2"}},
    {"bytes-near-cr-and-lf-are-data",
     "\x0b\x0c\x8a\x8d\x09\x0e\nx",
     {"\x0b\x0c\x8a\x8d\x09\x0e", "x"}},
    {"line-longer-than-any-buffer",
     std::string(300, 'x') + "\n" + std::string(70, 'y') + "\r\n",
     {std::string(300, 'x'), std::string(70, 'y')}},
};

// Each case with blocks of every size, read ahead (as a regular file is) and in turn (as a pipe
// is).
class LineReaderTest : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {
 protected:
  void SetUp() override { files_.read_ahead = std::get<1>(GetParam()); }
  std::size_t Block() const { return std::get<0>(GetParam()); }

  // Reads every line of `bytes` through a channel whose buffer holds Block() bytes.
  std::vector<std::string> ReadAll(const std::string& bytes, LineEnds ends = LineEnds::kCr) {
    ChannelOptions options = BlocksOf(Block());
    options.line_ends = ends;
    ChannelTable channels(files_, options);
    channels.Open(kIn, dir_.Write("in.txt", bytes), ChannelMode::kInput);
    std::vector<std::string> lines;
    while (!channels.AtEnd(kIn)) lines.push_back(Read(channels, kIn));
    EXPECT_EQ(ErrorNumberOf([&] { Read(channels, kIn); }), 62);
    EXPECT_TRUE(channels.AtEnd(kIn));
    return lines;
  }

  FailingFileSystem files_;
  TempDir dir_;
};

TEST_P(LineReaderTest, SplitsLinesAtCrAndCrLfOnly) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.bytes), c.lines);
  }
}

TEST_P(LineReaderTest, SplitsLinesAtLfTooWhenAsked) {
  for (const ReadCase& c : kLfReadCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.bytes, LineEnds::kCrOrLf), c.lines);
  }
}

TEST_P(LineReaderTest, EmptyFileFailsWithInputPastEnd) {
  ChannelTable channels(files_, BlocksOf(Block()));
  channels.Open(kIn, dir_.Write("empty.txt", ""), ChannelMode::kInput);
  EXPECT_TRUE(channels.AtEnd(kIn));
  EXPECT_EQ(ErrorNumberOf([&] { Read(channels, kIn); }), 62);
}

// Blocks of a few bytes put lines and CR LF pairs across blocks; each line handed out stays valid
// until the next one, even when the blocks it came from went back to be refilled.
TEST_P(LineReaderTest, LastLineStaysValidUntilTheNextOne) {
  const std::string bytes = "first line\r\nsecond\rthird one here\r\n";
  ChannelTable channels(files_, BlocksOf(Block()));
  channels.Open(kIn, dir_.Write("in.txt", bytes), ChannelMode::kInput);
  LineReader& reader = channels.Get(kIn).Reader();
  const std::string_view first = reader.ReadLine();
  EXPECT_FALSE(reader.AtEnd());  // may move on to the next block
  EXPECT_EQ(first, "first line");
  EXPECT_EQ(reader.LastLine(), "first line");
  LineBuffer kept;
  reader.MoveLastLine(kept);
  EXPECT_EQ(reader.ReadLine(), "second");
  EXPECT_EQ(kept.view(), "first line");
  EXPECT_EQ(reader.ReadLine(), "third one here");
  reader.MoveLastLine(kept);
  reader.MoveLastLine(kept);  // a second move of the same line changes nothing
  EXPECT_EQ(kept.view(), "third one here");
  EXPECT_TRUE(reader.AtEnd());
}

// A line longer than the reader is asked to look at, and than a block, comes back as a start, and
// the next ReadLine hands it out whole, positions as if it had been read in one go.
TEST_P(LineReaderTest, LineStartStopsEarlyAndTheLineStaysWhole) {
  const std::string long_line(std::max<std::size_t>(100, 3 * Block()), 'L');
  ChannelTable channels(files_, BlocksOf(Block()));
  channels.Open(kIn, dir_.Write("in.txt", long_line + "\r\nshort\r\nend"), ChannelMode::kInput);
  LineReader& reader = channels.Get(kIn).Reader();
  const LineReader::LineStart start = reader.ReadLineStart(10);
  EXPECT_FALSE(start.whole);
  EXPECT_GE(start.bytes.size(), 10u);
  EXPECT_EQ(start.bytes, long_line.substr(0, start.bytes.size()));
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.NextLinePosition(), (LinePosition{1, 0}));
  EXPECT_EQ(reader.ReadLine(), long_line);
  EXPECT_EQ(reader.LastLinePosition(), (LinePosition{1, 0}));
  // A line within the limit is read as ReadLine reads it, from a block or gathered.
  const LineReader::LineStart next = reader.ReadLineStart(10);
  EXPECT_TRUE(next.whole);
  EXPECT_EQ(next.bytes, "short");
  EXPECT_EQ(reader.LastLinePosition(), (LinePosition{2, long_line.size() + 2}));
  EXPECT_EQ(reader.ReadLineStart(10).bytes, "end");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(ErrorNumberOf([&] { reader.ReadLineStart(10); }), 62);
}

TEST_P(LineReaderTest, PositionsCountLinesAndBytes) {
  ChannelTable channels(files_, BlocksOf(Block()));
  channels.Open(kIn, dir_.Write("in.txt", "ab\r\ncd\re\r\n\r\n"), ChannelMode::kInput);
  LineReader& reader = channels.Get(kIn).Reader();
  EXPECT_EQ(reader.LastLinePosition(), (LinePosition{0, 0}));
  EXPECT_EQ(reader.NextLinePosition(), (LinePosition{1, 0}));
  const LinePosition expected[] = {{1, 0}, {2, 4}, {3, 7}, {4, 10}};
  for (const LinePosition& position : expected) {
    reader.ReadLine();
    EXPECT_EQ(reader.LastLinePosition(), position);
  }
  EXPECT_EQ(reader.NextLinePosition(), (LinePosition{5, 12}));
  EXPECT_EQ(reader.BytesRead(), 12u);
}

TEST_P(LineReaderTest, PositionsCountLfEndsWhenLfEndsLines) {
  ChannelOptions options = BlocksOf(Block());
  options.line_ends = LineEnds::kCrOrLf;
  ChannelTable channels(files_, options);
  channels.Open(kIn, dir_.Write("in.txt", "ab\ncd\r\n\ne\r"), ChannelMode::kInput);
  LineReader& reader = channels.Get(kIn).Reader();
  const LinePosition expected[] = {{1, 0}, {2, 3}, {3, 7}, {4, 8}};
  for (const LinePosition& position : expected) {
    reader.ReadLine();
    EXPECT_EQ(reader.LastLinePosition(), position);
  }
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.BytesRead(), 10u);
}

// A line is checked when it and its terminator lie in one block, inside the part of the block
// that the check vouched for (when it vouched for any); never a line that runs across blocks or
// ends with the file.
TEST_P(LineReaderTest, LinesInsideTheVouchedPartOfTheirBlockAreChecked) {
  // This check vouches for every byte of a block but its last.
  const BlockCheck all_but_last = [](const char*, std::size_t size) {
    return std::pair<std::size_t, std::size_t>(0, size == 0 ? 0 : size - 1);
  };
  const std::string bytes = "ab\r\ncd\re\r\n\r\nfgh\r\n\rij";
  const std::size_t block = Block();
  for (const BlockCheck check : {BlockCheck{nullptr}, all_but_last}) {
    LineReader reader(files_.OpenForReading(dir_.Write("in.txt", bytes)), "in.txt", block,
                      UINT64_MAX, LineEnds::kCr, check);
    while (!reader.AtEnd()) {
      const std::string_view line = reader.ReadLine();
      const std::uint64_t start = reader.LastLinePosition().offset;
      const std::uint64_t end = start + line.size();  // where its terminator is, if any
      const std::uint64_t block_start = start / block * block;
      const std::uint64_t block_end = std::min<std::uint64_t>(block_start + block, bytes.size());
      const bool expected = check != nullptr && block_end - 1 > block_start && end < bytes.size() &&
                            end <= block_end - 1;
      EXPECT_EQ(reader.LastLineChecked(), expected) << "the line at " << start;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BlockSizes, LineReaderTest,
    ::testing::Combine(::testing::Values<std::size_t>(1, 2, 3, 7, LineReader::kDefaultBlockSize),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::to_string(std::get<0>(info.param)) +
             (std::get<1>(info.param) ? "Ahead" : "InTurn");
    });

// Reads every line of `bytes`, taking the lines that lie whole in a block with ReadLineInBlock
// and the others with ReadLine: the lines are those ReadLine alone reads.
TEST_P(LineReaderTest, LinesInBlockAreTheLinesReadOneByOne) {
  const std::string long_line(200, 'x');
  const std::string cases[] = {
      "A\r\nB\r\nC",
      "A\rB\r\n\r\rC\r\n",
      "A\nB\r\nC\n\rD",
      "\r\n\r\n\r\n\r",
      long_line + "\r\n" + long_line + "\r" + long_line,
      "12345678\r\n12345678\r\n12345678\r\n12345678\r\n12345678\r\n12345678",
  };
  for (const LineEnds ends : {LineEnds::kCr, LineEnds::kCrOrLf}) {
    for (const std::string& bytes : cases) {
      SCOPED_TRACE(::testing::PrintToString(bytes));
      const std::string path = dir_.Write("in.txt", bytes);
      std::vector<std::string> one_by_one;
      {
        LineReader reader(files_.OpenForReading(path), path, Block(), UINT64_MAX, ends);
        while (!reader.AtEnd()) one_by_one.push_back(std::string(reader.ReadLine()));
      }
      LineReader reader(files_.OpenForReading(path), path, Block(), UINT64_MAX, ends);
      std::vector<std::string> in_rows;
      std::vector<LinePosition> positions;
      std::string_view line;
      while (!reader.AtEnd()) {
        in_rows.push_back(std::string(reader.ReadLine()));
        positions.push_back(reader.LastLinePosition());
        while (reader.ReadLineInBlock(line)) {
          EXPECT_EQ(reader.LastLine(), line);
          in_rows.push_back(std::string(line));
          positions.push_back(reader.LastLinePosition());
        }
      }
      EXPECT_EQ(in_rows, one_by_one);
      EXPECT_FALSE(reader.ReadLineInBlock(line));
      std::uint64_t offset = 0;
      for (std::size_t i = 0; i < positions.size(); ++i) {
        EXPECT_EQ(positions[i].number, i + 1);
        EXPECT_EQ(positions[i].offset, offset);
        offset += in_rows[i].size() + 1;
        if (offset < bytes.size() && bytes[offset - 1] == '\r' && bytes[offset] == '\n') ++offset;
      }
    }
  }
}

// `size` bytes drawn from `alphabet` by a generator of its own, which `seed` carries on.
std::string RandomBytes(std::size_t size, std::string_view alphabet, std::uint64_t& seed) {
  std::string bytes(size, 'x');
  for (char& byte : bytes) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    byte = alphabet[(seed >> 33) % alphabet.size()];
  }
  return bytes;
}

// Each marking of line ends on its own, not only the one this processor picks.
class LineEndMarkingTest : public ::testing::TestWithParam<LineEndMarking> {
 protected:
  void SetUp() override {
    if (!ProcessorHas(GetParam().level)) {
      GTEST_SKIP() << "this processor does not run the " << GetParam().name << " marking";
    }
  }
};

// Stretches of every length up to a few words, with CR, LF and bytes near them at every place:
// the bits are set exactly at the line ends, clear past the end, and no word beyond is written.
TEST_P(LineEndMarkingTest, MarksEveryLineEndAndNothingElse) {
  const auto mark = GetParam().mark;
  std::uint64_t seed = 1;
  for (std::size_t size = 0; size <= 300; ++size) {
    const std::string bytes = RandomBytes(size, "\r\n\x0d\x8d\x8a\x0c\x0bxy", seed);
    for (const bool lf_too : {false, true}) {
      const std::size_t words = (size + 63) / 64;
      std::vector<std::uint64_t> bits(words + 1, 0x5a5a5a5a5a5a5a5aULL);
      mark(bytes.data(), size, lf_too, bits.data());
      for (std::size_t i = 0; i < words * 64; ++i) {
        const bool expected = i < size && (bytes[i] == '\r' || (lf_too && bytes[i] == '\n'));
        ASSERT_EQ((bits[i / 64] >> (i % 64)) & 1, expected ? 1U : 0U)
            << size << " " << i << " " << lf_too;
      }
      EXPECT_EQ(bits[words], 0x5a5a5a5a5a5a5a5aULL) << size;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Markings, LineEndMarkingTest,
                         ::testing::ValuesIn(LineEndMarkings().begin(), LineEndMarkings().end()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChosenLineEndMarkingTest, FollowsTheForcedLevel) {
  testing::ExpectChosenUnderTheRequest(LineEndMarkings(), ChosenLineEndMarking());
}

// The listed ends are the marked bytes in order, without the LF of a CR LF pair when LF ends
// lines too, also where the pair falls across two words.
TEST(ListLineEndsTest, ListsEachLineEndOnce) {
  std::uint64_t seed = 7;
  for (std::size_t size = 0; size <= 300; ++size) {
    const std::string bytes = RandomBytes(size, "\r\n\r\nxy", seed);
    for (const bool lf_too : {false, true}) {
      std::vector<std::uint64_t> bits((size + 63) / 64, 0);
      std::vector<std::uint32_t> expected;
      for (std::size_t i = 0; i < size; ++i) {
        const bool cr = bytes[i] == '\r';
        const bool lf = lf_too && bytes[i] == '\n';
        if (cr || lf) bits[i / 64] |= std::uint64_t{1} << (i % 64);
        if (cr || (lf && (i == 0 || bytes[i - 1] != '\r'))) {
          expected.push_back(static_cast<std::uint32_t>(i));
        }
      }
      std::vector<std::uint32_t> ends(size);
      ends.resize(ListLineEnds(bits.data(), bytes.data(), size, lf_too, ends.data()));
      ASSERT_EQ(ends, expected) << ::testing::PrintToString(bytes) << " " << lf_too;
    }
  }
}

// Each search for CR or LF on its own, not only the one this processor picks.
class FindCrOrLfTest : public ::testing::TestWithParam<LineEndSearch> {
 protected:
  void SetUp() override {
    if (!ProcessorHas(GetParam().level)) {
      GTEST_SKIP() << "this processor does not run the " << GetParam().name << " search";
    }
  }
};

// Every place of a CR or an LF in a stretch of every length up to a few vectors, and stretches
// without either: the search finds the first, whatever vector and whatever part of one it lies in.
TEST_P(FindCrOrLfTest, FindsTheFirstCrOrLfAtEveryPlace) {
  const auto find = GetParam().find;
  for (std::size_t size = 0; size <= 140; ++size) {
    std::string bytes(size, 'x');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = "\x0b\x0c\x8a\x8dx"[i % 5];
    EXPECT_EQ(find(bytes.data(), size), nullptr) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char end : {'\r', '\n'}) {
        std::string with = bytes;
        with[at] = end;
        if (at + 1 < size) with[size - 1] = end == '\r' ? '\n' : '\r';
        ASSERT_EQ(find(with.data(), size), with.data() + at) << size << " " << at;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Searches, FindCrOrLfTest,
                         ::testing::ValuesIn(CrOrLfSearches().begin(), CrOrLfSearches().end()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChosenCrOrLfSearchTest, FollowsTheForcedLevel) {
  testing::ExpectChosenUnderTheRequest(CrOrLfSearches(), ChosenCrOrLfSearch());
}

// Each failure both for a file read ahead, as a regular file is, and for one read in turn, as a
// pipe is.
class LineReaderFaultTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { files_.read_ahead = GetParam(); }
  // Each file is larger than the blocks it is read in, as a file read ahead must be.
  void TearDown() override {
    if (GetParam()) {
      EXPECT_NE(files_.reads_ahead.load(), 0U) << "the file was not read ahead";
    }
  }

  FailingFileSystem files_;
  TempDir dir_;
};

// A CR at the very end of a block ends its line, whatever the next read brings.
TEST_P(LineReaderFaultTest, ReadFailureRightAfterACrKeepsTheFinishedLine) {
  constexpr std::size_t kBlock = 1024;
  const std::string line(kBlock - 1, 'x');
  files_.read_limit = kBlock;
  ChannelTable channels(files_, BlocksOf(kBlock));
  channels.Open(kIn, dir_.Write("in.txt", line + "\r\n" + std::string(8 * kBlock, 'n') + "\r\n"),
                ChannelMode::kInput);
  EXPECT_EQ(Read(channels, kIn), line);
  EXPECT_EQ(ErrorNumberOf([&] { Read(channels, kIn); }), 57);
  EXPECT_EQ(ErrorNumberOf([&] { channels.AtEnd(kIn); }), 57);
}

TEST_P(LineReaderFaultTest, ReadFailureInsideALineNeverHandsOutThePiece) {
  files_.read_limit = 6;
  ChannelTable channels(files_, BlocksOf(1));
  channels.Open(kIn, dir_.Write("in.txt", "AB\r\nCDEFGH\r\n"), ChannelMode::kInput);
  EXPECT_EQ(Read(channels, kIn), "AB");
  EXPECT_EQ(ErrorNumberOf([&] { Read(channels, kIn); }), 57);
  EXPECT_EQ(channels.Get(kIn).Reader().LastLine(), "AB");
}

// A file that is shorter than it was when it was opened has lost its end: the piece before the
// end is no line.
TEST_P(LineReaderFaultTest, FileThatShrankFailsAndItsCutLineIsNotHandedOut) {
  files_.extra_size = 100;
  ChannelTable channels(files_, BlocksOf(8));
  channels.Open(kIn, dir_.Write("in.txt", "2025-01-01\r\n2025-02-"), ChannelMode::kInput);
  EXPECT_EQ(Read(channels, kIn), "2025-01-01");
  try {
    Read(channels, kIn);
    ADD_FAILURE() << "the cut line was handed out";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.code(), 57);
    EXPECT_EQ(error.reason(), "the file shrank");
  }
}

TEST_P(LineReaderFaultTest, LineLongerThanTheLimitFailsWithWhereItStarts) {
  ChannelOptions options = BlocksOf(4);
  options.longest_line = 10;
  ChannelTable channels(files_, options);
  const std::string ten(10, 'a');
  channels.Open(kIn, dir_.Write("in.txt", ten + "\r\n" + ten + "b\r\nc\r\n"), ChannelMode::kInput);
  EXPECT_EQ(Read(channels, kIn), ten);
  try {
    Read(channels, kIn);
    ADD_FAILURE() << "an eleven-byte line passed a limit of ten";
  } catch (const NumberedError& error) {
    EXPECT_EQ(error.code(), 7);
    EXPECT_NE(error.reason().find("line 2, starting at byte 12"), std::string::npos)
        << error.reason();
  }
  EXPECT_EQ(channels.Get(kIn).Reader().LastLine(), ten);
}

TEST_P(LineReaderFaultTest, CancelIsHeardWhileALongLineIsGathered) {
  ChannelTable channels(files_, BlocksOf(4));
  channels.Open(kIn, dir_.Write("in.txt", "short\r\n" + std::string(100, 'x')),
                ChannelMode::kInput);
  LineReader& reader = channels.Get(kIn).Reader();
  EXPECT_EQ(reader.ReadLine(), "short");
  CancelToken cancel;
  cancel.Request();
  reader.WatchCancel(&cancel);
  EXPECT_THROW(reader.ReadLine(), Cancelled);
  EXPECT_EQ(reader.LastLine(), "short");
  EXPECT_EQ(reader.NextLinePosition(), (LinePosition{2, 7}));  // where the interrupted line begins
  reader.WatchCancel(nullptr);
  EXPECT_EQ(reader.ReadLine(), std::string(100, 'x'));  // gathered on from where it stopped
  EXPECT_EQ(reader.LastLinePosition(), (LinePosition{2, 7}));
}

// A file that grew since it was opened is read to its new end.
TEST_P(LineReaderFaultTest, FileThatGrewIsReadToItsNewEnd) {
  files_.grown_size = 12;
  ChannelTable channels(files_, BlocksOf(2));
  channels.Open(kIn, dir_.Write("in.txt", "first line\r\nsecond\r\nthird\r\n"),
                ChannelMode::kInput);
  std::vector<std::string> lines;
  while (!channels.AtEnd(kIn)) lines.push_back(Read(channels, kIn));
  EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second", "third"}));
}

INSTANTIATE_TEST_SUITE_P(Reading, LineReaderFaultTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ahead" : "InTurn"; });

// The sizes of /proc and /sys files say nothing of their contents: such a file is read to its end
// without being taken for one that shrank.
TEST(LineReaderMadeUpSizeTest, MadeUpFileSizesAreNotTakenForShrinking) {
  const std::string path = "/sys/devices/system/cpu/online";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " does not exist here";
  PosixFileSystem files;
  ChannelTable channels(files);
  channels.Open(kIn, path, ChannelMode::kInput);
  EXPECT_EQ(ErrorNumberOf([&] {
              while (!channels.AtEnd(kIn)) Read(channels, kIn);
            }),
            0);
}

}  // namespace
}  // namespace kelvane
