#include "textfile/text_channel.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kelvane {

namespace {

// Three blocks: the caller works in one (and, for input, keeps the one before it) while the worker
// reads or writes another.
constexpr int kBlocks = 3;

}  // namespace

TextChannel::TextChannel(std::unique_ptr<File> file, ChannelMode mode, std::string path,
                         std::size_t capacity)
    : file_(std::move(file)),
      mode_(mode),
      path_(std::move(path)),
      // An output block holds at least a line terminator.
      capacity_(std::max<std::size_t>(capacity, mode == ChannelMode::kOutput ? 2 : 1)) {
  for (int i = 0; i < kBlocks; ++i) {
    Block block;
    block.data.reset(new char[capacity_]);
    empty_.push_back(std::move(block));
  }
  if (mode_ == ChannelMode::kOutput) {
    current_ = std::move(empty_.back());
    empty_.pop_back();
    data_ = current_.data.get();
    worker_ = std::thread([this] { WriteBehind(); });
  } else {
    worker_ = std::thread([this] { ReadAhead(); });
  }
}

TextChannel::~TextChannel() { StopWorker(); }

void TextChannel::StopWorker() {
  if (!worker_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void TextChannel::ThrowWrongMode() const {
  throw NumberedError(
      ErrorNumber::kBadFileMode, path_,
      mode_ == ChannelMode::kInput ? "channel is open for input" : "channel is open for output");
}

void TextChannel::ThrowPastEnd() const { throw NumberedError(ErrorNumber::kInputPastEnd, path_); }

void TextChannel::ThrowWriteError() {
  const std::lock_guard lock(mutex_);
  throw *write_error_;
}

// ---- Input ----

void TextChannel::ReadAhead() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !empty_.empty(); });
    if (stop_) return;
    Block block = std::move(empty_.back());
    empty_.pop_back();
    lock.unlock();
    block.size = 0;
    try {
      while (block.size < capacity_) {
        const std::size_t n = file_->Read({block.data.get() + block.size, capacity_ - block.size});
        if (n == 0) {
          block.last = true;
          break;
        }
        block.size += n;
      }
    } catch (const NumberedError& error) {
      block.error = error;
    }
    const bool done = block.last || block.error;
    lock.lock();
    full_.push_back(std::move(block));
    changed_.notify_all();
    if (done) return;
  }
}

bool TextChannel::Fill() {
  if (read_error_) throw *read_error_;
  if (last_block_) return false;
  if (previous_.data) {
    const char* block = previous_.data.get();
    if (last_line_.data() >= block && last_line_.data() < block + capacity_) {
      kept_line_.Assign(last_line_);
      last_line_ = kept_line_.view();
    }
  }
  std::unique_lock lock(mutex_);
  if (previous_.data) {
    empty_.push_back(std::move(previous_));
    changed_.notify_all();
  }
  if (current_.data) previous_ = std::move(current_);
  changed_.wait(lock, [this] { return !full_.empty(); });
  Block next = std::move(full_.front());
  full_.erase(full_.begin());
  lock.unlock();
  // The bytes read before a failure are handed out first; the failure comes with the next Fill,
  // and with every one after it.
  if (next.error) read_error_ = std::move(next.error);
  if (next.size == 0 && read_error_) throw *read_error_;
  block_offset_ += end_;
  current_ = std::move(next);
  data_ = current_.data.get();
  begin_ = 0;
  end_ = current_.size;
  last_block_ = current_.last;
  return end_ != 0;
}

std::string_view TextChannel::ReadSplitLine() {
  split_turn_ = 1 - split_turn_;
  LineBuffer& line = split_lines_[static_cast<std::size_t>(split_turn_)];
  line.SetSize(0);
  for (;;) {
    const char* start = data_ + begin_;
    const std::size_t available = end_ - begin_;
    const char* cr = FindCr(start, start + available);
    if (cr == nullptr) {
      line.Append({start, available});
      begin_ = end_;
      if (!Fill()) return line.view();  // the last line, ended by the end of the file
      continue;
    }
    line.Append({start, static_cast<std::size_t>(cr - start)});
    begin_ = static_cast<std::size_t>(cr + 1 - data_);
    if ((begin_ < end_ || Fill()) && data_[begin_] == kLf) ++begin_;
    return line.view();
  }
}

// ---- Output ----

void TextChannel::WriteBehind() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !full_.empty(); });
    if (full_.empty()) return;  // stopped, and nothing left to write
    Block block = std::move(full_.front());
    full_.erase(full_.begin());
    worker_busy_ = true;
    const bool failed = write_error_.has_value();
    lock.unlock();
    std::optional<NumberedError> error;
    if (!failed) {
      try {
        file_->Write({block.data.get(), block.size});
      } catch (const NumberedError& e) {
        error = e;
      }
    }
    lock.lock();
    if (error && !write_error_) {
      write_error_ = std::move(error);
      write_failed_.store(true, std::memory_order_relaxed);
    }
    block.size = 0;
    empty_.push_back(std::move(block));
    worker_busy_ = false;
    changed_.notify_all();
  }
}

void TextChannel::Flush() {
  if (end_ == 0) return;
  std::unique_lock lock(mutex_);
  current_.size = end_;
  full_.push_back(std::move(current_));
  changed_.notify_all();
  changed_.wait(lock, [this] { return !empty_.empty(); });
  current_ = std::move(empty_.back());
  empty_.pop_back();
  data_ = current_.data.get();
  end_ = 0;
}

void TextChannel::WaitUntilWritten() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return full_.empty() && !worker_busy_; });
}

void TextChannel::WriteLongLine(std::string_view text) {
  Flush();
  if (text.size() + 2 > capacity_) {
    // Longer than a whole block: write it straight through, after what came before it.
    WaitUntilWritten();
    if (write_failed_.load(std::memory_order_relaxed)) ThrowWriteError();
    try {
      file_->Write(text);
    } catch (const NumberedError& error) {
      const std::lock_guard lock(mutex_);
      write_error_ = error;
      write_failed_.store(true, std::memory_order_relaxed);
      throw;
    }
    text = {};
  }
  if (write_failed_.load(std::memory_order_relaxed)) ThrowWriteError();
  WriteLine(text);
}

void TextChannel::Close() {
  std::optional<NumberedError> failure;
  if (mode_ == ChannelMode::kOutput) {
    if (!write_failed_.load(std::memory_order_relaxed)) Flush();
    WaitUntilWritten();
    const std::lock_guard lock(mutex_);
    failure = write_error_;
  }
  StopWorker();
  try {
    file_->Close();
  } catch (const NumberedError& error) {
    // Nothing is lost when an input fails to close; an output may have lost data.
    if (mode_ == ChannelMode::kOutput && !failure) failure = error;
  }
  if (failure) throw *failure;
}

// ---- Channel table ----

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
