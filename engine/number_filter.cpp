#include "engine/number_filter.h"

#include <cstddef>
#include <cstring>

namespace kelvane {

namespace {

// Sixteen bytes at a time with the compiler's portable vector types: on x86-64 this is SSE2, on
// other processors their own vector unit or plain code. Branch-free, since a data-dependent branch
// per byte costs more than the filter itself.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

inline Bytes16 Filtered(Bytes16 c) {
  const auto keep = ((c - '0') <= 9) | (c == '+') | (c == '-') | (c == '.');
  const auto mask = reinterpret_cast<Bytes16>(keep);
  return (c & mask) | (' ' & ~mask);
}

// The same rule as a table, for lines shorter than one vector.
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

inline void FilterVector(const unsigned char* in, unsigned char* out) {
  Bytes16 chunk;
  std::memcpy(&chunk, in, sizeof chunk);
  chunk = Filtered(chunk);
  std::memcpy(out, &chunk, sizeof chunk);
}

}  // namespace

void FilterNumbers(std::string_view line, LineBuffer& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  auto* result = reinterpret_cast<unsigned char*>(out.Reserve(size));
  out.SetSize(size);
  constexpr std::size_t kWidth = sizeof(Bytes16);
  if (size < kWidth) {
    for (std::size_t i = 0; i < size; ++i) result[i] = kTable.to[in[i]];
    return;
  }
  for (std::size_t i = 0; i + kWidth <= size; i += kWidth) FilterVector(in + i, result + i);
  // The last, partial vector: filter the final 16 bytes again, which rewrites some of them with
  // the values they already have.
  FilterVector(in + size - kWidth, result + size - kWidth);
}

}  // namespace kelvane
