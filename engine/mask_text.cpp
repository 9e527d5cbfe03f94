/*
 * Decodes UTF-8 one code point at a time, to build a byte mask or to check the text.
 */
#include "engine/mask_text.h"

#include "engine/encoding.h"

namespace kelvane {

std::string MaskFromText(std::string_view text) {
  std::string mask;
  // Each position uses up at least one byte, so this is always enough.
  mask.reserve(text.size());
  while (!text.empty()) {
    mask += text.front() == ' ' ? ' ' : 'X';
    text.remove_prefix(DecodeUtf8(text).length);
  }
  return mask;
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Char c = DecodeUtf8(text);
    if (!c.valid) return false;
    text.remove_prefix(c.length);
  }
  return true;
}

}  // namespace kelvane
