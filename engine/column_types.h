#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/column_mask.h"
#include "engine/typed_values.h"

namespace kelvane {

// What the mask makes of a column's piece.
enum class ColumnType : std::uint8_t {
  kText,    // the piece as the format writes it
  kNumber,  // an amount, read and written in its canonical form (ReadNumber)
  kDate,    // a date, read and written as YYYY-MM-DD (DateStyle::Read)
};

// The mask letters that make a column typed: a column written in N alone is a number column
// when a number style is set, one written in D alone a date column when a date style is set.
inline constexpr char32_t kNumberLetter = U'N';
inline constexpr char32_t kDateLetter = U'D';

// Which of a mask's columns are typed, and how their pieces read. With no column typed, the mask
// writes every piece as the format does.
struct ColumnTypes {
  // of[k]: the type of column k (from 1; of[0] is unused). Empty when no column is typed.
  std::vector<ColumnType> of;
  NumberStyle numbers;
  std::optional<DateStyle> dates;

  bool Any() const { return !of.empty(); }
  ColumnType Of(int k) const {
    return of.empty() ? ColumnType::kText : of[static_cast<std::size_t>(k)];
  }
  int Count(ColumnType type) const;
};

// The types of the columns of `table`, made of the mask `text` (UTF-8, as typed) in `mode`: a
// column whose every character is kNumberLetter is a number column when `numbers` is given, one
// whose every character is kDateLetter a date column when `dates` is given.
ColumnTypes TypesOfColumns(std::string_view text, const ColumnTable& table,
                           std::optional<NumberStyle> numbers, std::optional<DateStyle> dates);

}  // namespace kelvane
