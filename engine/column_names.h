#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output_format.h"

namespace kelvane {

// The fields of `record`, one CSV record as a person types it: fields split at commas, a field
// in double quotes may hold commas and doubled quotes, and the blanks around a field without
// quotes go. Nothing for a record that is not CSV (a quote left open, or text after a closing
// quote); `fault` then says why.
std::optional<std::vector<std::string>> ParseNameList(std::string_view record,
                                                      std::string* fault = nullptr);

// `names` as a header row gives them: an empty name becomes column_K (K its column number, from
// 1), and a name given before gets _2, _3 and so on, the first free one.
std::vector<std::string> UniqueNames(std::vector<std::string> names);

// The header row of `names` in `format`, without its line end: each name a field, as the mask
// formats a piece.
std::string HeaderRow(const std::vector<std::string>& names, OutputFormat format);

}  // namespace kelvane
