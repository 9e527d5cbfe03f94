#include "engine/column_mask.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

constexpr char kBlank = ' ';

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
    const std::size_t run_end =
        std::min(mode == ColumnMode::kByLetter ? mask.find_first_not_of(mask[position], position)
                                               : mask.find(kBlank, position),
                 mask.size());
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

namespace {

[[noreturn]] void ThrowNoColumn() {
  throw NumberedError(ErrorNumber::kInvalidArgument, {}, "the mask marks no column");
}

// ApplyMask over the columns of a table or of spans.
template <typename Columns>
std::size_t Join(std::string_view line, const Columns& columns, char* out) {
  if (columns.Count == 0) ThrowNoColumn();
  char* end = out;
  for (int k = 1; k <= columns.Count; ++k) {
    if (k > 1) *end++ = kBlank;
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

}  // namespace

std::size_t ApplyMask(std::string_view line, const ColumnTable& table, char* out) {
  return Join(line, table, out);
}

std::size_t ApplyMask(std::string_view line, const ColumnSpans& spans, char* out) {
  return Join(line, spans, out);
}

}  // namespace kelvane
