/*
 * Decides from a mask's letters which columns hold numbers or dates. TypesOfColumns decodes the
 * mask into characters, so that the table's positions index them, then tests whether each column
 * is written in one letter throughout; Count tallies the result.
 */
#include "engine/column_types.h"

#include <algorithm>

#include "engine/encoding.h"

namespace kelvane {

int ColumnTypes::Count(ColumnType type) const {
  // Entry 0 belongs to no column but holds kText, so counting it would give one text column too
  // many.
  return static_cast<int>(std::count(of.begin() + (of.empty() ? 0 : 1), of.end(), type));
}

ColumnTypes TypesOfColumns(std::string_view text, const ColumnTable& table,
                           std::optional<NumberStyle> numbers, std::optional<DateStyle> dates) {
  ColumnTypes types;
  if (numbers) types.numbers = *numbers;
  types.dates = dates;
  if (!numbers && !dates) return types;
  // The mask's characters by position, as ParseMask counted them.
  std::vector<char32_t> letters;
  letters.reserve(text.size());
  while (!text.empty()) {
    const Utf8Char c = DecodeUtf8(text);
    letters.push_back(c.valid ? c.code_point : U'\uFFFD');
    text.remove_prefix(c.length);
  }
  const auto written_in = [&](int k, char32_t letter) {
    // The table must come from this same text, or the range could leave `letters`. In "NNN DDDD"
    // column 2 has Start 5 and Width 4, which compares indexes 4 to 7.
    const auto begin = letters.begin() + (table.Start[k] - 1);
    return std::all_of(begin, begin + table.Width[k], [letter](char32_t c) { return c == letter; });
  };
  std::vector<ColumnType> of(static_cast<std::size_t>(table.Count) + 1, ColumnType::kText);
  bool any = false;
  for (int k = 1; k <= table.Count; ++k) {
    ColumnType& type = of[static_cast<std::size_t>(k)];
    if (numbers && written_in(k, kNumberLetter)) type = ColumnType::kNumber;
    if (dates && written_in(k, kDateLetter)) type = ColumnType::kDate;
    any |= type != ColumnType::kText;
  }
  if (any) types.of = std::move(of);
  return types;
}

}  // namespace kelvane
