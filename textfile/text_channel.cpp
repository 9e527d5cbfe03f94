/*
 * Keeps a table of numbered channels, each holding either a line reader or a line writer over one
 * open file. Open and Attach first make sure the slot is free, then compare the file's identity
 * with those of the open channels, and fill the slot last, so a throw on the way leaves the
 * channel closed. Later calls reach the reader or writer through Get, which refuses a closed
 * channel. Close and Abandon empty the slot before they finish the file.
 */
#include "textfile/text_channel.h"

#include <string>
#include <system_error>
#include <utility>

#include "textfile/memory_limit.h"

namespace kelvane {

TextChannel::TextChannel(std::unique_ptr<LineReader> reader, std::string path, FileId id)
    : reader_(std::move(reader)), path_(std::move(path)), id_(id) {}

TextChannel::TextChannel(std::unique_ptr<LineWriter> writer, std::string path, FileId id)
    : writer_(std::move(writer)), path_(std::move(path)), id_(id) {}

// Called once the wanted pointer was found null, so the message names the other direction, the one
// the channel is open in.
void TextChannel::ThrowWrongMode() const {
  throw NumberedError(ErrorNumber::kBadFileMode, path_,
                      reader_ ? "the channel is open for input" : "the channel is open for output");
}

LineReader& TextChannel::Reader() {
  if (!reader_) ThrowWrongMode();
  return *reader_;
}

LineWriter& TextChannel::Writer() {
  if (!writer_) ThrowWrongMode();
  return *writer_;
}

// Only a writer has lines left to flush; a reader simply goes when the channel object is
// destroyed.
void TextChannel::Close() {
  if (writer_) writer_->Close();
}

void TextChannel::Abandon() noexcept {
  if (writer_) writer_->Abandon();
}

// ---- Channel table ----

ChannelTable::ChannelTable(FileSystem& files, ChannelOptions options)
    : files_(files), options_(options) {
  // Zero is replaced once here, so each reader made later gets a real limit and options() reports
  // it.
  if (options_.longest_line == 0) options_.longest_line = DefaultLongestLine();
}

// The array has kMaxChannel + 1 entries so that a channel number is its own index; entry 0 stays
// unused. Numbers 1 and 255 pass, 0 and 256 throw. The pointer returned is null while the channel
// is closed.
std::unique_ptr<TextChannel>& ChannelTable::Slot(int channel) {
  if (channel < 1 || channel > kMaxChannel) {
    throw NumberedError(ErrorNumber::kBadFileNumber, {},
                        "channel " + std::to_string(channel) + " does not exist");
  }
  return channels_[static_cast<std::size_t>(channel)];
}

// A number out of range counts as not open instead of throwing as Slot does; the noexcept Abandon
// depends on that.
bool ChannelTable::IsOpen(int channel) const {
  return channel >= 1 && channel <= kMaxChannel &&
         channels_[static_cast<std::size_t>(channel)] != nullptr;
}

TextChannel& ChannelTable::Get(int channel) {
  auto& slot = Slot(channel);
  if (!slot) {
    throw NumberedError(ErrorNumber::kBadFileNumber, {},
                        "channel " + std::to_string(channel) + " is not open");
  }
  return *slot;
}

// Two inputs may share a file, but an output shares with nobody. With a file open as input on
// channel 1, opening it on channel 2 passes for input and throws for output.
void ChannelTable::RefuseOpenFile(const std::optional<FileId>& id, ChannelMode mode,
                                  const std::string& path) const {
  // Without an identity there is nothing to compare; the check is made again on the file once it
  // is open.
  if (!id) return;
  if (mode == ChannelMode::kOutput) {
    for (const auto& [guarded, what] : options_.guarded) {
      if (guarded == *id) throw NumberedError(ErrorNumber::kFileAlreadyOpen, path, "it is " + what);
    }
  }
  // The channel being opened cannot match itself, as RefuseChannelInUse has already found its slot
  // empty.
  for (const auto& other : channels_) {
    if (other && other->id() == *id &&
        (mode == ChannelMode::kOutput || other->mode() == ChannelMode::kOutput)) {
      // Named as the user knows it: by the other path only when it differs (a link, a folder
      // named another way).
      const std::string role = other->mode() == ChannelMode::kInput ? "the input" : "an output";
      throw NumberedError(
          ErrorNumber::kFileAlreadyOpen, path,
          other->path() == path ? "it is " + role : "it is " + role + ", open as " + other->path());
    }
  }
}

void ChannelTable::Open(int channel, const std::string& path, ChannelMode mode) {
  // Comes before any file is touched, and through Slot it also rejects a channel number out of
  // range.
  RefuseChannelInUse(channel, path);
  // An output that is an open input is refused before it is opened for writing, which might fail
  // for reasons of its own (a read-only file) and hide the clash.
  RefuseOpenFile(files_.Identify(path), mode, path);
  if (mode == ChannelMode::kInput) {
    InstallReader(channel, files_.OpenForReading(path), path);
  } else {
    // The worker starts first, so that a thread that cannot start leaves no file created or
    // emptied.
    std::unique_ptr<LineWriter> writer = StartWriter(path);
    // The flag leaves the emptying to InstallWriter, which does it only after checking the
    // identity of the file actually opened.
    InstallWriter(channel, std::move(writer), files_.OpenForWriting(path), path, true);
  }
}

void ChannelTable::Attach(int channel, std::unique_ptr<File> file, const std::string& name,
                          ChannelMode mode) {
  // `file` is owned from here on: if this throws, it is destroyed and the caller does not get it
  // back.
  RefuseChannelInUse(channel, name);
  if (mode == ChannelMode::kInput) {
    InstallReader(channel, std::move(file), name);
  } else {
    InstallWriter(channel, StartWriter(name), std::move(file), name, false);
  }
}

void ChannelTable::RefuseChannelInUse(int channel, const std::string& path) {
  if (Slot(channel)) {
    throw NumberedError(ErrorNumber::kFileAlreadyOpen, path, "the channel is in use");
  }
}

namespace {

NumberedError NoThread(const std::string& path, const std::system_error& error) {
  return NumberedError(ErrorNumber::kOutOfMemory, path,
                       std::string("cannot start a thread: ") + error.what());
}

}  // namespace

std::unique_ptr<LineWriter> ChannelTable::StartWriter(const std::string& path) {
  try {
    // The lines written are those of the inputs, which hold an LF when it does not end them.
    return std::make_unique<LineWriter>(options_.output_block_size, options_.newline,
                                        options_.line_ends == LineEnds::kCr);
  } catch (const std::system_error& error) {
    // A system_error here is reported as a worker thread that could not start; other exceptions
    // pass through unchanged.
    throw NoThread(path, error);
  }
}

void ChannelTable::InstallReader(int channel, std::unique_ptr<File> file, const std::string& path) {
  // The open file decides, whatever the path named a moment before.
  const FileId id = file->Id();
  RefuseOpenFile(id, ChannelMode::kInput, path);
  try {
    // The slot is assigned only after both the reader and the channel are built, so a failure in
    // either leaves it null.
    Slot(channel) = std::make_unique<TextChannel>(
        std::make_unique<LineReader>(std::move(file), path, options_.input_block_size,
                                     options_.longest_line, options_.line_ends,
                                     options_.block_check),
        path, id);
  } catch (const std::system_error& error) {
    throw NoThread(path, error);
  }
}

void ChannelTable::InstallWriter(int channel, std::unique_ptr<LineWriter> writer,
                                 std::unique_ptr<File> file, const std::string& path, bool empty) {
  // Read now, because `file` is moved into the writer below.
  const FileId id = file->Id();
  RefuseOpenFile(id, ChannelMode::kOutput, path);
  // Must follow the identity check: truncating first would destroy the contents of an input that
  // is the same file.
  if (empty) file->Truncate(0);
  writer->Attach(std::move(file));
  Slot(channel) = std::make_unique<TextChannel>(std::move(writer), path, id);
}

void ChannelTable::Close(int channel) {
  if (!IsOpen(channel)) return;
  // Moved out of the table first, so the slot is already free if Close throws, and the channel is
  // destroyed during unwinding.
  std::unique_ptr<TextChannel> open = std::move(channels_[static_cast<std::size_t>(channel)]);
  open->Close();
}

void ChannelTable::Abandon(int channel) noexcept {
  if (!IsOpen(channel)) return;
  std::unique_ptr<TextChannel> open = std::move(channels_[static_cast<std::size_t>(channel)]);
  open->Abandon();
}

}  // namespace kelvane
