#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "textfile/file_system.h"
#include "textfile/line_buffer.h"
#include "textfile/numbered_error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvane {

// The first CR in [from, to), or nullptr. Lines are short, so a library call per line costs more
// than the search: sixteen bytes are compared at a time inline where the processor allows it.
inline const char* FindCr(const char* from, const char* to) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  for (; to - from >= 16; from += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
    if (hits != 0) return from + __builtin_ctz(hits);
  }
  for (; from != to; ++from) {
    if (*from == '\r') return from;
  }
  return nullptr;
#else
  return static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(to - from)));
#endif
}

enum class ChannelMode { kInput, kOutput };

// One open sequential text file, read or written a line at a time.
//
// A line ends at CR or at CR LF; a lone LF is an ordinary character, and a last line that ends with
// the file is a line like any other. Written lines end in CR LF.
//
// The file is moved in blocks by a worker thread of the channel's own, so that reading the next
// block (for input) or writing the last one (for output) overlaps the conversion of the lines in
// between. The channel is used from one thread; its worker is invisible to the caller: a failure
// of the worker is raised by the call that needs its result.
class TextChannel {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;

  // `capacity` is the block size in bytes, at least 1; tests make it tiny so that lines and CR LF
  // pairs fall across blocks.
  TextChannel(std::unique_ptr<File> file, ChannelMode mode, std::string path,
              std::size_t capacity = kDefaultCapacity);
  // Stops the worker. An output that was not closed loses what it had not written yet.
  ~TextChannel();

  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;

  ChannelMode mode() const { return mode_; }
  const std::string& path() const { return path_; }
  FileId id() const { return file_->Id(); }

  // Input: returns the next line without its terminator. The view stays valid until the next
  // ReadLine or Close. Throws input past end of file (62) when no character remains, and leaves
  // the read position unchanged.
  std::string_view ReadLine() {
    if (mode_ != ChannelMode::kInput) ThrowWrongMode();
    if (begin_ == end_ && !Fill()) ThrowPastEnd();
    const char* start = data_ + begin_;
    const char* cr = FindCr(start, data_ + end_);
    // The fast path needs the byte after the CR in this block too, to see whether it is an LF.
    if (cr == nullptr || cr + 1 == data_ + end_) return last_line_ = ReadSplitLine();
    begin_ = static_cast<std::size_t>(cr + 1 - data_) + (cr[1] == kLf ? 1 : 0);
    return last_line_ = {start, static_cast<std::size_t>(cr - start)};
  }

  // Input: the line that the last successful ReadLine returned (empty before the first). It stays
  // valid until the next successful ReadLine, also across one that fails.
  std::string_view LastLine() const { return last_line_; }

  // Input: true when no character remains to be read.
  bool AtEnd() {
    if (mode_ != ChannelMode::kInput) ThrowWrongMode();
    return begin_ == end_ && !Fill();
  }

  // Input: bytes handed out so far, and the size of the file, for showing progress.
  std::uint64_t BytesRead() const { return block_offset_ + begin_; }
  std::uint64_t Size() const { return file_->Size(); }

  // Output: writes `text` unchanged, then CR LF. The first failure to write is kept: this and
  // every later write, and Close, throw it, so a file that lost bytes is never closed as if it
  // were whole.
  void WriteLine(std::string_view text) {
    if (mode_ != ChannelMode::kOutput) ThrowWrongMode();
    if (write_failed_.load(std::memory_order_relaxed)) ThrowWriteError();
    if (text.size() + 2 > capacity_ - end_) return WriteLongLine(text);
    // A line built in place (see LendSpace) is already where it belongs.
    if (!text.empty() && text.data() != data_ + end_) {
      std::memcpy(data_ + end_, text.data(), text.size());
    }
    end_ += text.size();
    data_[end_++] = kCr;
    data_[end_++] = kLf;
  }

  // Output: lends `line` the free part of the current block, less room for a terminator, so that
  // the next line can be built where WriteLine would copy it to.
  void LendSpace(LineBuffer& line) {
    const std::size_t free = capacity_ - end_;
    line.Borrow(data_ + end_, free >= 2 ? free - 2 : 0);
  }

  // Writes out what is buffered and closes the file. Throws when an output did not reach the file
  // in full; the file is closed in every case. Called once.
  void Close();

 private:
  static constexpr char kCr = '\r';
  static constexpr char kLf = '\n';

  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    bool last = false;  // input: the file ended within or right after this block
    std::optional<NumberedError> error;
  };

  [[noreturn]] void ThrowWrongMode() const;
  [[noreturn]] void ThrowPastEnd() const;
  [[noreturn]] void ThrowWriteError();

  // Input: replaces the block that has been handed out completely with the next one; false at
  // the end of the file.
  bool Fill();
  // Input: the line starting at begin_, when it does not lie whole in the block.
  std::string_view ReadSplitLine();
  // Input worker: reads blocks ahead until the file ends or fails.
  void ReadAhead();

  // Output: hands the filled block to the worker and takes an empty one.
  void Flush();
  void WriteLongLine(std::string_view text);
  // Output: waits until the worker has written every block handed to it.
  void WaitUntilWritten();
  // Output worker: writes the blocks handed to it, in order.
  void WriteBehind();

  void StopWorker();

  std::unique_ptr<File> file_;
  ChannelMode mode_;
  std::string path_;
  std::size_t capacity_;

  /// The block the caller reads from or writes into.
  Block current_;
  /// Input: the block before it, kept so that a line handed out from it stays valid while the
  /// next line is read.
  Block previous_;
  /// Input: lines that did not lie whole in a block, gathered across blocks; the two take turns,
  /// so that the line handed out before stays valid.
  std::array<LineBuffer, 2> split_lines_;
  int split_turn_ = 0;
  /// Input: the line last handed out; see LastLine.
  std::string_view last_line_;
  /// Input: a copy of last_line_, made when the block it lay in was given back to the worker.
  LineBuffer kept_line_;
  char* data_ = nullptr;
  /// Input: first byte of the block not yet handed out. Unused for output.
  std::size_t begin_ = 0;
  /// Input: end of the bytes in the block; output: end of the bytes waiting to be written.
  std::size_t end_ = 0;
  /// Input: offset in the file of the block's first byte.
  std::uint64_t block_offset_ = 0;
  /// Input: the current block is the file's last; nothing follows end_.
  bool last_block_ = false;
  /// Input: the file failed to read after the current block.
  std::optional<NumberedError> read_error_;

  // Shared with the worker, under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Block> empty_;  // blocks for the worker to fill (input) or for the caller (output)
  std::vector<Block> full_;   // blocks filled, in order, for the caller (input) or the worker
  bool worker_busy_ = false;  // output: the worker is writing a block
  bool stop_ = false;
  std::optional<NumberedError> write_error_;  // output: the first failure
  std::atomic<bool> write_failed_{false};

  std::thread worker_;
};

// The numbered channels of one program: Kelvane uses 1 for the input and 2 for the output.
// A channel number must be closed before it is opened again; closing a closed channel does nothing.
class ChannelTable {
 public:
  static constexpr int kMaxChannel = 255;

  explicit ChannelTable(FileSystem& files, std::size_t capacity = TextChannel::kDefaultCapacity);

  // Opens `path` on `channel`. Input needs an existing regular file. Output creates the file or
  // empties it, but fails with file already open (55) and leaves the file untouched when it is the
  // same file (by identity, not by spelling) as one open on another channel. After a failed Open
  // the channel stays closed.
  void Open(int channel, const std::string& path, ChannelMode mode);
  // Flushes and closes the channel; does nothing when it is not open. The channel is closed even
  // when this throws.
  void Close(int channel);

  std::string_view ReadLine(int channel) { return Get(channel).ReadLine(); }
  bool AtEnd(int channel) { return Get(channel).AtEnd(); }
  void WriteLine(int channel, std::string_view text) { Get(channel).WriteLine(text); }

  bool IsOpen(int channel) const;
  // The open channel; bad file name or number (52) when it is not open. Its methods fail with bad
  // file mode (54) when it is open the other way.
  TextChannel& Get(int channel);

 private:
  std::unique_ptr<TextChannel>& Slot(int channel);

  FileSystem& files_;
  std::size_t capacity_;
  std::array<std::unique_ptr<TextChannel>, kMaxChannel + 1> channels_;
};

}  // namespace kelvane
