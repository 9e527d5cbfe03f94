#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textfile/file_system.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace kelvane {

enum class ChannelMode { kInput, kOutput };

// How the channels of a table read and write: the block sizes, the longest line an input may
// hold (a longer one fails with out of memory, 7), which bytes end an input's lines and what ends
// an output's. An output's lines are taken to be read from inputs with these line ends: where LF
// does not end them, a line may hold one.
struct ChannelOptions {
  std::size_t input_block_size = LineReader::kDefaultBlockSize;
  std::size_t output_block_size = LineWriter::kDefaultBlockSize;
  std::uint64_t longest_line = 0;  // 0: the limit the machine's memory sets (DefaultLongestLine)
  LineEnds line_ends = LineEnds::kCr;
  Newline newline = Newline::kCrLf;
  // What an input's reader checks in each block it reads (see LineReader::SetBlockCheck).
  BlockCheck block_check = nullptr;
  // Files that no output may be, each with what it is for messages ("the input a.txt", "the mask
  // file keep.kmask"), though no channel holds them open: the other inputs of a batch, a mask
  // file. An output that is one of them, by the identity of the file as opened, is refused with
  // file already open (55) before it is emptied.
  std::vector<std::pair<FileId, std::string>> guarded;
};

// One numbered channel: an open file that is read a line at a time (input) or written a line at a
// time (output).
class TextChannel {
 public:
  // `id` is the identity of the open file.
  TextChannel(std::unique_ptr<LineReader> reader, std::string path, FileId id);
  TextChannel(std::unique_ptr<LineWriter> writer, std::string path, FileId id);

  ChannelMode mode() const { return reader_ ? ChannelMode::kInput : ChannelMode::kOutput; }
  const std::string& path() const { return path_; }
  FileId id() const { return id_; }

  // The reader of an input channel, the writer of an output channel; bad file mode (54) when
  // the channel is open the other way.
  LineReader& Reader();
  LineWriter& Writer();

  // Writes out an output and closes the file; throws when an output did not reach the file in
  // full, which is closed all the same.
  void Close();
  // Closes after a failure elsewhere; see LineWriter::Abandon. Never throws.
  void Abandon() noexcept;

 private:
  [[noreturn]] void ThrowWrongMode() const;

  std::unique_ptr<LineReader> reader_;
  std::unique_ptr<LineWriter> writer_;
  std::string path_;
  FileId id_;
};

// The numbered channels of one program: Kelvane uses 1 for the input and 2 for the output.
// A channel number must be closed before it is opened again; closing a closed channel does nothing.
class ChannelTable {
 public:
  static constexpr int kMaxChannel = 255;

  explicit ChannelTable(FileSystem& files, ChannelOptions options = {});

  // Which bytes end the lines of the inputs opened from now on, and what ends the lines of the
  // outputs opened from now on; the channels open already go on as they are.
  void SetLineEnds(LineEnds ends) { options_.line_ends = ends; }
  void SetBlockCheck(BlockCheck check) { options_.block_check = check; }
  void SetNewline(Newline newline) { options_.newline = newline; }
  const ChannelOptions& options() const { return options_; }

  // Opens `path` on `channel`. Input needs an existing regular file. Output creates the file or
  // empties it, but fails with file already open (55), before it opens anything for writing, when
  // it is the same file (by identity, not by spelling) as one open on another channel. After a
  // failed Open the channel stays closed and an output file is left as it was.
  void Open(int channel, const std::string& path, ChannelMode mode);
  // Opens `file`, already open (standard input or output, say), on `channel`; `name` stands for
  // it in messages. An output is written from where it stands, not emptied. The same check for
  // an output that is an open input applies.
  void Attach(int channel, std::unique_ptr<File> file, const std::string& name, ChannelMode mode);
  // Flushes and closes the channel; does nothing when it is not open. The channel is closed even
  // when this throws.
  void Close(int channel);
  // Closes the channel after a failure elsewhere, keeping the whole lines of an output; does
  // nothing when it is not open. Never throws.
  void Abandon(int channel) noexcept;

  bool IsOpen(int channel) const;
  // The open channel; bad file name or number (52) when it is not open.
  TextChannel& Get(int channel);

  std::string_view ReadLine(int channel) { return Get(channel).Reader().ReadLine(); }
  bool AtEnd(int channel) { return Get(channel).Reader().AtEnd(); }
  void WriteLine(int channel, std::string_view text) { Get(channel).Writer().WriteLine(text); }

 private:
  std::unique_ptr<TextChannel>& Slot(int channel);
  // Fail with 55 when `channel` is open, or when `id` is the file of an open channel that clashes
  // with `mode`.
  void RefuseChannelInUse(int channel, const std::string& path);
  void RefuseOpenFile(const std::optional<FileId>& id, ChannelMode mode,
                      const std::string& path) const;
  // A writer with its worker running, not yet writing to any file; out of memory (7) when the
  // thread cannot start.
  std::unique_ptr<LineWriter> StartWriter(const std::string& path);
  void InstallReader(int channel, std::unique_ptr<File> file, const std::string& path);
  // Gives `file` to `writer`, emptying it first when `empty` is set.
  void InstallWriter(int channel, std::unique_ptr<LineWriter> writer, std::unique_ptr<File> file,
                     const std::string& path, bool empty);

  FileSystem& files_;
  ChannelOptions options_;
  std::array<std::unique_ptr<TextChannel>, kMaxChannel + 1> channels_;
};

}  // namespace kelvane
