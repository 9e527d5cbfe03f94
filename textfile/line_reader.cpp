#include "textfile/line_reader.h"

#include <algorithm>
#include <new>
#include <tuple>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kelvane {

namespace {

const char* FindCrOrLfPlain(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') return bytes + i;
  }
  return nullptr;
}

#if defined(__x86_64__)

// The bits of the bytes of `v` that are CR or LF, one bit a byte.
inline unsigned CrOrLfBits(__m128i v) {
  const __m128i hits =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

inline __m128i Load(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Every x86-64 processor has SSE2.
const char* FindCrOrLfSse2(const char* bytes, std::size_t size) {
  if (size < 16) return FindCrOrLfPlain(bytes, size);
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    if (const unsigned bits = CrOrLfBits(Load(bytes + i))) return bytes + i + __builtin_ctz(bits);
  }
  if (i == size) return nullptr;
  // The last, partial vector: the final 16 bytes, without those already searched.
  const std::size_t last = size - 16;
  const unsigned bits = CrOrLfBits(Load(bytes + last)) >> (i - last) << (i - last);
  return bits != 0 ? bytes + last + __builtin_ctz(bits) : nullptr;
}

__attribute__((target("avx2"))) inline unsigned CrOrLfBits(__m256i v) {
  const __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')),
                                       _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')));
  return static_cast<unsigned>(_mm256_movemask_epi8(hits));
}

__attribute__((target("avx2"))) inline __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) const char* FindCrOrLfAvx2(const char* bytes, std::size_t size) {
  if (size < 32) return FindCrOrLfSse2(bytes, size);
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    if (const unsigned bits = CrOrLfBits(Load32(bytes + i))) return bytes + i + __builtin_ctz(bits);
  }
  if (i == size) return nullptr;
  const std::size_t last = size - 32;
  const unsigned bits = CrOrLfBits(Load32(bytes + last)) >> (i - last) << (i - last);
  return bits != 0 ? bytes + last + __builtin_ctz(bits) : nullptr;
}

#endif

// The line-end bits of up to 64 bytes, one word, byte by byte.
template <bool kLfToo>
std::uint64_t LineEndWordPlain(const char* bytes, std::size_t size) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\r' || (kLfToo && bytes[i] == '\n')) word |= std::uint64_t{1} << i;
  }
  return word;
}

template <bool kLfToo>
void MarkLineEndsPlain(const char* bytes, std::size_t size, std::uint64_t* bits) {
  for (std::size_t i = 0; i < size; i += 64) {
    bits[i / 64] = LineEndWordPlain<kLfToo>(bytes + i, std::min<std::size_t>(size - i, 64));
  }
}

void MarkLineEndsPlain(const char* bytes, std::size_t size, bool lf_too, std::uint64_t* bits) {
  if (lf_too) return MarkLineEndsPlain<true>(bytes, size, bits);
  MarkLineEndsPlain<false>(bytes, size, bits);
}

#if defined(__x86_64__)

// The bits of the bytes of `v` that end a line, one bit a byte.
template <bool kLfToo>
inline std::uint64_t LineEndBits(__m128i v) {
  __m128i hits = _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'));
  if (kLfToo) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

template <bool kLfToo>
void MarkLineEndsSse2(const char* bytes, std::size_t size, std::uint64_t* bits) {
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    bits[i / 64] = LineEndBits<kLfToo>(Load(bytes + i)) |
                   LineEndBits<kLfToo>(Load(bytes + i + 16)) << 16 |
                   LineEndBits<kLfToo>(Load(bytes + i + 32)) << 32 |
                   LineEndBits<kLfToo>(Load(bytes + i + 48)) << 48;
  }
  if (i < size) bits[i / 64] = LineEndWordPlain<kLfToo>(bytes + i, size - i);
}

void MarkLineEndsSse2(const char* bytes, std::size_t size, bool lf_too, std::uint64_t* bits) {
  if (lf_too) return MarkLineEndsSse2<true>(bytes, size, bits);
  MarkLineEndsSse2<false>(bytes, size, bits);
}

template <bool kLfToo>
__attribute__((target("avx2"))) inline std::uint64_t LineEndBits(__m256i v) {
  __m256i hits = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'));
  if (kLfToo) hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

template <bool kLfToo>
__attribute__((target("avx2"))) void MarkLineEndsAvx2(const char* bytes, std::size_t size,
                                                      std::uint64_t* bits) {
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    bits[i / 64] =
        LineEndBits<kLfToo>(Load32(bytes + i)) | LineEndBits<kLfToo>(Load32(bytes + i + 32)) << 32;
  }
  if (i < size) bits[i / 64] = LineEndWordPlain<kLfToo>(bytes + i, size - i);
}

__attribute__((target("avx2"))) void MarkLineEndsAvx2(const char* bytes, std::size_t size,
                                                      bool lf_too, std::uint64_t* bits) {
  if (lf_too) return MarkLineEndsAvx2<true>(bytes, size, bits);
  MarkLineEndsAvx2<false>(bytes, size, bits);
}

#endif

constexpr LineEndMarking kMarkings[] = {
    {"plain", KernelLevel::kPlain, nullptr, MarkLineEndsPlain},
#if defined(__x86_64__)
    {"sse2", KernelLevel::kSse2, nullptr, MarkLineEndsSse2},
    {"avx2", KernelLevel::kAvx2, nullptr, MarkLineEndsAvx2},
#endif
};

const LineEndMarking& kMarking = ChooseKernel(std::span<const LineEndMarking>(kMarkings));
const auto kMark = kMarking.mark;

constexpr LineEndSearch kSearches[] = {
    {"plain", KernelLevel::kPlain, nullptr, FindCrOrLfPlain},
#if defined(__x86_64__)
    {"sse2", KernelLevel::kSse2, nullptr, FindCrOrLfSse2},
    {"avx2", KernelLevel::kAvx2, nullptr, FindCrOrLfAvx2},
#endif
};

// The search the readers use, chosen before main.
const LineEndSearch& kSearch = ChooseKernel(std::span<const LineEndSearch>(kSearches));
const auto kFind = kSearch.find;

}  // namespace

std::span<const LineEndSearch> CrOrLfSearches() { return kSearches; }

const LineEndSearch& ChosenCrOrLfSearch() { return kSearch; }

const char* FindCrOrLf(const char* bytes, std::size_t size) { return kFind(bytes, size); }

std::span<const LineEndMarking> LineEndMarkings() { return kMarkings; }

std::size_t ListLineEnds(const std::uint64_t* bits, const char* bytes, std::size_t size,
                         bool lf_too, std::uint32_t* ends) {
  std::size_t n = 0;
  const std::size_t words = (size + 63) / 64;
  // Whether the last byte of the word before is marked.
  std::uint64_t carried = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t word = bits[w];
    if (lf_too) {
      // A marked byte right after a marked byte may be the LF of a CR LF pair.
      std::uint64_t pairs = word & (word << 1 | carried);
      carried = word >> 63;
      while (pairs != 0) {
        const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(pairs));
        if (bytes[at] == '\n' && bytes[at - 1] == '\r') word &= ~(std::uint64_t{1} << (at % 64));
        pairs &= pairs - 1;
      }
    }
    for (; word != 0; word &= word - 1) {
      ends[n++] =
          static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
    }
  }
  return n;
}

const LineEndMarking& ChosenLineEndMarking() { return kMarking; }

namespace {

// The size a reader's blocks are made, from the one asked for.
std::size_t UsableBlockSize(std::size_t block_size) {
  return std::clamp<std::size_t>(block_size, 1, LineReader::kLargestBlock);
}

}  // namespace

LineReader::LineReader(std::unique_ptr<File> file, std::string path, std::size_t block_size,
                       std::uint64_t longest_line, LineEnds ends, BlockCheck check)
    : file_(std::move(file)),
      path_(std::move(path)),
      longest_line_(longest_line),
      ends_(ends),
      size_(file_->Size()),
      ahead_(file_->ReadsAhead() && size_ &&
             *size_ > kBlocksReadAhead * UsableBlockSize(block_size)),
      check_(check),
      worker_(
          ahead_ ? kBlocksReadAhead : kBlocks, UsableBlockSize(block_size),
          [this](Block& block) { return Fill(block); }, BlockWorker::Start::kWithWorker, true,
          ahead_ ? kReadingThreads : 1) {}

LineReader::~LineReader() {
  if (!ahead_) return;
  worker_.Stop();
  try {
    file_->ReadAheadDone(BytesRead());
  } catch (...) {
    // Where a shared descriptor's offset is left matters less than the run's own outcome.
  }
}

void LineReader::CheckNotShrunk() const {
  if (!size_) return;
  if (const std::optional<std::uint64_t> now = file_->SizeNow(); now && *now < *size_) {
    throw NumberedError(ErrorNumber::kDeviceIoError, path_, "the file shrank");
  }
}

void LineReader::Mark(Block& block) const {
  const bool lf_too = ends_ == LineEnds::kCrOrLf;
  kMark(block.data.get(), block.size, lf_too, block.line_ends.get());
  block.end_count =
      ListLineEnds(block.line_ends.get(), block.data.get(), block.size, lf_too, block.ends.get());
}

void LineReader::Finish(Block& block) const {
  Mark(block);
  if (const BlockCheck checker = check_.load(std::memory_order_relaxed)) {
    std::tie(block.checked_begin, block.checked_end) = checker(block.data.get(), block.size);
  }
}

bool LineReader::Fill(Block& block) {
  block.size = 0;
  block.end = false;
  block.error.reset();
  block.checked_begin = block.checked_end = 0;
  // Read ahead, a block lies at its own place: every block before it is full, and one that is
  // not ends the reading.
  const std::uint64_t offset = ahead_ ? block.number * worker_.capacity() : filled_;
  try {
    while (block.size < worker_.capacity()) {
      const std::span<char> room(block.data.get() + block.size, worker_.capacity() - block.size);
      const std::size_t n =
          ahead_ ? file_->ReadAhead(room, offset + block.size) : file_->Read(room);
      if (n == 0) {
        if (size_ && offset + block.size < *size_) {
          throw NumberedError(ErrorNumber::kDeviceIoError, path_, "the file shrank");
        }
        block.end = true;
        Finish(block);
        return false;
      }
      block.size += n;
      if (!ahead_) filled_ += n;
      // A pipe hands its lines on as they come, rather than once a block's worth has arrived.
      if (!size_) break;
    }
  } catch (...) {
    // The bytes read before the failure are handed out before it.
    Mark(block);
    throw;
  }
  Finish(block);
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
  next_end_ = 0;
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
    const std::size_t end = FindEnd(begin_);
    const std::size_t piece = (end == kNoEnd ? current_.size : end) - begin_;
    if (line.size() + piece > longest_line_) ThrowTooLong();
    try {
      line.Append({start, piece});
    } catch (const std::bad_alloc&) {
      ThrowTooLong();
    }
    if (end != kNoEnd) {
      SkipTerminator(end);
      break;
    }
    begin_ = current_.size;
    if (cancel_ != nullptr && cancel_->Requested()) throw Cancelled();
    if (gather_limit_ != 0 && line.size() >= gather_limit_) return line.view();
  }
  gathering_ = false;
  // The line before this one stays until the next is handed out, so two long lines may be held at
  // once: each holds no more room than it needs.
  if (line.size() > worker_.capacity()) line.ShrinkToFit();
  gathered_turn_ = 1 - gathered_turn_;
  last_checked_ = false;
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
