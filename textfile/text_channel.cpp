#include "textfile/text_channel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace kelvane {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr std::string_view kCrLf = "\r\n";

}  // namespace

TextChannel::TextChannel(std::unique_ptr<File> file, ChannelMode mode, std::string path,
                         std::size_t capacity)
    : file_(std::move(file)),
      mode_(mode),
      path_(std::move(path)),
      capacity_(std::max<std::size_t>(capacity, 1)),
      buffer_(new char[capacity_]) {}

TextChannel::~TextChannel() = default;

void TextChannel::Require(ChannelMode mode) const {
  if (mode_ != mode) {
    throw NumberedError(
        ErrorNumber::kBadFileMode, path_,
        mode == ChannelMode::kInput ? "channel is open for output" : "channel is open for input");
  }
}

bool TextChannel::Fill() {
  if (at_eof_) return false;
  buffer_offset_ += end_;
  begin_ = end_ = 0;
  end_ = file_->Read({buffer_.get(), capacity_});
  if (end_ == 0) at_eof_ = true;
  return end_ != 0;
}

bool TextChannel::AtEnd() {
  Require(ChannelMode::kInput);
  return begin_ == end_ && !Fill();
}

std::string_view TextChannel::ReadLine() {
  Require(ChannelMode::kInput);
  if (begin_ == end_ && !Fill()) throw NumberedError(ErrorNumber::kInputPastEnd, path_);
  const char* start = buffer_.get() + begin_;
  const char* limit = buffer_.get() + end_;
  const auto* cr = static_cast<const char*>(std::memchr(start, kCr, end_ - begin_));
  // The fast path needs the byte after the CR in the buffer too, to see whether an LF belongs to
  // it.
  if (cr == nullptr || cr + 1 == limit) return ReadSpilledLine();
  begin_ = static_cast<std::size_t>(cr + 1 - buffer_.get());
  if (cr[1] == kLf) ++begin_;
  return {start, static_cast<std::size_t>(cr - start)};
}

std::string_view TextChannel::ReadSpilledLine() {
  spill_.clear();
  for (;;) {
    const char* start = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const auto* cr = static_cast<const char*>(std::memchr(start, kCr, available));
    if (cr == nullptr) {
      spill_.append(start, available);
      begin_ = end_;
      if (!Fill()) return spill_;  // the last line, ended by the end of the file
      continue;
    }
    spill_.append(start, static_cast<std::size_t>(cr - start));
    begin_ = static_cast<std::size_t>(cr + 1 - buffer_.get());
    if ((begin_ < end_ || Fill()) && buffer_[begin_] == kLf) ++begin_;
    return spill_;
  }
}

void TextChannel::Send(std::string_view bytes) {
  try {
    file_->Write(bytes);
  } catch (const NumberedError& error) {
    write_error_ = error;
    throw;
  }
}

void TextChannel::Flush() {
  if (end_ == 0) return;
  const std::size_t size = end_;
  end_ = 0;
  Send({buffer_.get(), size});
}

void TextChannel::WriteLine(std::string_view text) {
  Require(ChannelMode::kOutput);
  if (write_error_) throw *write_error_;
  const std::size_t needed = text.size() + kCrLf.size();
  if (needed > capacity_ - end_) {
    Flush();
    if (needed > capacity_) {
      // Longer than the whole buffer: write it straight through instead of copying it in pieces.
      Send(text);
      text = {};
    }
  }
  char* out = buffer_.get() + end_;
  std::memcpy(out, text.data(), text.size());
  end_ += text.size();
  for (char c : kCrLf) {
    if (end_ == capacity_) Flush();  // only when the buffer is smaller than a terminator
    buffer_[end_++] = c;
  }
}

void TextChannel::Close() {
  std::optional<NumberedError> failure = write_error_;
  if (mode_ == ChannelMode::kOutput && !failure) {
    try {
      Flush();
    } catch (const NumberedError& error) {
      failure = error;
    }
  }
  try {
    file_->Close();
  } catch (const NumberedError& error) {
    // Nothing is lost when an input fails to close; an output may have lost data.
    if (mode_ == ChannelMode::kOutput && !failure) failure = error;
  }
  if (failure) throw *failure;
}

ChannelTable::ChannelTable(FileSystem& files, std::size_t capacity)
    : files_(files), capacity_(capacity) {}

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

void ChannelTable::Open(int channel, const std::string& path, ChannelMode mode) {
  auto& slot = Slot(channel);
  if (slot) throw NumberedError(ErrorNumber::kFileAlreadyOpen, path, "the channel is in use");
  std::unique_ptr<File> file =
      mode == ChannelMode::kInput ? files_.OpenForReading(path) : files_.OpenForWriting(path);
  for (const auto& other : channels_) {
    if (other && other->id() == file->Id() &&
        (mode == ChannelMode::kOutput || other->mode() == ChannelMode::kOutput)) {
      throw NumberedError(ErrorNumber::kFileAlreadyOpen, path, "it is open as " + other->path());
    }
  }
  if (mode == ChannelMode::kOutput) file->Truncate();
  slot = std::make_unique<TextChannel>(std::move(file), mode, path, capacity_);
}

void ChannelTable::Close(int channel) {
  if (!IsOpen(channel)) return;
  std::unique_ptr<TextChannel> open = std::move(channels_[static_cast<std::size_t>(channel)]);
  open->Close();
}

}  // namespace kelvane
