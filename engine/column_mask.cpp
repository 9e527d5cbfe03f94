#include "engine/column_mask.h"

#include <algorithm>

#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

constexpr char kBlank = ' ';

}  // namespace

ColumnTable ParseMask(std::string_view mask) {
  ColumnTable table;
  std::size_t position = 0;  // 0-based scan position
  while (position < mask.size()) {
    if (mask[position] == kBlank) {
      ++position;
      continue;
    }
    const std::size_t run_end = std::min(mask.find(kBlank, position), mask.size());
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

void ApplyMask(std::string_view line, const ColumnTable& table, std::string& out) {
  if (table.Count == 0) {
    throw NumberedError(ErrorNumber::kInvalidArgument, {}, "the mask marks no column");
  }
  out.clear();
  for (int k = 1; k <= table.Count; ++k) {
    if (k > 1) out.push_back(kBlank);
    const auto start = static_cast<std::size_t>(table.Start[k] - 1);
    if (start < line.size())
      out.append(line.substr(start, static_cast<std::size_t>(table.Width[k])));
  }
}

}  // namespace kelvane
