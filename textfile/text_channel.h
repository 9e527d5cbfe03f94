#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "textfile/file_system.h"
#include "textfile/numbered_error.h"

namespace kelvane {

enum class ChannelMode { kInput, kOutput };

// One open sequential text file, read or written a line at a time through one reusable buffer.
//
// A line ends at CR or at CR LF; a lone LF is an ordinary character, and a last line that ends with
// the file is a line like any other. Written lines end in CR LF.
class TextChannel {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 18;

  // `capacity` is the buffer size in bytes, at least 1; tests make it tiny so that lines and CR LF
  // pairs fall across refills.
  TextChannel(std::unique_ptr<File> file, ChannelMode mode, std::string path,
              std::size_t capacity = kDefaultCapacity);
  ~TextChannel();

  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;

  ChannelMode mode() const { return mode_; }
  const std::string& path() const { return path_; }
  FileId id() const { return file_->Id(); }

  // Input: returns the next line without its terminator. The view stays valid until the next call
  // on this channel. Throws input past end of file (62) when no character remains, and leaves the
  // read position unchanged.
  std::string_view ReadLine();
  // Input: true when no character remains to be read.
  bool AtEnd();
  // Input: bytes handed out so far, and the size of the file, for showing progress.
  std::uint64_t BytesRead() const { return buffer_offset_ + begin_; }
  std::uint64_t Size() const { return file_->Size(); }

  // Output: writes `text` unchanged, then CR LF. The first failure is kept: later writes and Close
  // throw it again, so a file that lost bytes is never closed as if it were whole.
  void WriteLine(std::string_view text);

  // Writes out what is buffered and closes the file. Throws when an output did not reach the file
  // in full; the file is closed in every case. Called once.
  void Close();

 private:
  // Refills an input buffer that has been handed out completely; false at the end of the file.
  bool Fill();
  // Input: the line starting at begin_, when it does not lie whole in the buffer.
  std::string_view ReadSpilledLine();
  // Output: writes out the buffered bytes.
  void Flush();
  void Send(std::string_view bytes);
  void Require(ChannelMode mode) const;

  std::unique_ptr<File> file_;
  ChannelMode mode_;
  std::string path_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  /// Input: first byte not yet handed out. Unused for output.
  std::size_t begin_ = 0;
  /// Input: end of the bytes read from the file; output: end of the bytes waiting to be written.
  std::size_t end_ = 0;
  /// Input: offset in the file of buffer_[0].
  std::uint64_t buffer_offset_ = 0;
  /// Input: the file has reported its end; no byte remains beyond end_.
  bool at_eof_ = false;
  /// Input: a line that did not lie whole in the buffer, gathered across refills.
  std::string spill_;
  /// Output: the first write failure, thrown again by every later write and by Close.
  std::optional<NumberedError> write_error_;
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
