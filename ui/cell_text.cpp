/*
 * Turns the bytes of a line into cells through a decoder picked by encoding, and column tables
 * into runs of cells. Both decoders append to the caller's vector, stop at the cell limit and
 * return the bytes used, so a caller can tell whether the line was cut short. DecoderFor builds
 * its decoders once, on first use, and hands out shared const objects.
 */
#include "ui/cell_text.h"

#include <algorithm>
#include <memory>

namespace kelvane {

const SingleByteDecoder& SingleByteDecoder::Latin1() {
  static const SingleByteDecoder latin1 = [] {
    std::array<char32_t, 256> characters{};
    for (std::size_t b = 0; b < characters.size(); ++b) characters[b] = static_cast<char32_t>(b);
    return SingleByteDecoder(characters);
  }();
  return latin1;
}

std::size_t SingleByteDecoder::Decode(std::string_view bytes, std::size_t max_cells,
                                      std::vector<Cell>& cells) const {
  const std::size_t count = std::min(bytes.size(), max_cells);
  const std::size_t first = cells.size();
  // The new cells keep their defaults of one byte and not invalid, which hold for every byte here,
  // so the loop sets just the other two fields.
  cells.resize(first + count);
  Cell* out = cells.data() + first;
  for (std::size_t i = 0; i < count; ++i) {
    // Without the cast, a byte such as 0xE9 could be a negative char and index outside the table.
    out[i].code_point = characters_[static_cast<unsigned char>(bytes[i])];
    out[i].first_byte = static_cast<std::uint32_t>(i);
  }
  return count;
}

std::size_t Utf8Decoder::Decode(std::string_view bytes, std::size_t max_cells,
                                std::vector<Cell>& cells) const {
  std::size_t at = 0;
  for (std::size_t shown = 0; shown < max_cells && at < bytes.size(); ++shown) {
    Cell& cell = cells.emplace_back();
    cell.first_byte = static_cast<std::uint32_t>(at);
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      cell.code_point = byte;
      ++at;
      continue;
    }
    const Utf8Char c = DecodeUtf8(bytes.substr(at));
    // At least one byte is used up even for a reported length of 0, or the loop would repeat the
    // same byte until max_cells.
    const std::size_t length = std::max<std::size_t>(c.length, 1);
    cell.code_point = c.valid ? c.code_point : byte;
    cell.byte_count = static_cast<std::uint8_t>(length);
    cell.invalid = !c.valid;
    at += length;
  }
  return at;
}

const CellDecoder& DecoderFor(Encoding encoding) {
  // One decoder for each encoding: its code page's, or UTF-8's.
  static const std::vector<std::unique_ptr<CellDecoder>> decoders = [] {
    std::vector<std::unique_ptr<CellDecoder>> made;
    for (const EncodingRecord& row : Encodings()) {
      if (row.code_page != nullptr) {
        made.push_back(std::make_unique<SingleByteDecoder>(*row.code_page));
      } else {
        made.push_back(std::make_unique<Utf8Decoder>());
      }
    }
    return made;
  }();
  // The enum's value is the index, so the rows of Encodings() must stand in the enum's order.
  return *decoders[static_cast<std::size_t>(encoding)];
}

std::vector<ColumnRun> ColumnRunsOf(const ColumnTable& table) {
  std::vector<ColumnRun> runs;
  runs.reserve(static_cast<std::size_t>(table.Count));
  // Entries are read from index 1 to Count; a Start of 1 becomes cell 0.
  for (int k = 1; k <= table.Count; ++k) {
    const auto i = static_cast<std::size_t>(k);
    runs.push_back({table.Start[i] - 1, table.Width[i]});
  }
  return runs;
}

}  // namespace kelvane
