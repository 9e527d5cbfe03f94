#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/column_mask.h"
#include "engine/encoding.h"
#include "engine/field_format.h"
#include "engine/number_filter.h"
#include "engine/run_settings.h"
#include "textfile/line_writer.h"

namespace kelvane {

// One of Kelvane's conversions, as a value that a run, a preview, the command line and the tests
// all use: the column mask with its table, or the number filter, each for the listing's
// encoding. In a single-byte encoding a column is a byte; in UTF-8 a column is a character (or a
// byte that is no part of a well-formed sequence), and the mask keeps the bytes of the
// characters of its columns.
class Conversion {
 public:
  using Kind = ConversionKind;

  // Keeps the columns of `table`, joined by single blanks, or formatted as `options` say.
  static Conversion Mask(const ColumnTable& table, MaskOptions options = {},
                         Encoding encoding = Encoding::kLatin1);
  // Blanks everything but 0 to 9, +, - and the decimal point; in UTF-8 a character beyond
  // ASCII becomes one blank, whatever its length.
  static Conversion Numbers(Encoding encoding = Encoding::kLatin1);

  Kind kind() const { return kind_; }
  const ColumnTable& columns() const { return table_; }
  // The mask's output format and trim; the defaults for the number filter.
  const MaskOptions& options() const { return options_; }
  Encoding encoding() const { return encoding_; }

  // Converts `line` and writes it as one line of `out`, built in place. `well_formed` says that
  // the line is known to be well-formed UTF-8, which spares a UTF-8 conversion its check. Throws
  // invalid procedure call or argument (5) for a mask without columns, and what the writer
  // throws.
  void Write(std::string_view line, LineWriter& out, bool well_formed = false) const {
    if (char* room = out.Reserve(MostBytes(line.size()) + kSlack)) {
      out.Commit(Into(line, room, well_formed));
    } else {
      WriteLong(line, out);
    }
  }

  // The converted line, for lines held in memory.
  std::string Apply(std::string_view line) const;

 private:
  static constexpr std::size_t kSlack = kMaskSlack;

  static_assert(kSlack >= kUtf8FilterSlack);

  Conversion(Kind kind, const ColumnTable& table, MaskOptions options, Encoding encoding);

  // The longest line Into makes from a line of `line_size` bytes. A UTF-8 character takes at
  // most 4 bytes.
  std::size_t MostBytes(std::size_t line_size) const {
    if (kind_ == Kind::kNumbers) return line_size;
    const std::size_t pieces = std::min(utf8_ ? 4 * mask_width_ : mask_width_, line_size);
    if (!formatted_) return pieces + separators_;
    return MostFieldBytes(options_.format, pieces, table_.Count) + separators_;
  }
  // Writes the converted line at `out`, which has room for MostBytes + kSlack; returns its length.
  std::size_t Into(std::string_view line, char* out, bool well_formed = false) const {
    if (kind_ == Kind::kMask) {
      if (utf8_) return IntoUtf8(line, out, well_formed);
      return formatted_ ? ApplyFields(line, table_, options_, out) : ApplyMask(line, table_, out);
    }
    if (utf8_) {
      return (well_formed ? utf8_filter_well_formed_ : utf8_filter_)(line.data(), line.size(), out);
    }
    filter_(line.data(), out, line.size());
    return line.size();
  }
  // The mask over a UTF-8 line.
  std::size_t IntoUtf8(std::string_view line, char* out, bool well_formed) const;
  // Where the mask's columns lie in the UTF-8 `line`.
  void Locate(std::string_view line, ColumnSpans& spans, bool well_formed = false) const;
  // Writes a converted line too long for one block of `out` piece by piece.
  void WriteLong(std::string_view line, LineWriter& out) const;
  void WriteLongNumbers(std::string_view line, LineWriter& out) const;
  void WriteLongMask(std::string_view line, const ColumnSpans* spans, LineWriter& out) const;

  Kind kind_;
  ColumnTable table_;
  MaskOptions options_;
  Encoding encoding_;
  /// Whether a column is a character of UTF-8 rather than a byte.
  bool utf8_ = false;
  /// Whether the mask's output is anything but the default, which ApplyMask makes.
  bool formatted_ = false;
  /// The mask's columns' total width, and the separators between them.
  std::size_t mask_width_ = 0;
  std::size_t separators_ = 0;
  NumberFilterKernel filter_;
  /// UTF-8: where each column begins and ends, as 0-based character positions in turn, and the
  /// kernels that place them and filter a line.
  std::array<std::uint32_t, 2 * ColumnTable::kMaxColumns> positions_{};
  Utf8LocateKernel utf8_locate_ = nullptr;
  Utf8FilterKernel utf8_filter_ = nullptr;
  Utf8LocateKernel utf8_locate_well_formed_ = nullptr;
  Utf8FilterKernel utf8_filter_well_formed_ = nullptr;
};

}  // namespace kelvane
