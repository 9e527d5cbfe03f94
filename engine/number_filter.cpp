#include "engine/number_filter.h"

#include <cstddef>
#include <cstring>

namespace kelvane {

namespace {

// The filter works on 32 or 16 bytes at a time with the compiler's portable vector types, which
// become the processor's vector instructions (SSE2 on any x86-64, AVX2 where the processor has
// it). It is branch-free: a data-dependent branch per byte costs more than the filter itself.
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Bytes32 = unsigned char __attribute__((vector_size(32)));

// The kept characters are the codes 43 to 57 ('+' to '9') but for 44 (',') and 47 ('/').
template <typename Bytes>
inline void FilterBlock(const unsigned char* in, unsigned char* out) {
  Bytes c;
  std::memcpy(&c, in, sizeof c);
  const auto in_range = (c - '+') <= ('9' - '+');
  const auto excluded = (c == ',') | (c == '/');
  const auto keep = reinterpret_cast<Bytes>(in_range & ~excluded);
  const Bytes result = ((c ^ ' ') & keep) ^ ' ';
  std::memcpy(out, &result, sizeof result);
}

// Filters [0, size) in blocks of sizeof(Bytes) <= size. The last, partial block is done by
// filtering the final block's worth of bytes again, which rewrites some of them with the values
// they have.
template <typename Bytes>
inline void FilterBlocks(const unsigned char* in, unsigned char* out, std::size_t size) {
  constexpr std::size_t kWidth = sizeof(Bytes);
  for (std::size_t i = 0; i + kWidth <= size; i += kWidth) FilterBlock<Bytes>(in + i, out + i);
  FilterBlock<Bytes>(in + size - kWidth, out + size - kWidth);
}

// The same rule as a table, for lines shorter than one block.
struct FilterTable {
  unsigned char to[256];
  constexpr FilterTable() : to() {
    for (int c = 0; c < 256; ++c) {
      const bool keep = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
      to[c] = static_cast<unsigned char>(keep ? c : ' ');
    }
  }
};
constexpr FilterTable kTable;

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// One build for every x86-64, with the AVX2 version chosen at load time where the processor has it.
__attribute__((target_clones("avx2", "default")))
#endif
void FilterNumbers(std::string_view line, LineBuffer& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  auto* result = reinterpret_cast<unsigned char*>(out.Reserve(size));
  out.SetSize(size);
  if (size >= 32) {
    FilterBlocks<Bytes32>(in, result, size);
  } else if (size >= 16) {
    FilterBlocks<Bytes16>(in, result, size);
  } else {
    for (std::size_t i = 0; i < size; ++i) result[i] = kTable.to[in[i]];
  }
}

}  // namespace kelvane
