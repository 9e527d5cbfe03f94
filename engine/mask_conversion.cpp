// The column mask: keeps the columns a mask marks, joined by single blanks, or as the fields of a
// format, trimmed or not.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/column_mask.h"
#include "engine/column_types.h"
#include "engine/conversion.h"
#include "engine/encoding.h"
#include "engine/field_format.h"
#include "engine/typed_values.h"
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

// Whether the `n` bytes at `bytes` hold one other than the blank: eight at a time, since most
// gaps between columns are blank all through and most lines end in blanks or not at all.
inline bool AnyNonBlank(const char* bytes, std::size_t n) {
  constexpr std::uint64_t kBlanks = 0x2020202020202020;
  std::size_t i = 0;
  for (; i + sizeof kBlanks <= n; i += sizeof kBlanks) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (word != kBlanks) return true;
  }
  for (; i < n; ++i) {
    if (bytes[i] != ' ') return true;
  }
  return false;
}

// Whether `line` holds a byte other than the blank outside the `count` byte ranges
// [bounds[2k], bounds[2k + 1]), which lie in order from left to right; a range may reach past the
// line's end.
template <typename Bound>
bool OutsideRanges(std::string_view line, const Bound* bounds, std::size_t count) {
  std::size_t from = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const auto begin = static_cast<std::size_t>(bounds[2 * k]);
    if (begin >= line.size()) return AnyNonBlank(line.data() + from, line.size() - from);
    if (AnyNonBlank(line.data() + from, begin - from)) return true;
    from = static_cast<std::size_t>(bounds[2 * k + 1]);
    if (from >= line.size()) return false;
  }
  return AnyNonBlank(line.data() + from, line.size() - from);
}

// The first eight bytes outside a table's columns, where most lines of a listing that hold more
// than the mask keeps show it: one load and one compare tell so for them, and the other lines
// are looked at gap by gap.
class OutsideProbe {
 public:
  explicit OutsideProbe(const ColumnTable& table) {
    if (table.Count == 0) return;
    // The first gap: before the first column, else after it.
    std::size_t begin = 0;
    std::size_t end = static_cast<std::size_t>(table.Start[1] - 1);
    if (end == begin) {
      begin = static_cast<std::size_t>(table.Start[1] - 1 + table.Width[1]);
      end = table.Count > 1 ? static_cast<std::size_t>(table.Start[2] - 1) : SIZE_MAX;
    }
    at_ = begin;
    const std::size_t n = std::min<std::size_t>(end - begin, sizeof(std::uint64_t));
    keep_ = n == sizeof(std::uint64_t) ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  }

  // True when the probe finds a byte other than the blank; false tells nothing.
  bool Finds(std::string_view line) const {
    if (line.size() < at_ + sizeof(std::uint64_t)) return false;
    std::uint64_t word;
    std::memcpy(&word, line.data() + at_, sizeof word);
    // Little-endian: the first byte is the lowest.
    return ((word ^ 0x2020202020202020) & keep_) != 0;
  }

 private:
  std::size_t at_ = SIZE_MAX - sizeof(std::uint64_t);
  std::uint64_t keep_ = 0;
};

// How a cut makes its pieces into a line.
enum class Pieces {
  kJoined,     // joined by one blank: Kelvane's own output
  kFormatted,  // as the mask's options format them
  kTyped,      // formatted, the pieces of number and date columns in their canonical form
};

// The mask over a line whose columns are bytes (kUtf8 false) or UTF-8 characters, its pieces
// made into a line as kPieces says.
template <bool kUtf8, Pieces kPieces>
class MaskCut {
 public:
  static constexpr bool kFormatted = kPieces != Pieces::kJoined;

  MaskCut(const ColumnTable& table, MaskOptions options, const ColumnTypes& types,
          Encoding encoding)
      : table_(table), options_(options), encoding_(encoding) {
    if constexpr (kPieces == Pieces::kTyped) {
      types_ = types;
      const int typed = table_.Count - types_.Count(ColumnType::kText);
      typed_growth_ = static_cast<std::size_t>(typed) * MostTypedGrowth(types_);
    }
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
    return MostFieldBytes(options_.format, pieces, table_.Count) + separators_ + typed_growth_;
  }

  // What lies outside the columns is looked at where the cut left it: the bytes the cut copies
  // are not read again.
  std::size_t Into(std::string_view line, char* out, bool well_formed, LineNotes& notes) const {
    if constexpr (kUtf8) {
      ColumnSpans spans;
      Locate(line, spans, well_formed);
      const std::size_t length = Cut(line, spans, out, notes);
      notes.outside =
          OutsideRanges(line, spans.Bounds.data(), static_cast<std::size_t>(spans.Count));
      return length;
    } else {
      const std::size_t length = Cut(line, table_, out, notes);
      notes.outside = probe_.Finds(line) || OutsideRanges(line, positions_.data(),
                                                          static_cast<std::size_t>(table_.Count));
      return length;
    }
  }

  void WriteLong(std::string_view line, LineWriter& out, LineNotes& notes) const {
    if (table_.Count == 0) ThrowNoColumn();
    ColumnSpans spans;
    if constexpr (kUtf8) {
      Locate(line, spans, false);
      notes.outside =
          OutsideRanges(line, spans.Bounds.data(), static_cast<std::size_t>(spans.Count));
    } else {
      notes.outside =
          OutsideRanges(line, positions_.data(), static_cast<std::size_t>(table_.Count));
    }
    const char separator = FieldSeparator(options_.format);
    for (int k = 1; k <= table_.Count; ++k) {
      if (k > 1) WritePieces({&separator, 1}, out);
      const auto [start, width] = kUtf8 ? ColumnBytes(spans, k) : ColumnBytes(table_, k);
      if (start >= line.size()) continue;
      std::string_view piece = line.substr(start, width);
      if constexpr (kPieces == Pieces::kTyped) {
        if (const ColumnType type = types_.Of(k); type != ColumnType::kText) {
          std::string canonical(piece.size() + MostTypedGrowth(types_), '\0');
          const std::size_t n =
              ReadTyped(piece, piece.size(), type, types_, encoding_, canonical.data());
          if (n != kUnreadable) {
            WritePieces(std::string_view(canonical).substr(0, n), out);
            continue;
          }
          ++(type == ColumnType::kNumber ? notes.unreadable_numbers : notes.unreadable_dates);
        }
      }
      if (options_.trim) piece = TrimBlanks(piece);
      WriteFieldPieces(piece, options_.format, out);
    }
  }

 private:
  template <typename Columns>
  std::size_t Cut(std::string_view line, const Columns& columns, char* out,
                  LineNotes& notes) const {
    if constexpr (kPieces == Pieces::kTyped) {
      return ApplyTypedFields(line, columns, options_, types_, encoding_, out, notes);
    } else if constexpr (kPieces == Pieces::kFormatted) {
      return ApplyFields(line, columns, options_, out);
    } else {
      return ApplyMask(line, columns, out);
    }
  }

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
  Encoding encoding_;
  // The typed columns, for a kTyped cut, and the most bytes their canonical forms add.
  ColumnTypes types_;
  std::size_t typed_growth_ = 0;
  OutsideProbe probe_{table_};
  // The columns' total width, and the separators between them.
  std::size_t mask_width_ = 0;
  std::size_t separators_ = 0;
  // Where each column begins and ends, as 0-based positions in turn (characters in UTF-8, where
  // the kernels below place them in bytes).
  std::array<std::uint32_t, 2 * ColumnTable::kMaxColumns> positions_{};
  Utf8LocateKernel locate_ = BestUtf8Variant().locate;
  Utf8LocateKernel locate_well_formed_ = BestUtf8Variant().locate_well_formed;
};

template <bool kUtf8>
ConversionCode MakeFor(const ConversionParts& parts) {
  const auto code = [&]<Pieces kPieces>() {
    return CodeOf(MaskCut<kUtf8, kPieces>(parts.table, parts.options, parts.types, parts.encoding));
  };
  if (parts.types.Any()) return code.template operator()<Pieces::kTyped>();
  if (parts.options != MaskOptions{}) return code.template operator()<Pieces::kFormatted>();
  return code.template operator()<Pieces::kJoined>();
}

ConversionCode Make(const ConversionParts& parts) {
  return IsSingleByte(parts.encoding) ? MakeFor<false>(parts) : MakeFor<true>(parts);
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
