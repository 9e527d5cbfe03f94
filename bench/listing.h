#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::bench {

// The characters a listing is written in: ASCII, one byte each, or UTF-8, where about one
// character in ten (none of them in the date or the amount) takes two to four bytes.
enum class ListingText { kAscii, kUtf8 };

// The lines of the benchmark listing, 74 characters each without their terminator: a date in
// columns 1-10, words, an amount in columns 30-39, an account number and a reference with commas
// and slashes. The same seed always gives the same lines.
class ListingLines {
 public:
  static constexpr std::size_t kLineLength = 74;

  explicit ListingLines(std::uint64_t seed, ListingText text = ListingText::kAscii)
      : state_(seed), text_(text) {}
  // Appends the next line, without a terminator, to `out`.
  void AppendLine(std::string& out);

 private:
  std::uint64_t Next();
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
  // Appends the ASCII `line`, some of its characters outside the date and the amount replaced
  // by characters of two to four bytes.
  void AppendUtf8(const char* line, std::string& out);

  std::uint64_t state_;
  ListingText text_;
};

// At least `bytes` bytes of listing, each line followed by `terminator`.
std::string MakeListing(std::size_t bytes, std::uint64_t seed, std::string_view terminator,
                        ListingText text = ListingText::kAscii);

// The lines of a listing whose lines end in CR LF, without their terminators, as a run hands
// them over; they point into `listing`.
std::vector<std::string_view> SplitCrLfLines(std::string_view listing);

}  // namespace kelvane::bench
