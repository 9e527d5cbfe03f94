#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "textfile/block_worker.h"
#include "textfile/cancel_token.h"
#include "textfile/file_system.h"
#include "textfile/kernel_level.h"
#include "textfile/line_buffer.h"
#include "textfile/line_ends.h"
#include "textfile/numbered_error.h"

namespace kelvane {

// The first CR or LF among the `size` bytes at `bytes`, or nullptr when they hold neither; a
// vector search, as memchr is for one byte, in the fastest way this processor runs.
const char* FindCrOrLf(const char* bytes, std::size_t size);

// One way of searching for CR or LF, for a kind of processor.
struct LineEndSearch {
  std::string_view name;
  KernelLevel level;
  bool (*preferred)();
  const char* (*find)(const char* bytes, std::size_t size);
};
// Every search built in, lowest level first.
std::span<const LineEndSearch> CrOrLfSearches();
// The search the readers use, chosen once (see ChooseKernel).
const LineEndSearch& ChosenCrOrLfSearch();

// Marks the bytes that end a line among the `size` at `bytes`: bit i % 64 of bits[i / 64] is set
// where byte i is a CR, or with `lf_too` an LF, and clear for every other byte; the bits of the
// last word past `size` are clear. `bits` has room for (size + 63) / 64 words. A reader's worker
// marks each block it fills, and lists the ends it marks (see ListLineEnds).
struct LineEndMarking {
  std::string_view name;
  KernelLevel level;
  bool (*preferred)();
  void (*mark)(const char* bytes, std::size_t size, bool lf_too, std::uint64_t* bits);
};
// Every marking built in, lowest level first.
std::span<const LineEndMarking> LineEndMarkings();
// The marking the readers use, chosen once (see ChooseKernel).
const LineEndMarking& ChosenLineEndMarking();

// Lists in order, into `ends`, the offsets of the line ends that `bits` marks among the `size`
// bytes at `bytes`, as a LineEndMarking marks them; returns how many. With `lf_too`, an LF right
// after a CR is left out, as it ends its line with the CR. `ends` has room for `size` offsets,
// and `size` fits in 32 bits. A reader's worker lists the line ends of each block it fills, so
// that taking a line from the block is a look at the next of them.
std::size_t ListLineEnds(const std::uint64_t* bits, const char* bytes, std::size_t size,
                         bool lf_too, std::uint32_t* ends);

// A check that a reader's worker runs over each block it fills, off the thread that takes the
// lines: the part of the block's `size` bytes at `bytes` that it vouches for, as offsets
// [first, second). LineReader::LastLineChecked tells whether a line lies inside that part.
using BlockCheck = std::pair<std::size_t, std::size_t> (*)(const char* bytes, std::size_t size);

// Reads a file a line at a time. A line ends at CR or at CR LF, and with LineEnds::kCrOrLf at a
// lone LF too; otherwise a lone LF is an ordinary byte. A last line that ends with the file is a
// line like any other.
//
// The file is read ahead in blocks by a worker (see BlockWorker), so that reading the next block
// overlaps the work on the lines of this one. A file that can be read ahead (see
// File::ReadsAhead) and is larger than its blocks is read by kReadingThreads threads, each block
// at its own place in the file, and left where the lines handed out end; any other, such as a
// pipe, by one thread in turn. Lines are handed out where they lie in the
// block; a line that runs across blocks is gathered into a buffer of the reader's own.
//
// Failures of the file come after the bytes read before them: a line that the failure cuts is
// never handed out. A regular file that ends before the size it had when it was opened fails
// with device I/O error (57), "the file shrank"; a file that grows is read to its new end.
class LineReader {
 public:
  static constexpr std::size_t kDefaultBlockSize = std::size_t{64} << 10;
  static constexpr int kBlocks = 4;
  // A file that can be read ahead (see File::ReadsAhead) is read by this many threads at once,
  // each filling blocks of its own, with this many blocks.
  static constexpr int kReadingThreads = 2;
  static constexpr int kBlocksReadAhead = 6;
  // A block's line ends are offsets of 32 bits.
  static constexpr std::size_t kLargestBlock = std::size_t{1} << 30;

  // `block_size` is taken as at least 1 and at most kLargestBlock; tests make it tiny so that
  // lines and CR LF pairs fall across blocks. A line that runs across blocks and grows longer than
  // `longest_line` bytes fails with out of memory (7); a line within one block costs no more than
  // the block. `ends` says which bytes end a line, `check` what the worker runs over each block
  // (see SetBlockCheck). Throws std::system_error when the worker cannot start.
  LineReader(std::unique_ptr<File> file, std::string path, std::size_t block_size,
             std::uint64_t longest_line, LineEnds ends = LineEnds::kCr, BlockCheck check = nullptr);
  ~LineReader();

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its terminator. It stays valid until the next line is handed out, also
  // across a call that fails. Throws input past end of file (62) when no byte remains, out of
  // memory (7) for a line too long, Cancelled when the token set with WatchCancel asks while a
  // long line is gathered, and the file's own failures.
  std::string_view ReadLine() {
    if (gathering_) return ReadGatheredLine();
    if (!Available()) ThrowPastEnd();
    const std::size_t end = FindEnd(begin_);
    if (end == kNoEnd) return ReadGatheredLine();
    return HandOutInBlock(end);
  }

  // The next line, as ReadLine hands it out, when it lies whole in the current block; false, with
  // nothing read, when it does not or when the block is used up (ReadLine then reads it). For a
  // loop that takes the lines of a block one after another.
  bool ReadLineInBlock(std::string_view& line) {
    if (gathering_ || after_cr_ || begin_ >= current_.size) return false;
    const std::size_t end = FindEnd(begin_);
    if (end == kNoEnd) return false;
    line = HandOutInBlock(end);
    return true;
  }

  // The next line, as ReadLine reads it, when it lies in one block or is at most about `most`
  // bytes long. A longer line is gathered only a block or so past `most` and not handed out: the
  // bytes gathered come back with `whole` false, valid until the next read, and the next ReadLine
  // goes on gathering the line and hands it out whole. Throws as ReadLine does.
  struct LineStart {
    std::string_view bytes;
    bool whole = true;
  };
  LineStart ReadLineStart(std::size_t most) {
    if (!gathering_) {
      if (!Available()) ThrowPastEnd();
      if (FindEnd(begin_) != kNoEnd) return {ReadLine(), true};
    }
    gather_limit_ = most;
    try {
      const std::string_view line = ReadGatheredLine();
      gather_limit_ = 0;
      return {line, !gathering_};
    } catch (...) {
      gather_limit_ = 0;
      throw;
    }
  }

  // True when no byte remains to be read.
  bool AtEnd() { return !gathering_ && !Available(); }

  // The line handed out last, and where it lies; empty and {0, 0} before the first line.
  std::string_view LastLine() const { return last_line_; }
  LinePosition LastLinePosition() const { return last_position_; }
  // Where the next line begins. Settles first whether an LF follows a CR that ended the last
  // block, so it may read and fail as ReadLine does.
  LinePosition NextLinePosition();

  // Moves the last line into `line`, without copying it when it was gathered, and keeps handing
  // out lines after it. LastLine() is then line's content until the next line; a second move of
  // the same line changes nothing.
  void MoveLastLine(LineBuffer& line);

  // Bytes handed out so far, terminators included, and the file's size when it is known.
  std::uint64_t BytesRead() const { return block_offset_ + begin_; }
  std::optional<std::uint64_t> Size() const { return size_; }
  // Throws device I/O error (57), "the file shrank", when the file is now shorter than when it was
  // opened, so that what was read ahead of its new end is never taken for its lines.
  void CheckNotShrunk() const;

  // Makes the worker run `check` (nullptr for none) over each block it fills from now on; the
  // blocks it has read ahead keep the check they were read with.
  void SetBlockCheck(BlockCheck check) { check_.store(check, std::memory_order_relaxed); }
  // Whether the last line lies inside the part of its block that the block check vouched for:
  // never for a line gathered across blocks, nor for one read without a check.
  bool LastLineChecked() const { return last_checked_; }

  // Makes ReadLine ask `token` (which must outlive its use; nullptr for none) between the blocks
  // of a long line. The line is not lost when it asks: the next ReadLine goes on gathering it.
  void WatchCancel(const CancelToken* token) { cancel_ = token; }

 private:
  static constexpr char kCr = '\r';
  static constexpr char kLf = '\n';
  static constexpr std::size_t kNoEnd = SIZE_MAX;

  /// Where the last line lies: in a block, in gathered_[gathered_turn_], or in the buffer it was
  /// moved to.
  enum class Holder { kBlock, kGathered, kMoved };

  // True when a byte is there to be read at begin_, moving on to the next block when this one is
  // used up and skipping the LF of a CR LF pair split between blocks.
  bool Available() {
    for (;;) {
      if (begin_ < current_.size) {
        if (!after_cr_) return true;
        after_cr_ = false;
        if (current_.data[begin_] != kLf) return true;
        ++begin_;
      } else if (!NextBlock()) {
        return false;
      }
    }
  }
  // The offset of the first byte at or after `from` (which is inside current_) that ends a line,
  // or kNoEnd; the next of the block's line ends, as `from` only moves on within a block. The
  // next line's end does not wait for this line's, which takes a look at its bytes.
  std::size_t FindEnd(std::size_t from) {
    const std::uint32_t* ends = current_.ends.get();
    std::size_t next = next_end_;
    while (next < current_.end_count && ends[next] < from) ++next;
    next_end_ = next;
    return next < current_.end_count ? ends[next] : kNoEnd;
  }
  // Hands out the line from begin_ to the end of line at `end`, in the current block.
  std::string_view HandOutInBlock(std::size_t end) {
    const std::uint64_t offset = block_offset_ + begin_;
    const std::size_t length = end - begin_;
    const char* start = current_.data.get() + begin_;
    last_checked_ = begin_ >= current_.checked_begin && end <= current_.checked_end &&
                    current_.checked_begin < current_.checked_end;
    SkipTerminator(end);
    return HandOut({start, length}, offset, Holder::kBlock);
  }
  // Moves begin_ past the terminator of a line that ends at `end`, a CR or a lone LF, the end
  // FindEnd found last. A CR that ends the block leaves the LF question to the next block.
  void SkipTerminator(std::size_t end) {
    ++next_end_;
    begin_ = end + 1;
    if (current_.data[end] == kLf) return;
    if (begin_ == current_.size) {
      after_cr_ = true;
    } else if (current_.data[begin_] == kLf) {
      ++begin_;
    }
  }
  // Replaces the used-up block with the next one; false at the end of the file.
  bool NextBlock();
  // Gathers the line starting at begin_ (or goes on with the one a cancel interrupted) across
  // blocks. A line too long for memory leaves the reader failing with out of memory from then on:
  // it cannot go on inside that line.
  std::string_view ReadGatheredLine();
  // Makes `line` the last line. Only now is the storage of the line before it let go of.
  std::string_view HandOut(std::string_view line, std::uint64_t offset, Holder holder) {
    if (held_.data) worker_.Give(std::move(held_));
    last_line_ = line;
    last_position_ = {last_position_.number + 1, offset};
    last_holder_ = holder;
    return line;
  }
  [[noreturn]] void ThrowPastEnd() const;
  [[noreturn]] void ThrowTooLong();

  // The worker's job: fills `block` from the file, with Read, or at the block's own place in the
  // file, with ReadAhead.
  bool Fill(Block& block);
  // Marks the line ends of a block just filled, and runs the block check over it too.
  void Mark(Block& block) const;
  void Finish(Block& block) const;

  std::unique_ptr<File> file_;
  std::string path_;
  std::uint64_t longest_line_;
  LineEnds ends_;
  /// The file's size at opening, when it has one.
  std::optional<std::uint64_t> size_;
  const CancelToken* cancel_ = nullptr;

  /// Whether the blocks are read with File::ReadAhead, by several threads. Set before worker_
  /// starts.
  bool ahead_;
  /// Worker side, reading with Read: bytes read from the file so far.
  std::uint64_t filled_ = 0;
  /// Run by the worker over each block it fills.
  std::atomic<BlockCheck> check_ = nullptr;

  /// The block lines are handed out from.
  Block current_;
  /// First byte of current_ not yet handed out.
  std::size_t begin_ = 0;
  /// The first of current_'s line ends that may lie at or after begin_.
  std::size_t next_end_ = 0;
  /// Offset in the file of current_'s first byte.
  std::uint64_t block_offset_ = 0;
  /// The last line ended at a CR that was the last byte of its block: an LF at begin_ is its.
  bool after_cr_ = false;
  /// The file failed right after current_'s bytes.
  std::optional<NumberedError> failure_;
  /// A block used up while the last line handed out may still lie in it.
  Block held_;
  /// Lines that run across blocks, gathered in turn: one may hold the last line while the next
  /// one is gathered into the other.
  std::array<LineBuffer, 2> gathered_;
  int gathered_turn_ = 0;
  /// A cancel stopped the gathering of the line that begins at gathered_offset_.
  bool gathering_ = false;
  std::uint64_t gathered_offset_ = 0;
  /// When not 0, gathering stops, the line not yet handed out, once this many bytes are gathered.
  std::size_t gather_limit_ = 0;

  std::string_view last_line_;
  LinePosition last_position_;
  Holder last_holder_ = Holder::kBlock;
  bool last_checked_ = false;

  BlockWorker worker_;
};

}  // namespace kelvane
