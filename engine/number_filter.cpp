#include "engine/number_filter.h"

#include <cstring>

namespace kelvane {

namespace {

// The rule as a table: the kept characters are the codes 43 to 57 ('+' to '9') but for 44 (',')
// and 47 ('/').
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

void FilterByTable(const char* in, char* out, std::size_t size) {
  const auto* from = reinterpret_cast<const unsigned char*>(in);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(kTable.to[from[i]]);
}

#if defined(__x86_64__)

// The vector versions use the compiler's portable vector types, which become the processor's
// vector instructions, and are branch-free: a data-dependent branch per byte costs more than the
// filter itself.
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Bytes32 = unsigned char __attribute__((vector_size(32)));

template <typename Bytes>
__attribute__((always_inline)) inline void FilterVector(const char* in, char* out) {
  Bytes c;
  std::memcpy(&c, in, sizeof c);
  const auto in_range = (c - '+') <= ('9' - '+');
  const auto excluded = (c == ',') | (c == '/');
  const auto keep = reinterpret_cast<Bytes>(in_range & ~excluded);
  const Bytes result = ((c ^ ' ') & keep) ^ ' ';
  std::memcpy(out, &result, sizeof result);
}

// Filters [0, size) a vector at a time. The last, partial vector is done by filtering the final
// vector's worth of bytes again, which rewrites some of them with the values they have. Shorter
// input goes by the table.
template <typename Bytes>
__attribute__((always_inline)) inline void FilterVectors(const char* in, char* out,
                                                         std::size_t size) {
  constexpr std::size_t kWidth = sizeof(Bytes);
  if (size < kWidth) return FilterByTable(in, out, size);
  for (std::size_t i = 0; i + kWidth <= size; i += kWidth) FilterVector<Bytes>(in + i, out + i);
  FilterVector<Bytes>(in + size - kWidth, out + size - kWidth);
}

// Every x86-64 processor has SSE2.
void FilterSse2(const char* in, char* out, std::size_t size) {
  FilterVectors<Bytes16>(in, out, size);
}

__attribute__((target("avx2"))) void FilterAvx2(const char* in, char* out, std::size_t size) {
  if (size < 32) return FilterVectors<Bytes16>(in, out, size);
  FilterVectors<Bytes32>(in, out, size);
}

#endif

constexpr NumberFilterVariant kVariants[] = {
    {"table", KernelLevel::kPlain, nullptr, FilterByTable},
#if defined(__x86_64__)
    {"sse2", KernelLevel::kSse2, nullptr, FilterSse2},
    {"avx2", KernelLevel::kAvx2, nullptr, FilterAvx2},
#endif
};

}  // namespace

std::span<const NumberFilterVariant> NumberFilterVariants() { return kVariants; }

const NumberFilterVariant& BestNumberFilter() {
  static const NumberFilterVariant& best =
      ChooseKernel(std::span<const NumberFilterVariant>(kVariants));
  return best;
}

}  // namespace kelvane
