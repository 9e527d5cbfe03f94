#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace kelvane {

// The columns a mask keeps, numbered 1 to Count from left to right; entry 0 is never used.
struct ColumnTable {
  static constexpr int kMaxColumns = 255;

  int Count = 0;
  /// Start[k]: the 1-based position in the line where column k begins.
  std::array<std::int32_t, kMaxColumns + 1> Start{};
  /// Width[k]: the number of characters of column k, at least 1.
  std::array<std::int32_t, kMaxColumns + 1> Width{};
};

// Where the columns of a table lie in one line, in bytes: column k (from 1) is the bytes
// [Bounds[2k - 2], Bounds[2k - 1]), none of them past the line's end. For a line whose
// characters take more than a byte each; only the first 2 * Count bounds are ever set.
struct ColumnSpans {
  int Count = 0;
  std::array<std::size_t, 2 * ColumnTable::kMaxColumns> Bounds;
};

// Column k of `table` or `spans` in a line: the offset of its first byte, and the most bytes it
// takes (a column may reach past the line's end).
inline std::pair<std::size_t, std::size_t> ColumnBytes(const ColumnTable& table, int k) {
  return {static_cast<std::size_t>(table.Start[k] - 1), static_cast<std::size_t>(table.Width[k])};
}
inline std::pair<std::size_t, std::size_t> ColumnBytes(const ColumnSpans& spans, int k) {
  const std::size_t begin = spans.Bounds[static_cast<std::size_t>(2 * k - 2)];
  return {begin, spans.Bounds[static_cast<std::size_t>(2 * k - 1)] - begin};
}

// How a mask's marked positions make columns.
enum class ColumnMode {
  kByBlank,   // each run of adjacent marked positions is one column
  kByLetter,  // each run of one and the same character is one column: AAAABBBB is two
};

// The name of `mode` on the command line and in a mask file: "by-blank" or "by-letter".
std::string_view ColumnModeName(ColumnMode mode);
// The mode named `name`, or nothing for a name that is none of ColumnModeName's.
std::optional<ColumnMode> ColumnModeNamed(std::string_view name);

// Every character of the mask other than the blank (code 32) marks the column under it; each run
// of adjacent marked positions is one column, or with ColumnMode::kByLetter each run of one
// byte value. Throws subscript out of range (9) as soon as a 256th
// column begins, and overflow (6), before looking at it, for a mask whose positions do not fit in
// a column entry (2^31 characters or more). An empty mask, or one of blanks only, gives no column.
ColumnTable ParseMask(std::string_view mask, ColumnMode mode = ColumnMode::kByBlank);

// ApplyMask may write this many bytes beyond the line it makes.
inline constexpr std::size_t kMaskSlack = 16;

namespace column_mask {

[[noreturn]] void ThrowNoColumn();

// Copies the `n` bytes at `from` to `to`, where `room` bytes may be read at `from` and `to` may
// be written kMaskSlack bytes beyond n. A short piece is copied as one fixed-size block, which the
// compiler turns into a single vector move instead of a call.
inline void CopyPiece(char* to, const char* from, std::size_t n, std::size_t room) {
  if (n <= kMaskSlack && room >= kMaskSlack) {
    std::memcpy(to, from, kMaskSlack);
  } else {
    std::memcpy(to, from, n);
  }
}

// ApplyMask over the columns of a table or of spans; inline, so that a run's loop over its lines
// makes no call for each line.
template <typename Columns>
inline std::size_t Join(std::string_view line, const Columns& columns, char* out) {
  if (columns.Count == 0) ThrowNoColumn();
  char* end = out;
  for (int k = 1; k <= columns.Count; ++k) {
    if (k > 1) *end++ = ' ';
    const auto [start, width] = ColumnBytes(columns, k);
    if (start < line.size()) {
      const std::size_t room = line.size() - start;
      const std::size_t n = std::min(width, room);
      CopyPiece(end, line.data() + start, n, room);
      end += n;
    }
  }
  return static_cast<std::size_t>(end - out);
}

}  // namespace column_mask

// Cuts `line` to the table's columns and joins the pieces with one blank each: a column beyond the
// end of the line gives an empty piece, and the blanks between pieces stay. Writes the result at
// `out` and returns its length. `out` has room for the pieces, a blank between each two, and
// kMaskSlack bytes more; the columns never overlap, so the pieces hold at most the whole line or
// the columns' total width, whichever is less. Throws invalid procedure call or argument (5) when
// the table has no column.
inline std::size_t ApplyMask(std::string_view line, const ColumnTable& table, char* out) {
  return column_mask::Join(line, table, out);
}
// The same for columns that lie where `spans` say.
inline std::size_t ApplyMask(std::string_view line, const ColumnSpans& spans, char* out) {
  return column_mask::Join(line, spans, out);
}

}  // namespace kelvane
