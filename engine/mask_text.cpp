/*
 * Turns mask text into a mask with one byte per code point, and tests text for well-formed UTF-8,
 * each time stepping by the length DecodeUtf8 reports.
 */
#include "engine/mask_text.h"

#include "engine/encoding.h"

namespace kelvane {

std::string MaskFromText(std::string_view text) {
  std::string mask;
  mask.reserve(text.size());
  while (!text.empty()) {
    mask += text.front() == ' ' ? ' ' : 'X';
    text.remove_prefix(DecodeUtf8(text).length);
  }
  return mask;
}

std::string MaskFromText(std::string_view text, ColumnMode mode) {
  if (mode == ColumnMode::kByBlank) return MaskFromText(text);
  std::string mask;
  mask.reserve(text.size());
  std::string_view previous;
  // Starts at 'B' so that the first mark flips it to 'A': "aab c" gives "AAB A".
  char letter = 'B';
  while (!text.empty()) {
    const Utf8Char c = DecodeUtf8(text);
    const std::string_view bytes = text.substr(0, c.length);
    if (bytes == " ") {
      mask += ' ';
    } else {
      // A byte outside a valid sequence is a character of its own, like any other.
      if (bytes != previous) letter = letter == 'A' ? 'B' : 'A';
      mask += letter;
    }
    // Blanks are remembered too, so "a a" gives "A B".
    previous = bytes;
    text.remove_prefix(c.length);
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
