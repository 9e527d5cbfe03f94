#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/column_mask.h"
#include "engine/field_format.h"
#include "engine/number_filter.h"
#include "textfile/line_writer.h"

namespace kelvane {

// One of Kelvane's conversions, as a value that a run, a preview, the command line and the tests
// all use: the column mask with its table, or the number filter.
class Conversion {
 public:
  enum class Kind { kMask, kNumbers };

  // Keeps the columns of `table`, joined by single blanks, or formatted as `options` say.
  static Conversion Mask(const ColumnTable& table, MaskOptions options = {});
  // Blanks everything but 0 to 9, +, - and the decimal point.
  static Conversion Numbers();

  Kind kind() const { return kind_; }
  const ColumnTable& columns() const { return table_; }
  // The mask's output format and trim; the defaults for the number filter.
  const MaskOptions& options() const { return options_; }

  // Converts `line` and writes it as one line of `out`, built in place. Throws invalid procedure
  // call or argument (5) for a mask without columns, and what the writer throws.
  void Write(std::string_view line, LineWriter& out) const {
    if (char* room = out.Reserve(MostBytes(line.size()) + kSlack)) {
      out.Commit(Into(line, room));
    } else {
      WriteLong(line, out);
    }
  }

  // The converted line, for lines held in memory.
  std::string Apply(std::string_view line) const;

 private:
  static constexpr std::size_t kSlack = kMaskSlack;

  Conversion(Kind kind, const ColumnTable& table, MaskOptions options);

  // The longest line Into makes from a line of `line_size` bytes.
  std::size_t MostBytes(std::size_t line_size) const {
    if (kind_ == Kind::kNumbers) return line_size;
    if (!formatted_) return std::min(mask_width_, line_size) + separators_;
    return MostFieldBytes(options_.format, std::min(mask_width_, line_size), table_.Count) +
           separators_;
  }
  // Writes the converted line at `out`, which has room for MostBytes + kSlack; returns its length.
  std::size_t Into(std::string_view line, char* out) const {
    if (kind_ == Kind::kMask) {
      return formatted_ ? ApplyFields(line, table_, options_, out) : ApplyMask(line, table_, out);
    }
    filter_(line.data(), out, line.size());
    return line.size();
  }
  // Writes a converted line too long for one block of `out` piece by piece.
  void WriteLong(std::string_view line, LineWriter& out) const;

  Kind kind_;
  ColumnTable table_;
  MaskOptions options_;
  /// Whether the mask's output is anything but the default, which ApplyMask makes.
  bool formatted_ = false;
  /// The mask's columns' total width, and the separators between them.
  std::size_t mask_width_ = 0;
  std::size_t separators_ = 0;
  NumberFilterKernel filter_;
};

}  // namespace kelvane
