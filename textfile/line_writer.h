#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "textfile/block_worker.h"
#include "textfile/file_system.h"
#include "textfile/line_ends.h"
#include "textfile/numbered_error.h"

namespace kelvane {

// Writes a file a line at a time, each line followed by CR LF, or by LF alone.
//
// Lines are built in place: Reserve hands out room in the current block, the caller writes the
// line there and Commit ends it, so a converted line is never copied. A line too long for a block
// is built piece by piece with Extend, Extended and EndLine. Full blocks are written by a worker
// thread (see BlockWorker) while the next one fills, and then taken out of the processor caches,
// since the thread that fills them again runs on another processor.
//
// The first failure to write sticks: every later block is dropped, and Close throws it, so a file
// that lost bytes never looks complete. On any failure a regular file is cut back to just after
// the last whole line that reached it; a pipe or a device may end in a cut line. Each block knows
// where its last line ends, so a block written in full is settled exactly. Of a block written in
// part, the last newline that reached the file ends a line when no line holds that newline of its
// own: always with CR LF (no line holds a CR), and with LF alone when `lines_hold_lf` is false.
// When lines may hold an LF, such a block's lines are dropped, since where they end is not known.
class LineWriter {
 public:
  static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;
  static constexpr int kBlocks = 3;
  /// The room a line's terminator takes, the most of either newline.
  static constexpr std::size_t kTerminatorSize = 2;

  // Starts the worker; `block_size` is at least kTerminatorSize. `lines_hold_lf` says that a line
  // written may hold an LF of its own (read from an input where LF does not end lines). Throws
  // std::system_error when the worker cannot start. Lines can be written once a file is attached.
  explicit LineWriter(std::size_t block_size, Newline newline = Newline::kCrLf,
                      bool lines_hold_lf = false);
  // Abandons the file when it was not closed.
  ~LineWriter();

  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Room for a line of up to `size` bytes and its terminator, or nullptr when a line that long
  // cannot fit in a block (build it with Extend). Throws the first write failure.
  char* Reserve(std::size_t size) {
    if (size + kTerminatorSize <= capacity_ - end_) return current_.data.get() + end_;
    return ReserveInNewBlock(size);
  }
  // Makes `file` the one the lines are written to. Called once, before the first line.
  void Attach(std::unique_ptr<File> file) { file_ = std::move(file); }

  // Ends the line of `length` bytes written at the room Reserve gave.
  void Commit(std::size_t length) {
    // Both bytes are written whatever the newline, which saves a branch: an LF alone leaves its
    // second byte beyond the line, where the next line overwrites it.
    char* end = current_.data.get() + end_ + length;
    end[0] = terminator_[0];
    end[1] = terminator_[1];
    end_ += length + terminator_size_;
    line_begin_ = end_;
    ++lines_;
  }
  // Writes `text` as one line.
  void WriteLine(std::string_view text);
  // Adds `bytes` to the line in the making, through as many blocks as it takes; the line is then
  // ended as any other, by Commit after Reserve or by EndLine. A byte-order mark goes before the
  // first line this way.
  void Append(std::string_view bytes);

  // A line built in pieces: Extend gives the free room of the current block (writing a full block
  // out first), Extended says how much of it was filled, EndLine ends the line.
  std::span<char> Extend();
  void Extended(std::size_t n) { end_ += n; }
  void EndLine();

  // Lines ended so far, and their bytes with terminators.
  std::uint64_t LinesWritten() const { return lines_; }
  std::uint64_t BytesWritten() const { return written_before_ + line_begin_; }

  // Writes out every line and closes the file. Throws the first failure to write or to close; the
  // file is closed in every case. Called once.
  void Close();
  // Closes the file after a failure elsewhere (a cancel, a read error, a transform that failed):
  // the lines ended so far are written, a line in the making is not. Never throws: the failure
  // that stopped the run is the one to report. Called once, instead of Close.
  void Abandon() noexcept;

 private:
  char* ReserveInNewBlock(std::size_t size);
  // Hands the current block to the worker and takes an empty one.
  void Flush();
  // Takes back every block, settles the file's end and closes it; the first failure, if any.
  std::optional<NumberedError> Finish();
  void Keep(std::optional<NumberedError>& error);

  // The worker's job: writes `block` to the file.
  bool WriteBlock(Block& block);

  /// Set by Attach, before the worker is given a block.
  std::unique_ptr<File> file_;
  std::size_t capacity_;
  Newline newline_;
  /// The newline's bytes, the second a repeat of the first for an LF alone, and how many count.
  char terminator_[kTerminatorSize];
  std::size_t terminator_size_;
  /// A newline found in a block's bytes may be a line's own.
  bool newline_in_lines_;

  /// The block lines are built in.
  Block current_;
  /// End of the bytes in current_.
  std::size_t end_ = 0;
  /// Where the line in the making begins in current_; end_ when there is none.
  std::size_t line_begin_ = 0;
  std::uint64_t lines_ = 0;
  /// Bytes of the blocks handed to the worker.
  std::uint64_t written_before_ = 0;
  /// The first failure to write that came back with a block.
  std::optional<NumberedError> failure_;
  bool closed_ = false;

  // Worker side, read by the owner only after BlockWorker::Drain.
  /// Bytes that reached the file.
  std::uint64_t reached_ = 0;
  /// Just after the last newline that reached the file.
  std::uint64_t whole_lines_end_ = 0;
  /// The last byte that reached the file, for a CR LF split between two blocks.
  char last_byte_ = 0;

  BlockWorker worker_;
};

}  // namespace kelvane
