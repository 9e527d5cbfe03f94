#include "engine/mask_text.h"

#include <cstddef>

namespace kelvane {

namespace {

// The length of the well-formed UTF-8 sequence that begins `text` (not empty), or 0 when its first
// byte begins none (Unicode's table of well-formed byte sequences).
std::size_t SequenceLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The range of the second byte, which rules out overlong forms, surrogates and code points
  // above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string MaskFromText(std::string_view text) {
  std::string mask;
  mask.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = SequenceLength(text);
    mask += text.front() == ' ' ? ' ' : 'X';
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return mask;
}

CodePoint FirstCodePoint(std::string_view text) {
  if (text.empty()) return {};
  const std::size_t length = SequenceLength(text);
  if (length == 0) return {};
  // The lead byte keeps 7, 5, 4 or 3 bits; each continuation byte 6.
  static constexpr unsigned char kLeadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  char32_t value = static_cast<unsigned char>(text[0]) & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
  }
  return {value, length};
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace kelvane
