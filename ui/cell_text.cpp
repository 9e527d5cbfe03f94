#include "ui/cell_text.h"

#include <algorithm>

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
  cells.resize(first + count);
  Cell* out = cells.data() + first;
  for (std::size_t i = 0; i < count; ++i) {
    out[i].code_point = characters_[static_cast<unsigned char>(bytes[i])];
    out[i].first_byte = static_cast<std::uint32_t>(i);
  }
  return count;
}

std::vector<ColumnRun> ColumnRunsOf(const ColumnTable& table) {
  std::vector<ColumnRun> runs;
  runs.reserve(static_cast<std::size_t>(table.Count));
  for (int k = 1; k <= table.Count; ++k) {
    const auto i = static_cast<std::size_t>(k);
    runs.push_back({table.Start[i] - 1, table.Width[i]});
  }
  return runs;
}

}  // namespace kelvane
