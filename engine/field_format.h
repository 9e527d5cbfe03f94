#pragma once

#include <cstddef>
#include <string_view>

#include "engine/column_mask.h"
#include "engine/column_types.h"
#include "engine/conversion_type.h"
#include "engine/encoding.h"
#include "engine/output_format.h"

namespace kelvane {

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

// The most bytes a typed column's piece may grow by in its canonical form.
constexpr std::size_t MostTypedGrowth(const ColumnTypes& types) {
  return MostNumberBytes(0, types.numbers) + DateStyle::kDateBytes;
}

// ApplyFields for a mask with typed columns: the piece of a number or a date column is read as
// `types` say, its bytes in `encoding`, and written in its canonical form, or, when it does not
// read, as any other piece and counted in `notes`. `out` has room for what ApplyFields needs and
// MostTypedGrowth more for each typed column.
std::size_t ApplyTypedFields(std::string_view line, const ColumnTable& table, MaskOptions options,
                             const ColumnTypes& types, Encoding encoding, char* out,
                             LineNotes& notes);
std::size_t ApplyTypedFields(std::string_view line, const ColumnSpans& spans, MaskOptions options,
                             const ColumnTypes& types, Encoding encoding, char* out,
                             LineNotes& notes);

// The canonical text of `piece`, the piece of a column of `type` (not ColumnType::kText), into
// `out`, which has room for the piece and MostTypedGrowth more; its length, or kUnreadable.
// `readable` bytes, at least the piece's, may be read from its start.
std::size_t ReadTyped(std::string_view piece, std::size_t readable, ColumnType type,
                      const ColumnTypes& types, Encoding encoding, char* out);

}  // namespace kelvane
