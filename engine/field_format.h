#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/column_mask.h"

namespace kelvane {

// How the mask joins the pieces it cuts from a line into one output line.
enum class OutputFormat {
  kBlank,  // joined by one blank, the pieces as they are
  kTsv,    // joined by a tab; a tab or an LF in a piece becomes a blank
  kCsv,    // RFC 4180: joined by commas, a piece with a comma, a '"' or an LF quoted
};

// What the mask conversion makes of its pieces. The default is Kelvane's own output.
struct MaskOptions {
  OutputFormat format = OutputFormat::kBlank;
  // Whether the blanks (code 32) at both ends of each piece go, before the format applies.
  bool trim = false;

  friend bool operator==(const MaskOptions&, const MaskOptions&) = default;
};

// The name of `format` on the command line and in a mask file: "blank", "tsv" or "csv".
std::string_view FormatName(OutputFormat format);
// The format named `name`, or nothing for a name that is none of FormatName's.
std::optional<OutputFormat> FormatNamed(std::string_view name);

// `piece` without the blanks at its ends; empty for a piece of blanks only.
std::string_view TrimBlanks(std::string_view piece);

// Whether CSV quotes `piece`: it holds a comma, a double quote or an LF.
bool NeedsQuotes(std::string_view piece);

// Copies the `size` bytes at `in` to `out` as a TSV field's bytes: a tab or an LF becomes a blank.
void CopyAsTsv(const char* in, char* out, std::size_t size);

// The character between two fields of `format`.
constexpr char FieldSeparator(OutputFormat format) {
  switch (format) {
    case OutputFormat::kTsv:
      return '\t';
    case OutputFormat::kCsv:
      return ',';
    case OutputFormat::kBlank:
      break;
  }
  return ' ';
}

// The most bytes the fields of `columns` columns of `format` take for pieces of `piece_bytes`
// bytes in all, separators not counted: CSV may double every byte (all quotes) and put two quotes
// around every field.
constexpr std::size_t MostFieldBytes(OutputFormat format, std::size_t piece_bytes, int columns) {
  if (format != OutputFormat::kCsv) return piece_bytes;
  return 2 * piece_bytes + 2 * static_cast<std::size_t>(columns);
}

// Cuts `line` to the table's columns like ApplyMask, trims the pieces and formats them as
// `options` say, one field per column (an empty piece is an empty field). Writes the result at
// `out` and returns its length. `out` has room for MostFieldBytes of the pieces (at most the whole
// line or the columns' total width, whichever is less), a separator between each two fields and
// kMaskSlack bytes more. Throws invalid procedure call or
// argument (5) when the table has no column.
std::size_t ApplyFields(std::string_view line, const ColumnTable& table, MaskOptions options,
                        char* out);
// The same for columns that lie where `spans` say.
std::size_t ApplyFields(std::string_view line, const ColumnSpans& spans, MaskOptions options,
                        char* out);

}  // namespace kelvane
