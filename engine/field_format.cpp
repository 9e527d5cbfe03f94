#include "engine/field_format.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';

// Sixteen bytes as one vector: GCC and Clang compile its operations to SSE2, NEON or plain word
// operations, whichever the target has, from this one version.
using Block = char __attribute__((vector_size(kMaskSlack)));

// kFirstBytes[n]: n bytes of 0xff, then zeros, to keep the first n bytes of a Block.
constexpr auto kFirstBytes = [] {
  std::array<std::array<unsigned char, kMaskSlack>, kMaskSlack + 1> masks{};
  for (std::size_t n = 0; n <= kMaskSlack; ++n) {
    for (std::size_t i = 0; i < n; ++i) masks[n][i] = 0xff;
  }
  return masks;
}();

// Whether the first `n` of the 16 bytes at `from` hold a byte CSV quotes for. Most pieces of a
// listing are this short: a few vector operations instead of a loop over their bytes.
bool ShortNeedsQuotes(const char* from, std::size_t n) {
  Block bytes;
  Block keep;
  std::memcpy(&bytes, from, sizeof bytes);
  std::memcpy(&keep, kFirstBytes[n].data(), sizeof keep);
  const Block found = ((bytes == ',') | (bytes == kQuote) | (bytes == '\n')) & keep;
  std::uint64_t words[2];
  std::memcpy(words, &found, sizeof words);
  return (words[0] | words[1]) != 0;
}

// Writes the quoted CSV field of the `n` bytes at `from` at `out`; returns its length.
std::size_t WriteQuoted(const char* from, std::size_t n, char* out) {
  char* end = out;
  *end++ = kQuote;
  for (std::size_t i = 0; i < n; ++i) {
    if (from[i] == kQuote) *end++ = kQuote;
    *end++ = from[i];
  }
  *end++ = kQuote;
  return static_cast<std::size_t>(end - out);
}

// Writes the `n` bytes at `from` at `out` as a field of `Format`, where `readable` bytes may be
// read at `from` and kMaskSlack bytes may be written beyond the field; returns its length.
template <OutputFormat Format>
std::size_t WriteField(const char* from, std::size_t n, std::size_t readable, char* out) {
  if constexpr (Format == OutputFormat::kTsv) {
    CopyAsTsv(from, out, n);
    return n;
  } else if constexpr (Format == OutputFormat::kCsv) {
    if (n <= kMaskSlack && readable >= kMaskSlack) {
      // Copied as one block first; a field that needs quotes writes over it.
      std::memcpy(out, from, kMaskSlack);
      return ShortNeedsQuotes(from, n) ? WriteQuoted(from, n, out) : n;
    }
    if (NeedsQuotes({from, n})) return WriteQuoted(from, n, out);
  }
  std::memcpy(out, from, n);
  return n;
}

// ReadTyped, made part of the loop over a line's pieces.
[[gnu::always_inline]] inline std::size_t ReadTypedPiece(std::string_view piece,
                                                         std::size_t readable, ColumnType type,
                                                         const ColumnTypes& types,
                                                         Encoding encoding, char* out) {
  if (type == ColumnType::kNumber) return ReadNumber(piece, readable, types.numbers, encoding, out);
  return types.dates->Read(piece, readable, out);
}

// What a mask with typed columns reads its typed pieces with, and where it counts those that do
// not read.
struct Typing {
  const ColumnTypes* types = nullptr;
  Encoding encoding = Encoding::kLatin1;
  LineNotes* notes = nullptr;
};

// ApplyFields, and with kTyped ApplyTypedFields, for one format and trim, so that neither is
// decided again for every piece, over the columns of a table or of spans.
template <OutputFormat Format, bool Trim, bool kTyped, typename Columns>
std::size_t FieldsOf(std::string_view line, const Columns& columns, const Typing& typing,
                     char* out) {
  const char separator = FieldSeparator(Format);
  const char* const line_end = line.data() + line.size();
  char* end = out;
  for (int k = 1; k <= columns.Count; ++k) {
    if (k > 1) *end++ = separator;
    const auto [start, width] = ColumnBytes(columns, k);
    if (start >= line.size()) continue;
    std::string_view piece = line.substr(start, width);
    if constexpr (kTyped) {
      if (const ColumnType type = typing.types->Of(k); type != ColumnType::kText) {
        const std::size_t n =
            ReadTypedPiece(piece, line.size() - start, type, *typing.types, typing.encoding, end);
        if (n != kUnreadable) {
          end += n;
          continue;
        }
        LineNotes& notes = *typing.notes;
        ++(type == ColumnType::kNumber ? notes.unreadable_numbers : notes.unreadable_dates);
      }
    }
    if constexpr (Trim) piece = TrimBlanks(piece);
    const auto readable = static_cast<std::size_t>(line_end - piece.data());
    end += WriteField<Format>(piece.data(), piece.size(), readable, end);
  }
  return static_cast<std::size_t>(end - out);
}

template <OutputFormat Format, bool kTyped, typename Columns>
std::size_t FieldsOf(std::string_view line, const Columns& columns, bool trim, const Typing& typing,
                     char* out) {
  return trim ? FieldsOf<Format, true, kTyped>(line, columns, typing, out)
              : FieldsOf<Format, false, kTyped>(line, columns, typing, out);
}

template <bool kTyped, typename Columns>
std::size_t Fields(std::string_view line, const Columns& columns, MaskOptions options,
                   const Typing& typing, char* out) {
  if (columns.Count == 0) {
    throw NumberedError(ErrorNumber::kInvalidArgument, {}, "the mask marks no column");
  }
  switch (options.format) {
    case OutputFormat::kTsv:
      return FieldsOf<OutputFormat::kTsv, kTyped>(line, columns, options.trim, typing, out);
    case OutputFormat::kCsv:
      return FieldsOf<OutputFormat::kCsv, kTyped>(line, columns, options.trim, typing, out);
    case OutputFormat::kBlank:
      break;
  }
  return FieldsOf<OutputFormat::kBlank, kTyped>(line, columns, options.trim, typing, out);
}

}  // namespace

std::size_t ReadTyped(std::string_view piece, std::size_t readable, ColumnType type,
                      const ColumnTypes& types, Encoding encoding, char* out) {
  return ReadTypedPiece(piece, readable, type, types, encoding, out);
}

std::size_t ApplyTypedFields(std::string_view line, const ColumnTable& table, MaskOptions options,
                             const ColumnTypes& types, Encoding encoding, char* out,
                             LineNotes& notes) {
  return Fields<true>(line, table, options, {&types, encoding, &notes}, out);
}

std::size_t ApplyTypedFields(std::string_view line, const ColumnSpans& spans, MaskOptions options,
                             const ColumnTypes& types, Encoding encoding, char* out,
                             LineNotes& notes) {
  return Fields<true>(line, spans, options, {&types, encoding, &notes}, out);
}

std::string_view FormatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::kTsv:
      return "tsv";
    case OutputFormat::kCsv:
      return "csv";
    case OutputFormat::kBlank:
      break;
  }
  return "blank";
}

std::optional<OutputFormat> FormatNamed(std::string_view name) {
  for (const OutputFormat format : {OutputFormat::kBlank, OutputFormat::kTsv, OutputFormat::kCsv}) {
    if (name == FormatName(format)) return format;
  }
  return std::nullopt;
}

std::string_view TrimBlanks(std::string_view piece) {
  const std::size_t first = piece.find_first_not_of(kBlank);
  // Empty, but still pointing into the line.
  if (first == std::string_view::npos) return piece.substr(piece.size());
  return piece.substr(first, piece.find_last_not_of(kBlank) - first + 1);
}

void CopyAsTsv(const char* in, char* out, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out[i] = in[i] == '\t' || in[i] == '\n' ? kBlank : in[i];
}

bool NeedsQuotes(std::string_view piece) {
  bool needs = false;
  // No early exit: over short pieces a plain loop the compiler can widen is the faster one.
  for (const char c : piece) needs |= c == ',' || c == kQuote || c == '\n';
  return needs;
}

std::size_t ApplyFields(std::string_view line, const ColumnTable& table, MaskOptions options,
                        char* out) {
  return Fields<false>(line, table, options, {}, out);
}

std::size_t ApplyFields(std::string_view line, const ColumnSpans& spans, MaskOptions options,
                        char* out) {
  return Fields<false>(line, spans, options, {}, out);
}

}  // namespace kelvane
