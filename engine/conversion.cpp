#include "engine/conversion.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

// Copies `bytes` into the line `out` is building, through as many blocks as it takes; with a
// `filter`, filtered on the way.
void WritePieces(std::string_view bytes, LineWriter& out, NumberFilterKernel filter = nullptr) {
  while (!bytes.empty()) {
    const std::span<char> room = out.Extend();
    const std::size_t n = std::min(room.size(), bytes.size());
    if (filter != nullptr) {
      filter(bytes.data(), room.data(), n);
    } else {
      std::memcpy(room.data(), bytes.data(), n);
    }
    out.Extended(n);
    bytes.remove_prefix(n);
  }
}

}  // namespace

Conversion::Conversion(Kind kind, const ColumnTable& table)
    : kind_(kind), table_(table), filter_(BestNumberFilter().kernel) {
  for (int k = 1; k <= table_.Count; ++k) mask_width_ += static_cast<std::size_t>(table_.Width[k]);
  if (table_.Count > 1) separators_ = static_cast<std::size_t>(table_.Count - 1);
}

Conversion Conversion::Mask(const ColumnTable& table) { return {Kind::kMask, table}; }

Conversion Conversion::Numbers() { return {Kind::kNumbers, {}}; }

std::string Conversion::Apply(std::string_view line) const {
  std::string out(MostBytes(line.size()) + kSlack, '\0');
  out.resize(Into(line, out.data()));
  return out;
}

void Conversion::WriteLong(std::string_view line, LineWriter& out) const {
  if (kind_ == Kind::kNumbers) {
    WritePieces(line, out, filter_);
  } else {
    if (table_.Count == 0) {
      throw NumberedError(ErrorNumber::kInvalidArgument, {}, "the mask marks no column");
    }
    for (int k = 1; k <= table_.Count; ++k) {
      if (k > 1) WritePieces(" ", out);
      const auto start = static_cast<std::size_t>(table_.Start[k] - 1);
      if (start < line.size()) {
        WritePieces(line.substr(start, static_cast<std::size_t>(table_.Width[k])), out);
      }
    }
  }
  out.EndLine();
}

}  // namespace kelvane
