#pragma once

#include <string_view>

#include "textfile/line_buffer.h"

namespace kelvane {

// Keeps the thirteen characters that can belong to a written number (0 to 9, +, - and .) and
// replaces every other byte with a blank, so that each kept character stays in its column. The
// result in `out` has the length of `line`. Never fails.
void FilterNumbers(std::string_view line, LineBuffer& out);

}  // namespace kelvane
