#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "textfile/line_buffer.h"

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

// Every character of the mask other than the blank (code 32) marks the column under it; each run
// of adjacent marked positions is one column. Throws subscript out of range (9) as soon as a 256th
// column begins. An empty mask, or one of blanks only, gives no column.
ColumnTable ParseMask(std::string_view mask);

// Cuts `line` to the table's columns and joins the pieces with one blank each: a column beyond the
// end of the line gives an empty piece, and the blanks between pieces stay. Writes the result into
// `out`, reusing its storage. Throws invalid procedure call or argument (5) when the table has no
// column.
void ApplyMask(std::string_view line, const ColumnTable& table, LineBuffer& out);

}  // namespace kelvane
