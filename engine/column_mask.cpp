/*
 * Turns a mask into a table of columns by scanning it once from left to right, each run of
 * non-blank characters giving a start and a width. The mode decides only where a run ends. A mask
 * that is empty or all blanks comes back as a table without columns, since the error for that is
 * raised separately.
 */
#include "engine/column_mask.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

constexpr char kBlank = ' ';

}  // namespace

std::string_view ColumnModeName(ColumnMode mode) {
  return mode == ColumnMode::kByLetter ? "by-letter" : "by-blank";
}

std::optional<ColumnMode> ColumnModeNamed(std::string_view name) {
  for (const ColumnMode mode : {ColumnMode::kByBlank, ColumnMode::kByLetter}) {
    if (ColumnModeName(mode) == name) return mode;
  }
  return std::nullopt;
}

ColumnTable ParseMask(std::string_view mask, ColumnMode mode) {
  // Keeps the narrowing casts below lossless: no start or width can exceed the mask's size.
  if (mask.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw NumberedError(ErrorNumber::kOverflow, {},
                        "a mask has at most " +
                            std::to_string(std::numeric_limits<std::int32_t>::max()) +
                            " characters; this one has " + std::to_string(mask.size()));
  }
  ColumnTable table;
  std::size_t position = 0;  // 0-based scan position
  while (position < mask.size()) {
    if (mask[position] == kBlank) {
      ++position;
      continue;
    }
    // "AABB  C" gives start 1 width 4 and start 7 width 1 by blank, but 1/2, 3/2 and 7/1 by
    // letter. A run reaching the mask's end finds npos, which min cuts to the size.
    const std::size_t run_end =
        std::min(mode == ColumnMode::kByLetter ? mask.find_first_not_of(mask[position], position)
                                               : mask.find(kBlank, position),
                 mask.size());
    // Tested before the increment, so the tables are never indexed past kMaxColumns.
    if (table.Count == ColumnTable::kMaxColumns) {
      throw NumberedError(ErrorNumber::kSubscriptOutOfRange, {},
                          "a mask has at most 255 columns; column 256 begins at position " +
                              std::to_string(position + 1));
    }
    ++table.Count;
    table.Start[table.Count] = static_cast<std::int32_t>(position + 1);
    table.Width[table.Count] = static_cast<std::int32_t>(run_end - position);
    position = run_end;
  }
  return table;
}

namespace column_mask {

void ThrowNoColumn() {
  throw NumberedError(ErrorNumber::kInvalidArgument, {}, "the mask marks no column");
}

}  // namespace column_mask

}  // namespace kelvane
