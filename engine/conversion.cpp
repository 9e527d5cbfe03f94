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

// Writes `piece` into the line `out` is building as a field of `format`, as ApplyFields does.
void WriteFieldPieces(std::string_view piece, OutputFormat format, LineWriter& out) {
  if (format == OutputFormat::kTsv) return WritePieces(piece, out, CopyAsTsv);
  if (format == OutputFormat::kBlank || !NeedsQuotes(piece)) return WritePieces(piece, out);
  WritePieces("\"", out);
  while (!piece.empty()) {
    // Each quote, and all before it, then the quote that doubles it.
    const std::size_t quote = piece.find('"');
    if (quote == std::string_view::npos) {
      WritePieces(piece, out);
      break;
    }
    WritePieces(piece.substr(0, quote + 1), out);
    WritePieces("\"", out);
    piece.remove_prefix(quote + 1);
  }
  WritePieces("\"", out);
}

}  // namespace

Conversion::Conversion(Kind kind, const ColumnTable& table, MaskOptions options)
    : kind_(kind),
      table_(table),
      options_(options),
      formatted_(options != MaskOptions{}),
      filter_(BestNumberFilter().kernel) {
  for (int k = 1; k <= table_.Count; ++k) mask_width_ += static_cast<std::size_t>(table_.Width[k]);
  if (table_.Count > 1) separators_ = static_cast<std::size_t>(table_.Count - 1);
}

Conversion Conversion::Mask(const ColumnTable& table, MaskOptions options) {
  return {Kind::kMask, table, options};
}

Conversion Conversion::Numbers() { return {Kind::kNumbers, {}, {}}; }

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
    const char separator = FieldSeparator(options_.format);
    for (int k = 1; k <= table_.Count; ++k) {
      if (k > 1) WritePieces({&separator, 1}, out);
      const auto start = static_cast<std::size_t>(table_.Start[k] - 1);
      if (start < line.size()) {
        std::string_view piece = line.substr(start, static_cast<std::size_t>(table_.Width[k]));
        if (options_.trim) piece = TrimBlanks(piece);
        WriteFieldPieces(piece, options_.format, out);
      }
    }
  }
  out.EndLine();
}

}  // namespace kelvane
