#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/column_mask.h"
#include "engine/encoding.h"

namespace kelvane {

// One column of a shown line: the character it stands for and the bytes it was read from.
struct Cell {
  char32_t code_point = 0;
  // Where the cell's bytes begin in the line, and how many there are.
  std::uint32_t first_byte = 0;
  std::uint8_t byte_count = 1;
  // The bytes form no character of the encoding; code_point is then the first byte's value.
  bool invalid = false;
};

// Turns the bytes of a line into the cells that show it.
class CellDecoder {
 public:
  virtual ~CellDecoder() = default;
  // Appends the cells of `bytes` to `cells`, at most `max_cells` of them; returns the bytes they
  // stand for.
  virtual std::size_t Decode(std::string_view bytes, std::size_t max_cells,
                             std::vector<Cell>& cells) const = 0;
};

// An encoding of one byte per character, given by the character of each byte value.
class SingleByteDecoder final : public CellDecoder {
 public:
  explicit SingleByteDecoder(const std::array<char32_t, 256>& characters)
      : characters_(characters) {}

  // Latin-1: byte b is U+00bb.
  static const SingleByteDecoder& Latin1();

  std::size_t Decode(std::string_view bytes, std::size_t max_cells,
                     std::vector<Cell>& cells) const override;

 private:
  std::array<char32_t, 256> characters_;
};

// UTF-8: one cell per character; a byte that begins no well-formed sequence is a cell of its own,
// marked invalid, whose code point is the byte's value.
class Utf8Decoder final : public CellDecoder {
 public:
  std::size_t Decode(std::string_view bytes, std::size_t max_cells,
                     std::vector<Cell>& cells) const override;
};

// The decoder that shows a listing in `encoding`; it lives as long as the program.
const CellDecoder& DecoderFor(Encoding encoding);

// What a cell is drawn as.
enum class CellKind {
  kCharacter,  // the character's glyph
  kControl,    // a C0 control or DEL: a symbol of its own
  kC1Control,  // 0x80-0x9F: a symbol of its own
  kFormat,     // an invisible character that formats text (a zero-width space, a bidi control)
  kInvalid,    // a byte that forms no character
};

// Whether `c` is one of the invisible characters that format text: the zero-width ones, the
// bidi controls and marks, the byte-order mark.
constexpr bool IsFormatCharacter(char32_t c) {
  return c == 0x061c || c == 0x180e || (c >= 0x200b && c <= 0x200f) ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x206f) || c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb);
}

inline CellKind KindOf(const Cell& cell) {
  if (cell.invalid) return CellKind::kInvalid;
  const char32_t c = cell.code_point;
  if (c < 0x20 || c == 0x7f) return CellKind::kControl;
  if (c >= 0x80 && c < 0xa0) return CellKind::kC1Control;
  if (c >= 0x061c && IsFormatCharacter(c)) return CellKind::kFormat;
  return CellKind::kCharacter;
}

// The character a cell gives when it is copied: its own, or U+FFFD for an invalid byte.
inline char32_t CopiedCharacter(const Cell& cell) {
  return cell.invalid ? char32_t{0xfffd} : cell.code_point;
}

// A run of adjacent columns, counted in cells from 0.
struct ColumnRun {
  int start = 0;
  int length = 0;
  friend bool operator==(const ColumnRun&, const ColumnRun&) = default;
};

// The columns a mask keeps, as runs of cells: column k of the table starts at cell Start[k] - 1.
std::vector<ColumnRun> ColumnRunsOf(const ColumnTable& table);

}  // namespace kelvane
