#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/column_mask.h"
#include "engine/column_types.h"
#include "engine/conversion_type.h"
#include "engine/encoding.h"
#include "engine/output_format.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace kelvane {

// One of Kelvane's conversions, made for a run, a preview, the command line and the tests: the
// column mask with its table, the number filter, or any other of Conversions(), each for the
// listing's encoding. In a single-byte encoding a column is a byte; in UTF-8 a column is a
// character (or a byte that is no part of a well-formed sequence), and the mask keeps the bytes
// of the characters of its columns.
class Conversion {
 public:
  // `type` made for the mask's `table`, `options` and `types` (where it takes a mask) and
  // `encoding`.
  static Conversion Of(const ConversionType& type, const ColumnTable& table, MaskOptions options,
                       Encoding encoding, ColumnTypes types = {});
  // Keeps the columns of `table`, joined by single blanks, or formatted as `options` say; the
  // pieces of the columns `types` makes numbers or dates in their canonical form.
  static Conversion Mask(const ColumnTable& table, MaskOptions options = {},
                         Encoding encoding = Encoding::kLatin1, ColumnTypes types = {}) {
    return Of(MaskConversion(), table, options, encoding, std::move(types));
  }
  // Blanks everything but 0 to 9, +, - and the decimal point; in UTF-8 a character beyond
  // ASCII becomes one blank, whatever its length.
  static Conversion Numbers(Encoding encoding = Encoding::kLatin1) {
    return Of(NumbersConversion(), {}, {}, encoding);
  }

  const ConversionType& type() const { return *type_; }
  const ColumnTable& columns() const { return table_; }
  // The mask's output format and trim; the defaults for a conversion that takes no mask.
  const MaskOptions& options() const { return options_; }
  const ColumnTypes& types() const { return types_; }
  Encoding encoding() const { return encoding_; }

  // Converts `line` and writes it as one line of `out`, built in place. `well_formed` says that
  // the line is known to be well-formed UTF-8, which spares a UTF-8 conversion its check.
  // Returns what the conversion found in the line: characters it leaves out, pieces that do not
  // read. Throws invalid procedure call or argument (5) for a mask without columns, and what
  // the writer throws.
  LineNotes Write(std::string_view line, LineWriter& out, bool well_formed = false) const {
    return code_.write(code_.state.get(), line, out, well_formed);
  }
  // The same with the bytes `before` and `after` around the converted line, in the same line;
  // kCarriedSlack bytes may be read beyond each.
  LineNotes WriteBetween(std::string_view before, std::string_view line, std::string_view after,
                         LineWriter& out, bool well_formed = false) const {
    return code_.write_between(code_.state.get(), before, line, after, out, well_formed);
  }
  // The converted line, for lines held in memory; `notes`, when given, is set as Write returns.
  std::string Apply(std::string_view line, LineNotes* notes = nullptr) const {
    return code_.apply(code_.state.get(), line, notes);
  }
  // Converts the lines that `in` holds whole in its current block, up to `most` of them, and
  // writes each as Write does, the lines known to be well-formed as `in` says. Adds each line to
  // `taken` as it takes it from `in`, so that it counts the line a failure stopped at, and to
  // `found` what Write would return for each, by the line's number. Throws as Write does.
  void WriteBlock(LineReader& in, LineWriter& out, std::size_t most, std::uint64_t& taken,
                  LineFindings& found) const {
    code_.write_block(code_.state.get(), in, out, most, taken, found);
  }
  // The same with `around` written around each line, as WriteBetween does; stops at a line that
  // begins with one of around.stops, taken from `in` but neither written nor counted, and returns
  // true with that line in `stopped`.
  bool WriteBlockBetween(LineReader& in, LineWriter& out, std::size_t most, std::uint64_t& taken,
                         LineFindings& found, const CarriedAround& around,
                         std::string_view& stopped) const {
    return code_.write_block_between(code_.state.get(), in, out, most, taken, found, around,
                                     stopped);
  }

 private:
  Conversion(const ConversionType& type, const ColumnTable& table, MaskOptions options,
             Encoding encoding, ColumnTypes types);

  const ConversionType* type_;
  ColumnTable table_;
  MaskOptions options_;
  Encoding encoding_;
  ColumnTypes types_;
  ConversionCode code_;
};

// ---- For the conversions' own files ----

// Into may write this many bytes beyond the line it makes.
inline constexpr std::size_t kConversionSlack = kMaskSlack;

// The code of a conversion whose kernels `State` holds, with
//  - std::size_t MostBytes(std::size_t line_size) const: the longest line Into makes of a line of
//    that many bytes;
//  - std::size_t Into(std::string_view line, char* out, bool well_formed, LineNotes& notes)
//    const: writes the converted line at `out`, which has room for MostBytes and
//    kConversionSlack bytes more, and returns its length; sets in `notes` (empty when they come)
//    what it finds in the line;
//  - void WriteLong(std::string_view line, LineWriter& out, LineNotes& notes) const: writes the
//    converted line piece by piece into the line `out` is building, for a line too long for one
//    output block, and sets `notes` as Into does.
template <typename State>
ConversionCode CodeOf(State state);

// Copies `bytes` into the line `out` is building, through as many blocks as it takes; with a
// `filter`, filtered on the way.
void WritePieces(std::string_view bytes, LineWriter& out,
                 void (*filter)(const char* in, char* out, std::size_t size) = nullptr);

namespace conversion_code {

// The work of Write, made part of the loop that calls it.
template <typename State>
[[gnu::always_inline]] inline LineNotes WriteLine(const State& s, std::string_view line,
                                                  LineWriter& out, bool well_formed) {
  LineNotes notes;
  if (char* room = out.Reserve(s.MostBytes(line.size()) + kConversionSlack)) {
    out.Commit(s.Into(line, room, well_formed, notes));
  } else {
    s.WriteLong(line, out, notes);
    out.EndLine();
  }
  return notes;
}

template <typename State>
LineNotes Write(const void* state, std::string_view line, LineWriter& out, bool well_formed) {
  return WriteLine(*static_cast<const State*>(state), line, out, well_formed);
}

template <typename State>
[[gnu::always_inline]] inline LineNotes WriteLineBetween(const State& s, std::string_view before,
                                                         std::string_view line,
                                                         std::string_view after, LineWriter& out,
                                                         bool well_formed) {
  LineNotes notes;
  const std::size_t most = before.size() + s.MostBytes(line.size()) + kConversionSlack;
  if (char* room = out.Reserve(most + after.size() + kCarriedSlack)) {
    // The whole line in its room, the short carried fields copied as one fixed-size block each;
    // `after` goes over the slack Into may have written beyond its part.
    const auto copy = [](char* to, std::string_view from) {
      if (from.size() <= kCarriedSlack) {
        std::memcpy(to, from.data(), kCarriedSlack);
      } else {
        std::memcpy(to, from.data(), from.size());
      }
    };
    copy(room, before);
    const std::size_t length =
        before.size() + s.Into(line, room + before.size(), well_formed, notes);
    copy(room + length, after);
    out.Commit(length + after.size());
  } else {
    WritePieces(before, out);
    s.WriteLong(line, out, notes);
    WritePieces(after, out);
    out.EndLine();
  }
  return notes;
}

template <typename State>
LineNotes WriteBetween(const void* state, std::string_view before, std::string_view line,
                       std::string_view after, LineWriter& out, bool well_formed) {
  return WriteLineBetween(*static_cast<const State*>(state), before, line, after, out, well_formed);
}

template <typename State>
void WriteBlock(const void* state, LineReader& in, LineWriter& out, std::size_t most,
                std::uint64_t& taken, LineFindings& found) {
  const State& s = *static_cast<const State*>(state);
  std::string_view line;
  for (std::size_t n = 0; n < most && in.ReadLineInBlock(line); ++n) {
    ++taken;
    const LineNotes notes = WriteLine(s, line, out, in.LastLineChecked());
    // Both tests soon never pass.
    if (notes.outside || notes.Unreadable()) [[unlikely]] {
      found.Note(notes, in.LastLinePosition().number);
    }
  }
}

template <typename State>
bool WriteBlockBetween(const void* state, LineReader& in, LineWriter& out, std::size_t most,
                       std::uint64_t& taken, LineFindings& found, const CarriedAround& around,
                       std::string_view& stopped) {
  const State& s = *static_cast<const State*>(state);
  std::string_view line;
  for (std::size_t n = 0; n < most && in.ReadLineInBlock(line); ++n) {
    for (const LineBeginning& stop : around.stops) {
      if (stop.Begins(line)) [[unlikely]] {
        stopped = line;
        return true;
      }
    }
    ++taken;
    const LineNotes notes =
        WriteLineBetween(s, around.before, line, around.after, out, in.LastLineChecked());
    if (notes.outside || notes.Unreadable()) [[unlikely]] {
      found.Note(notes, in.LastLinePosition().number);
    }
  }
  return false;
}

template <typename State>
std::string Apply(const void* state, std::string_view line, LineNotes* notes) {
  const State& s = *static_cast<const State*>(state);
  std::string out(s.MostBytes(line.size()) + kConversionSlack, '\0');
  LineNotes found;
  out.resize(s.Into(line, out.data(), false, found));
  if (notes != nullptr) *notes = found;
  return out;
}

}  // namespace conversion_code

template <typename State>
ConversionCode CodeOf(State state) {
  return {std::make_shared<const State>(std::move(state)), &conversion_code::Write<State>,
          &conversion_code::WriteBetween<State>,           &conversion_code::WriteBlock<State>,
          &conversion_code::WriteBlockBetween<State>,      &conversion_code::Apply<State>};
}

}  // namespace kelvane
