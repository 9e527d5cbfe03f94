#pragma once

#include <string>
#include <string_view>

#include "engine/column_mask.h"

namespace kelvane {

// The byte mask that ParseMask takes for a mask given as UTF-8 text, whatever the encoding of the
// listing it is used on: one position per code point, a blank (' ') for U+0020 and a mark ('X')
// for every other code point. Each byte that is not part of a well-formed UTF-8 sequence is one
// position too, a mark, as DecodeUtf8 reads it. Never throws but std::bad_alloc.
std::string MaskFromText(std::string_view text);
// The same for `mode`: with ColumnMode::kByLetter, each run of one and the same code point is
// marked with one letter, 'A' or 'B' by turns, so that neighbouring runs of different characters
// stay apart.
std::string MaskFromText(std::string_view text, ColumnMode mode);

// Whether `text` is well-formed UTF-8 (DecodeUtf8 finds no byte outside a valid sequence): no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

}  // namespace kelvane
