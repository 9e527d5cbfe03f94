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

void TextChannel::Close() {
  if (writer_) writer_->Close();
}

void TextChannel::Abandon() noexcept {
  if (writer_) writer_->Abandon();
}

// ---- Channel table ----

ChannelTable::ChannelTable(FileSystem& files, ChannelOptions options)
    : files_(files), options_(options) {
  if (options_.longest_line == 0) options_.longest_line = DefaultLongestLine();
}

std::unique_ptr<TextChannel>& ChannelTable::Slot(int channel) {
  if (channel < 1 || channel > kMaxChannel) {
    throw NumberedError(ErrorNumber::kBadFileNumber, {},
                        "channel " + std::to_string(channel) + " does not exist");
  }
  return channels_[static_cast<std::size_t>(channel)];
}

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

void ChannelTable::RefuseOpenFile(const std::optional<FileId>& id, ChannelMode mode,
                                  const std::string& path) const {
  if (!id) return;
  for (const auto& other : channels_) {
    if (other && other->id() == *id &&
        (mode == ChannelMode::kOutput || other->mode() == ChannelMode::kOutput)) {
      throw NumberedError(ErrorNumber::kFileAlreadyOpen, path, "it is open as " + other->path());
    }
  }
}

void ChannelTable::Open(int channel, const std::string& path, ChannelMode mode) {
  if (Slot(channel)) {
    throw NumberedError(ErrorNumber::kFileAlreadyOpen, path, "the channel is in use");
  }
  // An output that is an open input is refused before it is opened for writing, which might fail
  // for reasons of its own (a read-only file) and hide the clash.
  RefuseOpenFile(files_.Identify(path), mode, path);
  std::unique_ptr<File> file =
      mode == ChannelMode::kInput ? files_.OpenForReading(path) : files_.OpenForWriting(path);
  Install(channel, std::move(file), path, mode, true);
}

void ChannelTable::Attach(int channel, std::unique_ptr<File> file, const std::string& name,
                          ChannelMode mode) {
  if (Slot(channel)) {
    throw NumberedError(ErrorNumber::kFileAlreadyOpen, name, "the channel is in use");
  }
  Install(channel, std::move(file), name, mode, false);
}

void ChannelTable::Install(int channel, std::unique_ptr<File> file, const std::string& path,
                           ChannelMode mode, bool empty_output) {
  // The open file decides, whatever the path named a moment before.
  const FileId id = file->Id();
  RefuseOpenFile(id, mode, path);
  std::unique_ptr<TextChannel> open;
  try {
    // The worker starts before an output is emptied, so a thread that cannot start leaves the
    // file as it was.
    if (mode == ChannelMode::kInput) {
      open = std::make_unique<TextChannel>(
          std::make_unique<LineReader>(std::move(file), path, options_.input_block_size,
                                       options_.longest_line),
          path, id);
    } else {
      File& output = *file;
      auto writer = std::make_unique<LineWriter>(std::move(file), path, options_.output_block_size);
      if (empty_output) output.Truncate(0);
      open = std::make_unique<TextChannel>(std::move(writer), path, id);
    }
  } catch (const std::system_error& error) {
    throw NumberedError(ErrorNumber::kOutOfMemory, path,
                        std::string("cannot start a thread: ") + error.what());
  }
  Slot(channel) = std::move(open);
}

void ChannelTable::Close(int channel) {
  if (!IsOpen(channel)) return;
  std::unique_ptr<TextChannel> open = std::move(channels_[static_cast<std::size_t>(channel)]);
  open->Close();
}

void ChannelTable::Abandon(int channel) noexcept {
  if (!IsOpen(channel)) return;
  std::unique_ptr<TextChannel> open = std::move(channels_[static_cast<std::size_t>(channel)]);
  open->Abandon();
}

}  // namespace kelvane
