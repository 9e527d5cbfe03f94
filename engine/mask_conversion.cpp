// The column mask: keeps the columns a mask marks, joined by single blanks, or as the fields of a
// format, trimmed or not.
#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/encoding.h"
#include "engine/field_format.h"
#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

[[noreturn]] void ThrowNoColumn() {
  throw NumberedError(ErrorNumber::kInvalidArgument, {}, "the mask marks no column");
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

// The mask over a line whose columns are bytes (kUtf8 false) or UTF-8 characters, joined by one
// blank (kFormatted false: Kelvane's own output) or as `options` format them.
template <bool kUtf8, bool kFormatted>
class MaskCut {
 public:
  MaskCut(const ColumnTable& table, MaskOptions options) : table_(table), options_(options) {
    for (int k = 1; k <= table_.Count; ++k) {
      mask_width_ += static_cast<std::size_t>(table_.Width[k]);
      const auto begin = static_cast<std::uint32_t>(table_.Start[k] - 1);
      positions_[static_cast<std::size_t>(2 * k - 2)] = begin;
      positions_[static_cast<std::size_t>(2 * k - 1)] =
          begin + static_cast<std::uint32_t>(table_.Width[k]);
    }
    if (table_.Count > 1) separators_ = static_cast<std::size_t>(table_.Count - 1);
  }

  // A UTF-8 character takes at most 4 bytes; the columns never overlap, so their pieces hold at
  // most the whole line.
  std::size_t MostBytes(std::size_t line_size) const {
    const std::size_t pieces = std::min(kUtf8 ? 4 * mask_width_ : mask_width_, line_size);
    if (!kFormatted) return pieces + separators_;
    return MostFieldBytes(options_.format, pieces, table_.Count) + separators_;
  }

  std::size_t Into(std::string_view line, char* out, bool well_formed) const {
    if constexpr (kUtf8) {
      ColumnSpans spans;
      Locate(line, spans, well_formed);
      return kFormatted ? ApplyFields(line, spans, options_, out) : ApplyMask(line, spans, out);
    } else {
      return kFormatted ? ApplyFields(line, table_, options_, out) : ApplyMask(line, table_, out);
    }
  }

  void WriteLong(std::string_view line, LineWriter& out) const {
    if (table_.Count == 0) ThrowNoColumn();
    ColumnSpans spans;
    if constexpr (kUtf8) Locate(line, spans, false);
    const char separator = FieldSeparator(options_.format);
    for (int k = 1; k <= table_.Count; ++k) {
      if (k > 1) WritePieces({&separator, 1}, out);
      const auto [start, width] = kUtf8 ? ColumnBytes(spans, k) : ColumnBytes(table_, k);
      if (start < line.size()) {
        std::string_view piece = line.substr(start, width);
        if (options_.trim) piece = TrimBlanks(piece);
        WriteFieldPieces(piece, options_.format, out);
      }
    }
  }

 private:
  // Where the mask's columns lie in the UTF-8 `line`.
  void Locate(std::string_view line, ColumnSpans& spans, bool well_formed) const {
    if (table_.Count == 0) ThrowNoColumn();
    spans.Count = table_.Count;
    (well_formed ? locate_well_formed_ : locate_)(line.data(), line.size(), positions_.data(),
                                                  static_cast<std::size_t>(2 * table_.Count),
                                                  spans.Bounds.data());
  }

  ColumnTable table_;
  MaskOptions options_;
  // The columns' total width, and the separators between them.
  std::size_t mask_width_ = 0;
  std::size_t separators_ = 0;
  // UTF-8: where each column begins and ends, as 0-based character positions in turn, and the
  // kernels that place them.
  std::array<std::uint32_t, 2 * ColumnTable::kMaxColumns> positions_{};
  Utf8LocateKernel locate_ = BestUtf8Variant().locate;
  Utf8LocateKernel locate_well_formed_ = BestUtf8Variant().locate_well_formed;
};

ConversionCode Make(const ConversionParts& parts) {
  const bool formatted = parts.options != MaskOptions{};
  if (IsSingleByte(parts.encoding)) {
    if (formatted) return CodeOf(MaskCut<false, true>(parts.table, parts.options));
    return CodeOf(MaskCut<false, false>(parts.table, parts.options));
  }
  if (formatted) return CodeOf(MaskCut<true, true>(parts.table, parts.options));
  return CodeOf(MaskCut<true, false>(parts.table, parts.options));
}

}  // namespace

extern const ConversionType kMaskConversion;
const ConversionType kMaskConversion = {
    .name = "mask",
    .help = "keep the columns under the mask's non-blank characters",
    .preview = "the mask's output",
    .takes_mask = true,
    .make = Make,
};

}  // namespace kelvane
