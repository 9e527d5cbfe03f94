#include "textfile/line_reader.h"

#include <algorithm>
#include <new>
#include <utility>

namespace kelvane {

LineReader::LineReader(std::unique_ptr<File> file, std::string path, std::size_t block_size,
                       std::uint64_t longest_line)
    : file_(std::move(file)),
      path_(std::move(path)),
      longest_line_(longest_line),
      size_(file_->Size()),
      worker_(
          kBlocks, std::max<std::size_t>(block_size, 1),
          [this](Block& block) { return Fill(block); }, BlockWorker::Start::kWithWorker) {}

LineReader::~LineReader() = default;

bool LineReader::Fill(Block& block) {
  block.size = 0;
  block.end = false;
  block.error.reset();
  while (block.size < worker_.capacity()) {
    const std::size_t n =
        file_->Read({block.data.get() + block.size, worker_.capacity() - block.size});
    if (n == 0) {
      if (size_ && filled_ < *size_) {
        throw NumberedError(ErrorNumber::kDeviceIoError, path_, "the file shrank");
      }
      block.end = true;
      return false;
    }
    block.size += n;
    filled_ += n;
    // A pipe hands its lines on as they come, rather than once a block's worth has arrived.
    if (!size_) break;
  }
  return true;
}

bool LineReader::NextBlock() {
  if (failure_) throw *failure_;
  if (current_.end) return false;
  if (current_.data) {
    block_offset_ += current_.size;
    // The first block used up since the last line was handed out may hold that line.
    if (held_.data) {
      worker_.Give(std::move(current_));
    } else {
      held_ = std::move(current_);
    }
  }
  current_ = worker_.Take();
  begin_ = 0;
  // The bytes read before a failure are handed out first; the failure comes with the next block,
  // and with every one after it.
  if (current_.error) failure_ = std::move(current_.error);
  if (current_.size == 0 && failure_) throw *failure_;
  return current_.size != 0;
}

std::string_view LineReader::ReadGatheredLine() {
  LineBuffer& line = gathered_[1 - gathered_turn_];
  if (!gathering_) {
    line.SetSize(0);
    gathered_offset_ = block_offset_ + begin_;
    gathering_ = true;
  }
  for (;;) {
    if (begin_ == current_.size && !NextBlock()) break;  // the last line, ended by the file
    const char* start = current_.data.get() + begin_;
    const std::size_t available = current_.size - begin_;
    const void* cr = std::memchr(start, kCr, available);
    const std::size_t piece =
        cr == nullptr ? available : static_cast<std::size_t>(static_cast<const char*>(cr) - start);
    if (line.size() + piece > longest_line_) ThrowTooLong();
    try {
      line.Append({start, piece});
    } catch (const std::bad_alloc&) {
      ThrowTooLong();
    }
    if (cr != nullptr) {
      SkipTerminator(begin_ + piece);
      break;
    }
    begin_ = current_.size;
    if (cancel_ != nullptr && cancel_->Requested()) throw Cancelled();
  }
  gathering_ = false;
  // The line before this one stays until the next is handed out, so two long lines may be held at
  // once: each holds no more room than it needs.
  if (line.size() > worker_.capacity()) line.ShrinkToFit();
  gathered_turn_ = 1 - gathered_turn_;
  return HandOut(line.view(), gathered_offset_, Holder::kGathered);
}

LinePosition LineReader::NextLinePosition() {
  // A line whose gathering a cancel interrupted begins where the gathering began.
  if (gathering_) return {last_position_.number + 1, gathered_offset_};
  Available();
  return {last_position_.number + 1, BytesRead()};
}

void LineReader::MoveLastLine(LineBuffer& line) {
  switch (last_holder_) {
    case Holder::kBlock:
      line.Assign(last_line_);
      break;
    case Holder::kGathered:
      swap(line, gathered_[gathered_turn_]);
      break;
    case Holder::kMoved:
      return;
  }
  last_line_ = line.view();
  last_holder_ = Holder::kMoved;
}

void LineReader::ThrowPastEnd() const { throw NumberedError(ErrorNumber::kInputPastEnd, path_); }

void LineReader::ThrowTooLong() {
  failure_ = NumberedError(ErrorNumber::kOutOfMemory, path_,
                           "line " + std::to_string(last_position_.number + 1) +
                               ", starting at byte " + std::to_string(gathered_offset_) +
                               ", is too long to hold in memory (at most " +
                               std::to_string(longest_line_) + " bytes)");
  gathering_ = false;
  begin_ = current_.size;
  // Gives back what the line took, which may be most of the machine's memory.
  LineBuffer spent;
  swap(spent, gathered_[1 - gathered_turn_]);
  throw *failure_;
}

}  // namespace kelvane
