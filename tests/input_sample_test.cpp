/*
 * Checks how a bounded piece of an input file is read as lines, and what is built on it: a preview
 * of the next conversion run and hints taken from a file's first bytes. A sample starts at a given
 * line number and byte offset, splits as a run would, and records whether its last line was cut
 * and whether the file goes on. The preview tests pass the input's current line and a sample of
 * what follows to MakePreview, then do the real run and compare bytes. The preview must come
 * first, because the run moves the input while sampling leaves it in place.
 */
#include "engine/input_sample.h"
#include "engine/line_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/column_mask.h"
#include "engine/encoding.h"
#include "engine/input_facts.h"
#include "tests/support/test_support.h"
#include "textfile/posix_file_system.h"

namespace kelvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;

// Copies out every line, a cut last one included, so that a whole sample compares with a literal
// vector.
std::vector<std::string> Lines(const InputSample& sample) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < sample.size(); ++i) lines.emplace_back(sample.line(i));
  return lines;
}

// A file as long as `size` says, of lines "0123456789" ending in CR LF, that counts the bytes
// read from it: a 10 GiB input without 10 GiB on the disk.
class EndlessFileSystem final : public FileSystem {
 public:
  std::uint64_t size = std::uint64_t{10} << 30;
  std::uint64_t bytes_read = 0;

  // The same fixed identity that Endless::Id gives, so a lookup by path and an open file agree.
  std::optional<FileId> Identify(const std::string&) override { return FileId{7, 7}; }
  std::unique_ptr<File> OpenForReading(const std::string&) override {
    return std::make_unique<Endless>(*this);
  }
  std::unique_ptr<File> OpenForWriting(const std::string&) override { return nullptr; }

 private:
  class Endless final : public File {
   public:
    // Keeps a reference for the size and the byte count, so the file system must outlive the files
    // it opens.
    explicit Endless(EndlessFileSystem& files) : files_(files) {}
    FileId Id() const override { return {7, 7}; }
    std::optional<std::uint64_t> Size() const override { return files_.size; }
    std::size_t Read(std::span<char> buffer) override {
      static constexpr std::string_view kLine = "0123456789\r\n";
      // Taking the minimum in 64 bits before narrowing keeps the count within the buffer, and
      // makes a read at the end return 0, the end of the file.
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), files_.size - position_));
      // Each byte depends on its position alone, so reads of any size give the same content: four
      // bytes read at position 10 are CR, LF, '0', '1'.
      for (std::size_t i = 0; i < n; ++i) buffer[i] = kLine[(position_ + i) % kLine.size()];
      position_ += n;
      files_.bytes_read += n;
      return n;
    }
    std::size_t Write(std::string_view) override { return 0; }
    void Truncate(std::uint64_t) override {}
    void Close() override {}

   private:
    EndlessFileSystem& files_;
    std::uint64_t position_ = 0;
  };
};

// One file and its limits with the expected lines; last_cut is false where there are no lines at
// all, and more tells that the file goes on past the sample.
struct SampleCase {
  const char* name;
  std::string file;
  SampleOptions options;
  std::vector<std::string> lines;
  bool last_cut;
  bool more;
};

// Up to three lines or eight bytes, whichever ends first. In "abc\r\ndefghij" the eight bytes stop
// after "def", so that line is cut; in "abcdefg\rhij" they stop right after the CR, so the line is
// whole although the file goes on.
TEST(InputSampleTest, SplitsAsARunAndMarksWhatTheLimitsCut) {
  const SampleOptions small{3, 8, LineEnds::kCr};
  const SampleOptions lf{3, 8, LineEnds::kCrOrLf};
  const SampleCase cases[] = {
      {"whole-file-fits", "ab\r\ncd", small, {"ab", "cd"}, false, false},
      {"empty-file", "", small, {}, false, false},
      {"line-limit-ends-first", "a\rb\rc\rd\r", small, {"a", "b", "c"}, false, true},
      {"byte-limit-cuts-a-line", "abc\r\ndefghij", small, {"abc", "def"}, true, true},
      {"byte-limit-right-after-cr", "abcdefg\rhij", small, {"abcdefg"}, false, true},
      {"byte-limit-right-after-crlf", "abcdef\r\nhij", small, {"abcdef"}, false, true},
      {"file-ends-at-the-byte-limit", "abcdefgh", small, {"abcdefgh"}, false, false},
      {"one-line-longer-than-the-limit", "abcdefghijkl", small, {"abcdefgh"}, true, true},
      {"lone-lf-is-data", "a\nb\rc", small, {"a\nb", "c"}, false, false},
      {"lone-lf-at-the-limit-is-data", "abcdefg\nhi", small, {"abcdefg\n"}, true, true},
      {"lf-ends-lines-when-asked", "a\nb\rc", lf, {"a", "b", "c"}, false, false},
      {"lf-at-the-limit-ends-the-line", "abcdefg\nhi", lf, {"abcdefg"}, false, true},
  };
  TempDir dir;
  PosixFileSystem files;
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const InputSample sample =
        InputSample::Read(files, dir.Write("in.txt", c.file), {1, 0}, c.options);
    EXPECT_EQ(Lines(sample), c.lines);
    // Only the last line may be cut, since a line followed by another has met its line end.
    for (std::size_t i = 0; i + 1 < sample.size(); ++i) EXPECT_FALSE(sample.cut(i));
    // The check for an empty sample comes first: size() - 1 would wrap around at zero.
    EXPECT_EQ(!sample.empty() && sample.cut(sample.size() - 1), c.last_cut);
    EXPECT_EQ(sample.more(), c.more);
  }
}

// The 1,500 short lines come to less than 17 KB, so there the line count is the limit that ends
// the sample; the long lines reach the byte limit first.
TEST(InputSampleTest, DefaultLimitsAreAThousandLinesOrOneMebibyte) {
  TempDir dir;
  PosixFileSystem files;
  std::string short_lines;
  for (int i = 0; i < 1500; ++i) short_lines += "line " + std::to_string(i + 1) + "\r\n";
  InputSample sample = InputSample::Read(files, dir.Write("short.txt", short_lines));
  ASSERT_EQ(sample.size(), 1000U);
  EXPECT_EQ(sample.line(999), "line 1000");
  EXPECT_FALSE(sample.cut(999));
  EXPECT_TRUE(sample.more());

  // 600 lines of 2,000 bytes: the mebibyte ends inside line 525.
  std::string long_lines;
  for (int i = 0; i < 600; ++i) long_lines += std::string(1998, 'a' + i % 26) + "\r\n";
  sample = InputSample::Read(files, dir.Write("long.txt", long_lines));
  ASSERT_EQ(sample.size(), 525U);
  EXPECT_TRUE(sample.cut(524));
  EXPECT_EQ(sample.line(524).size(), (1U << 20) - 524 * 2000);
  EXPECT_EQ(sample.WholeLines(), std::string_view(long_lines).substr(0, 524 * 2000));
}

TEST(InputSampleTest, AHugeFileIsReadOnlyAsFarAsTheLimit) {
  EndlessFileSystem files;
  const InputSample sample = InputSample::Read(files, "huge.txt");
  EXPECT_EQ(sample.size(), 1000U);
  EXPECT_EQ(sample.line(0), "0123456789");
  EXPECT_TRUE(sample.more());
  // The bound leaves room for one byte past the mebibyte; the 1,000 lines themselves take only
  // 12,000 bytes.
  EXPECT_LE(files.bytes_read, (std::uint64_t{1} << 20) + 1);
}

TEST(InputSampleTest, ReadFromALineNumbersAndPlacesLinesInTheFile) {
  TempDir dir;
  PosixFileSystem files;
  const std::string path = dir.Write("in.txt", "L1\r\nL2\r\nL3\rL4");
  const InputSample sample = InputSample::Read(files, path, {2, 4});
  EXPECT_EQ(Lines(sample), (std::vector<std::string>{"L2", "L3", "L4"}));
  EXPECT_EQ(sample.position(0), (LinePosition{2, 4}));
  EXPECT_EQ(sample.position(2), (LinePosition{4, 11}));
  EXPECT_FALSE(sample.more());
}

TEST(InputSampleTest, ReadingASampleNeverMovesTheInputChannel) {
  TempDir dir;
  PosixFileSystem files;
  const std::string path = dir.Write("in.txt", "L1\r\nL2\r\nL3\r\n");
  InputState state(files);
  state.OpenInput(path);
  const LinePosition next = state.NextLinePosition();
  const InputSample first = InputSample::Read(files, path);
  const InputSample following = InputSample::Read(files, path, next);
  EXPECT_EQ(first.size(), 3U);
  EXPECT_EQ(following.line(0), "L2");
  EXPECT_EQ(state.NextLinePosition(), next);
  EXPECT_EQ(state.CurrentLine(), "L1");
  const std::string output = dir.File("out.txt");
  // The mask takes the two characters each line has, so the output equals the input, and a line
  // lost to the sampling would show.
  state.RunConversion(output, Conversion::Mask(ParseMask("XX")));
  EXPECT_EQ(ReadBytes(output), "L1\r\nL2\r\nL3\r\n");
}

// Keeps the lines that begin with 'k'.
class KeepK final : public LineSelector {
 public:
  // An empty line is not kept: starts_with is false for it.
  bool Keep(std::string_view line) const override { return line.starts_with('k'); }
};

// Adds the line end that a run writes by default. It joins the lines without looking at their kept
// flag, so the preview must hold just what is written, with any header row and byte-order mark
// included.
std::string Joined(const Preview& preview) {
  std::string bytes;
  for (const ConvertedLine& line : preview.lines) bytes += line.output + "\r\n";
  return bytes;
}

TEST(InputSampleTest, PreviewIsWhatTheNextRunWrites) {
  const KeepK keep_k;
  RunOptions keeping;
  // RunOptions holds only pointers to the selector and the header row, so both must outlive every
  // run below.
  keeping.select = &keep_k;
  RunOptions form_feeds;
  form_feeds.ignore_form_feed = true;
  // A header row ahead of every run's lines, its header line never written as data.
  const std::string row = "Name,Sum";
  RunOptions header;
  header.header_row = &row;
  header.header_line = 2;
  RunOptions header_kept = keeping;
  header_kept.header_row = &row;
  header_kept.header_line = 1;
  // Split in two because a hex escape takes every hex digit after it: "\x0c" followed by "cdef" in
  // one literal would be a single escape. The second line begins with a form feed, so the mask XX
  // gives "xy" only when form feeds are ignored.
  const std::string listing =
      "kab\x0c"
      "cdef\r\n\x0cxyz12\r\nkq\r\n\r\nk9876543";
  struct Case {
    const char* name;
    std::string input;
    std::string mask;
    RunOptions options;
    Encoding encoding = Encoding::kLatin1;
    LineEnds line_ends = LineEnds::kCr;
  };
  const Case cases[] = {
      {"mask", listing, " XX  X", {}},
      {"selection-leaves-lines-out", listing, "XXX", keeping},
      {"form-feeds-go", listing, "XX", form_feeds},
      {"lf-ends-lines", "ab\ncd\r\n\nef\rgh\n", "XX", {}, Encoding::kLatin1, LineEnds::kCrOrLf},
      {"mark-ahead-of-line-1", "\xEF\xBB\xBFk\xC3\xA9x\r\nky\r\n", "XX", keeping, Encoding::kUtf8},
      {"mark-ahead-of-the-first-kept-line",
       "\xEF\xBB\xBF"
       "ab\r\nk\xC3\xA9\r\nky\r\n",
       "XX", keeping, Encoding::kUtf8},
      {"header-row-first-header-line-left-out", listing, "XX", header},
      {"mark-ahead-of-the-header-row", "\xEF\xBB\xBFk\xC3\xA9x\r\nky\r\nkz\r\n", "XX", header_kept,
       Encoding::kUtf8},
  };
  TempDir dir;
  PosixFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("in.txt", c.input);
    const Conversion conversion = Conversion::Mask(ParseMask(c.mask), {}, c.encoding);
    SampleOptions sample;
    // The sample has to split by the same rule as the input opened below, or the preview and the
    // run would disagree on where lines end.
    sample.line_ends = c.line_ends;
    InputState state(files);
    state.OpenInput(path, InputOptions{c.line_ends});
    for (int run = 0; run < 2; ++run) {
      // Read anew for each run from where the input now stands; before the second run nothing
      // follows the current line.
      const InputSample following =
          InputSample::Read(files, path, state.NextLinePosition(), sample);
      const Preview preview = MakePreview(state.CurrentLine(), state.CurrentLinePosition().number,
                                          following, conversion, c.options);
      // After the first run the input is at its end: the next run writes its last line alone.
      EXPECT_EQ(preview.at_end, run == 1);
      EXPECT_EQ(state.InputAtEnd(), run == 1);
      const std::string output = dir.File("out.txt");
      state.RunConversion(output, conversion, c.options);
      EXPECT_EQ(Joined(preview), ReadBytes(output));
    }
  }
}

// The offsets lie past 32 bits: cut to 32 bits, far + 2 would be 2 and land among the NULs.
TEST(InputSampleTest, ASampleFarIntoAFileReadsFromThere) {
  TempDir dir;
  PosixFileSystem files;
  // A sparse file of 4 GiB of NULs, one line, and two lines at its end.
  const std::string path = dir.Write("far.txt", "");
  const std::uint64_t far = std::uint64_t{4} << 30;
  {
    // "r+b" keeps the file and allows writing after a seek past its end, which leaves the gap as
    // NULs; it needs the file to exist, hence the empty Write above.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fseeko(file, static_cast<off_t>(far), SEEK_SET), 0);
    std::fputs("\r\nL2\r\nL3", file);
    std::fclose(file);
  }
  const InputSample sample = InputSample::Read(files, path, {2, far + 2});
  EXPECT_EQ(Lines(sample), (std::vector<std::string>{"L2", "L3"}));
  // L2 begins after the two bytes of the first CR LF, and L3 four bytes later, at far + 6.
  EXPECT_EQ(sample.position(1), (LinePosition{3, far + 6}));
  EXPECT_FALSE(sample.more());
  // Past the end, as when the file shrank, there is nothing.
  EXPECT_TRUE(InputSample::Read(files, path, {9, far + 100}).empty());
}

TEST(InputSampleTest, PreviewNumbersItsLinesAndLeavesACutLineOut) {
  // The false says that the bytes stop short of the file's end, so "L4 goes o" counts as cut.
  const InputSample following("L2\r\nL3\r\nL4 goes o", {2, 4}, false);
  // The final 1 limits the current line to one byte: "L1" becomes "L" and is marked as cut, yet it
  // is still converted, whereas the cut L4 is left out and only sets more.
  const Preview preview = MakePreview("L1", 1, following, Conversion::Mask(ParseMask("XX")), {}, 1);
  ASSERT_EQ(preview.lines.size(), 3U);
  EXPECT_EQ(preview.lines[0].output, "L");
  EXPECT_TRUE(preview.current_cut);
  EXPECT_EQ(preview.lines[2].output, "L3");
  EXPECT_EQ(preview.numbers, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE(preview.more);
  EXPECT_FALSE(preview.at_end);
}

// A pattern that fails on a line names it by its number in the file, as a run would.
TEST(InputSampleTest, APreviewsFailingSelectionNamesTheLineOfTheFile) {
  const InputSample following("L8\r\n" + std::string(40, '1') + "\r\nL10\r\n", {8, 700}, true);
  // Lines that begin with L match at once. The forty 1s have no other character after them, so the
  // nested repeats try a huge number of ways to divide them and run into the step limit.
  const LineSelection selection(std::string("^L|(1+1+)+[^1]"), std::nullopt,
                                {.step_limit = 100000});
  RunOptions options;
  options.select = &selection;
  for (const std::uint64_t current : {1, 7}) {
    try {
      MakePreview("L7", current, following, Conversion::Mask(ParseMask("XX")), options);
      ADD_FAILURE() << "the preview was made";
    } catch (const NumberedError& error) {
      EXPECT_EQ(error.code(), 28);
      EXPECT_TRUE(error.reason().starts_with("line 9: ")) << error.reason();
    }
  }
}

// A mask of blanks parses into a table of no columns; error 5 comes only when a line is converted.
TEST(InputSampleTest, PreviewOfAMaskWithoutColumnsFailsAsTheRunWould) {
  const InputSample following("L2\r\n", {2, 4}, true);
  EXPECT_EQ(testing::ErrorNumberOf(
                [&] { MakePreview("L1", 1, following, Conversion::Mask(ParseMask("   "))); }),
            5);
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

TEST(InputFactsTest, TellWhatTheFirstBytesLookLike) {
  // A whole head, its last character cut by its end.
  const std::string cut_euro = std::string(kSampleBytes - 5, 'a') + "\xe2\x82\xac" + "\xe2\x82";
  // cut_euro is exactly kSampleBytes long and ends with two bytes of a three-byte character. In a
  // file twice that size the missing byte may follow, so the head still looks like UTF-8; where
  // the file ends there, it does not.
  const struct {
    const char* name;
    std::string head;
    std::uint64_t size;  // of the whole file
    bool lf_only;
    bool utf8;
    // Stays 0 for a file whose lines all end in LF, which lf_only tells instead. In
    // "a\r\n\nb\r\n\n\nc\r\n" one LF stands alone after the first CR LF and two after the second,
    // which makes 3.
    std::size_t lone_lfs = 0;  // LFs alone among CR LF lines
  } cases[] = {
      {"lf-lines", "a\nb\n", 4, true, false},
      {"crlf-lines", "a\r\nb\r\n", 6, false, false},
      {"no-line-end-at-all", "abc", 3, false, false},
      {"utf8-beyond-ascii", "caf\xc3\xa9\n", 6, true, true},
      {"ascii-alone-is-no-utf8-hint", "cafe\r\n", 6, false, false},
      {"latin1-byte-is-not-utf8", "caf\xe9\r\n", 6, false, false},
      {"character-cut-where-the-head-ends", cut_euro, 2 * kSampleBytes, false, true},
      {"character-cut-where-the-file-ends", cut_euro, cut_euro.size(), false, false},
      {"mixed-line-ends", "a\r\n\nb\r\n\n\nc\r\n", 12, false, false, 3},
      {"lone-lf-first", "\na\r\n", 4, false, false, 1},
      {"lone-cr-is-a-line-end", "a\rb\r\n", 5, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InputFacts facts("in.txt", c.size, c.head);
    EXPECT_EQ(facts.lf_only(), c.lf_only);
    EXPECT_EQ(facts.looks_utf8(), c.utf8);
    EXPECT_EQ(facts.whole(), c.size == c.head.size());
    EXPECT_EQ(facts.lone_lfs(), c.lone_lfs);
  }
}

TEST(InputFactsTest, LinesComeFromTheHeadOrFromTheFile) {
  TempDir dir;
  PosixFileSystem files;
  std::string bytes;
  // Going on until 100 bytes past the head makes the last line, far shorter than that, begin
  // beyond the head.
  for (int i = 1; bytes.size() <= kSampleBytes + 100; ++i)
    bytes += "line " + std::to_string(i) + "\r\n";
  const std::string path = dir.Write("in.txt", bytes);
  const InputFacts facts = InputFacts::Look(files, path);
  EXPECT_EQ(facts.path(), path);
  EXPECT_EQ(facts.size(), bytes.size());
  EXPECT_EQ(facts.head(), bytes.substr(0, kSampleBytes));
  EXPECT_FALSE(facts.whole());
  EXPECT_EQ(facts.FirstLines(LineEnds::kCr).line(0), "line 1");
  SampleOptions two;
  two.max_lines = 2;
  EXPECT_EQ(Lines(facts.LinesFrom(files, {2, 8}, two)),
            (std::vector<std::string>{"line 2", "line 3"}));
  // Past the head, the lines are read from the file.
  const std::size_t last = bytes.rfind("line ", bytes.size() - 3);
  const InputSample tail = facts.LinesFrom(files, {0, last}, two);
  EXPECT_EQ(tail.size(), 1u);
  // The 2 taken off is the CR LF that ends the file, which is no part of the line.
  EXPECT_EQ(tail.line(0), bytes.substr(last, bytes.size() - last - 2));
  // A file that cannot be read tells nothing but its name.
  const InputFacts missing = InputFacts::Look(files, dir.File("missing.txt"));
  EXPECT_EQ(missing.size(), std::nullopt);
  EXPECT_TRUE(missing.head().empty());
}

}  // namespace
}  // namespace kelvane
