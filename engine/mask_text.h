#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane {

// The byte mask that ParseMask takes for a mask given as UTF-8 text, whatever the encoding of the
// listing it is used on: one position per code point, a blank (' ') for U+0020 and a mark ('X')
// for every other code point. Each byte that is not part of a well-formed UTF-8 sequence is one
// position too, a mark. Never throws but std::bad_alloc.
std::string MaskFromText(std::string_view text);

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

// One character of UTF-8 text: its code point and the bytes it takes.
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;  // 0: the text does not begin with a well-formed sequence, or is empty
};

// The character that `text` begins with, as IsUtf8 reads it.
CodePoint FirstCodePoint(std::string_view text);

}  // namespace kelvane
