#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane::bench {

// The lines of the benchmark listing, 74 characters each without their terminator: a date in
// columns 1-10, words, an amount in columns 30-39, an account number and a reference with commas
// and slashes. The same seed always gives the same lines.
class ListingLines {
 public:
  static constexpr std::size_t kLineLength = 74;

  explicit ListingLines(std::uint64_t seed) : state_(seed) {}
  // Appends the next line, without a terminator, to `out`.
  void AppendLine(std::string& out);

 private:
  std::uint64_t Next();
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

  std::uint64_t state_;
};

// At least `bytes` bytes of listing, each line followed by `terminator`.
std::string MakeListing(std::size_t bytes, std::uint64_t seed, std::string_view terminator);

}  // namespace kelvane::bench
