#include "textfile/line_writer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace kelvane {

namespace {

#if defined(__x86_64__)

// Takes the `size` bytes at `bytes` out of every processor's caches, a cache line at a time.
template <void (*kFlush)(const void*)>
void EvictWith(const char* bytes, std::size_t size) {
  constexpr std::uintptr_t kLine = 64;
  const auto end = reinterpret_cast<std::uintptr_t>(bytes) + size;
  for (auto at = reinterpret_cast<std::uintptr_t>(bytes) & ~(kLine - 1); at < end; at += kLine) {
    kFlush(reinterpret_cast<const void*>(at));
  }
}

// Every x86-64 processor has CLFLUSH; CLFLUSHOPT is the same without waiting on each line.
void Flush(const void* at) { _mm_clflush(at); }
__attribute__((target("clflushopt"))) void FlushOpt(const void* at) {
  _mm_clflushopt(const_cast<void*>(at));
}

bool HasFlushOpt() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // Structured extended features: EBX bit 23.
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & (1U << 23)) != 0;
}

const auto kEvict = HasFlushOpt() ? EvictWith<FlushOpt> : EvictWith<Flush>;

#endif

// After a block is written out, its bytes are taken out of the processor caches. The run's
// thread fills the block next, on another processor, and each of its stores into a line this
// processor still holds would first take the line back from here: a round trip between the two,
// dearest when they are far apart. A line that no cache holds comes from memory at less cost.
void Evict([[maybe_unused]] const char* bytes, [[maybe_unused]] std::size_t size) {
#if defined(__x86_64__)
  kEvict(bytes, size);
#endif
}

// The offset just after the last `newline` in `bytes`, where `before` is the byte that came
// before them; npos when they hold none.
std::size_t EndOfLastLine(std::string_view bytes, char before, Newline newline) {
  for (std::size_t i = bytes.size(); i > 0; --i) {
    if (bytes[i - 1] != '\n') continue;
    const char previous = i >= 2 ? bytes[i - 2] : before;
    if (newline == Newline::kLf || previous == '\r') return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view NewlineName(Newline newline) { return newline == Newline::kLf ? "lf" : "crlf"; }

std::optional<Newline> ParseNewline(std::string_view name) {
  for (const Newline newline : {Newline::kCrLf, Newline::kLf}) {
    if (name == NewlineName(newline)) return newline;
  }
  return std::nullopt;
}

LineWriter::LineWriter(std::size_t block_size, Newline newline, bool lines_hold_lf)
    : capacity_(std::max(block_size, kTerminatorSize)),
      newline_(newline),
      terminator_{newline == Newline::kLf ? '\n' : '\r', '\n'},
      terminator_size_(newline == Newline::kLf ? 1 : 2),
      newline_in_lines_(newline == Newline::kLf && lines_hold_lf),
      worker_(
          kBlocks, capacity_, [this](Block& block) { return WriteBlock(block); },
          BlockWorker::Start::kWithOwner) {
  current_ = worker_.Take();
}

LineWriter::~LineWriter() {
  if (!closed_) Abandon();
}

bool LineWriter::WriteBlock(Block& block) {
  std::string_view rest(block.data.get(), block.size);
  const std::uint64_t start = reached_;
  bool failed = false;
  try {
    while (!rest.empty()) {
      const std::size_t n = file_->Write(rest);
      reached_ += n;
      rest.remove_prefix(n);
    }
  } catch (const NumberedError& error) {
    block.error = error;
    failed = true;
  }
  const std::string_view written(block.data.get(), reached_ - start);
  if (block.line_end != 0 && written.size() >= block.line_end) {
    whole_lines_end_ = start + block.line_end;
  } else if (!newline_in_lines_) {
    const std::size_t line_end = EndOfLastLine(written, last_byte_, newline_);
    if (line_end != std::string_view::npos) whole_lines_end_ = start + line_end;
  }
  if (!written.empty()) last_byte_ = written.back();
  // Not when the owner waits for this block, as it does when the lines come faster than the
  // file takes them: evicting would keep it waiting longer.
  if (!worker_.OwnerWaits()) Evict(block.data.get(), block.size);
  return !failed;
}

void LineWriter::Keep(std::optional<NumberedError>& error) {
  if (error && !failure_) failure_ = std::move(error);
  error.reset();
}

void LineWriter::Flush() {
  if (failure_) throw *failure_;
  if (end_ == 0) return;
  current_.size = end_;
  current_.line_end = line_begin_;  // 0 when no line ended in this block
  written_before_ += end_;
  line_begin_ -= std::min(line_begin_, end_);
  worker_.Give(std::move(current_));
  current_ = worker_.Take();
  end_ = 0;
  Keep(current_.error);
  if (failure_) throw *failure_;
}

char* LineWriter::ReserveInNewBlock(std::size_t size) {
  if (size > capacity_ - kTerminatorSize) return nullptr;
  Flush();
  return current_.data.get();
}

void LineWriter::WriteLine(std::string_view text) {
  if (char* room = Reserve(text.size())) {
    if (!text.empty()) std::memcpy(room, text.data(), text.size());
    Commit(text.size());
    return;
  }
  Append(text);
  EndLine();
}

void LineWriter::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::span<char> room = Extend();
    const std::size_t n = std::min(room.size(), bytes.size());
    std::memcpy(room.data(), bytes.data(), n);
    Extended(n);
    bytes.remove_prefix(n);
  }
}

std::span<char> LineWriter::Extend() {
  if (end_ == capacity_) Flush();
  return {current_.data.get() + end_, capacity_ - end_};
}

void LineWriter::EndLine() {
  for (std::size_t i = 0; i < terminator_size_; ++i) {
    if (end_ == capacity_) Flush();
    current_.data[end_++] = terminator_[i];
  }
  line_begin_ = end_;
  ++lines_;
}

std::optional<NumberedError> LineWriter::Finish() {
  closed_ = true;
  worker_.Drain();
  // Blocks that came back after the last Flush may carry a failure.
  while (std::optional<Block> block = worker_.TryTake()) Keep(block->error);
  std::optional<NumberedError> failure = failure_;
  if (!file_) return failure;  // nothing was opened: nothing to settle
  if (reached_ != whole_lines_end_) {
    try {
      file_->Truncate(whole_lines_end_);
    } catch (const NumberedError& error) {
      if (!failure) failure = error;
    }
  }
  try {
    file_->Close();
  } catch (const NumberedError& error) {
    if (!failure) failure = error;
  }
  return failure;
}

void LineWriter::Close() {
  try {
    Flush();
  } catch (const NumberedError&) {
    // Kept in failure_, and thrown below once the file is closed.
  }
  if (std::optional<NumberedError> failure = Finish()) throw *failure;
}

void LineWriter::Abandon() noexcept {
  end_ = line_begin_;  // drops the line in the making
  try {
    Flush();
  } catch (...) {
    // The failure that stopped the run is the one to report.
  }
  try {
    Finish();
  } catch (...) {
    // Finish reports through its result; copying an error can still run out of memory.
  }
}

}  // namespace kelvane
