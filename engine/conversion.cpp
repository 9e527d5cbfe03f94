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

Conversion::Conversion(Kind kind, const ColumnTable& table, MaskOptions options, Encoding encoding)
    : kind_(kind),
      table_(table),
      options_(options),
      encoding_(encoding),
      utf8_(!IsSingleByte(encoding)),
      formatted_(options != MaskOptions{}),
      filter_(BestNumberFilter().kernel),
      utf8_locate_(BestUtf8Variant().locate),
      utf8_filter_(BestUtf8Variant().filter),
      utf8_locate_well_formed_(BestUtf8Variant().locate_well_formed),
      utf8_filter_well_formed_(BestUtf8Variant().filter_well_formed) {
  for (int k = 1; k <= table_.Count; ++k) {
    mask_width_ += static_cast<std::size_t>(table_.Width[k]);
    const auto begin = static_cast<std::uint32_t>(table_.Start[k] - 1);
    positions_[static_cast<std::size_t>(2 * k - 2)] = begin;
    positions_[static_cast<std::size_t>(2 * k - 1)] =
        begin + static_cast<std::uint32_t>(table_.Width[k]);
  }
  if (table_.Count > 1) separators_ = static_cast<std::size_t>(table_.Count - 1);
}

Conversion Conversion::Mask(const ColumnTable& table, MaskOptions options, Encoding encoding) {
  return {Kind::kMask, table, options, encoding};
}

Conversion Conversion::Numbers(Encoding encoding) { return {Kind::kNumbers, {}, {}, encoding}; }

std::string Conversion::Apply(std::string_view line) const {
  std::string out(MostBytes(line.size()) + kSlack, '\0');
  out.resize(Into(line, out.data()));
  return out;
}

void Conversion::Locate(std::string_view line, ColumnSpans& spans, bool well_formed) const {
  if (table_.Count == 0) {
    throw NumberedError(ErrorNumber::kInvalidArgument, {}, "the mask marks no column");
  }
  spans.Count = table_.Count;
  (well_formed ? utf8_locate_well_formed_ : utf8_locate_)(
      line.data(), line.size(), positions_.data(), static_cast<std::size_t>(2 * table_.Count),
      spans.Bounds.data());
}

std::size_t Conversion::IntoUtf8(std::string_view line, char* out, bool well_formed) const {
  ColumnSpans spans;
  Locate(line, spans, well_formed);
  return formatted_ ? ApplyFields(line, spans, options_, out) : ApplyMask(line, spans, out);
}

void Conversion::WriteLong(std::string_view line, LineWriter& out) const {
  if (kind_ == Kind::kNumbers) {
    WriteLongNumbers(line, out);
  } else if (utf8_) {
    ColumnSpans spans;
    Locate(line, spans);
    WriteLongMask(line, &spans, out);
  } else {
    WriteLongMask(line, nullptr, out);
  }
  out.EndLine();
}

void Conversion::WriteLongNumbers(std::string_view line, LineWriter& out) const {
  if (!utf8_) return WritePieces(line, out, filter_);
  // A piece at a time through a buffer of its own, each piece ending where a character ends.
  constexpr std::size_t kPiece = 4096;
  char buffer[kPiece + kUtf8FilterSlack];
  while (!line.empty()) {
    std::size_t n = std::min(line.size(), kPiece);
    // A lead byte is never inside another character, so a character that runs across the cut
    // begins at one of the three bytes before it.
    for (std::size_t back = 1; back <= 3 && back <= n && n < line.size(); ++back) {
      const std::size_t at = n - back;
      const Utf8Char c = DecodeUtf8(line.substr(at));
      if (c.valid && at + c.length > n) {
        n = at;
        break;
      }
    }
    WritePieces({buffer, utf8_filter_(line.data(), n, buffer)}, out);
    line.remove_prefix(n);
  }
}

void Conversion::WriteLongMask(std::string_view line, const ColumnSpans* spans,
                               LineWriter& out) const {
  if (table_.Count == 0) {
    throw NumberedError(ErrorNumber::kInvalidArgument, {}, "the mask marks no column");
  }
  const char separator = FieldSeparator(options_.format);
  for (int k = 1; k <= table_.Count; ++k) {
    if (k > 1) WritePieces({&separator, 1}, out);
    const auto [start, width] = spans != nullptr ? ColumnBytes(*spans, k) : ColumnBytes(table_, k);
    if (start < line.size()) {
      std::string_view piece = line.substr(start, width);
      if (options_.trim) piece = TrimBlanks(piece);
      WriteFieldPieces(piece, options_.format, out);
    }
  }
}

}  // namespace kelvane
