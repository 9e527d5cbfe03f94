#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/encoding.h"
#include "engine/output_format.h"

namespace kelvane {

// How many of the lines with characters outside the mask, or with pieces that do not read, a
// run numbers.
inline constexpr std::size_t kOutsideLinesNumbered = 10;
inline constexpr std::size_t kUnreadableLinesNumbered = 10;

// What a conversion found in one line besides its output.
struct LineNotes {
  // The line holds a character other than the blank (code 32; a tab counts) that the conversion
  // leaves out: under a blank of the mask or past its end.
  bool outside = false;
  // The pieces of its number and date columns that do not read, and were written as they stand.
  std::uint16_t unreadable_numbers = 0;
  std::uint16_t unreadable_dates = 0;

  bool Unreadable() const { return (unreadable_numbers | unreadable_dates) != 0; }
};

// What the lines written held besides their output, counted line by line with the first few
// lines' numbers: what a run reports, and what a preview reports of the lines it shows.
struct LineFindings {
  // The lines with characters outside the mask, and the first kOutsideLinesNumbered of their
  // numbers.
  std::uint64_t outside_lines = 0;
  std::vector<std::uint64_t> first_outside;
  // The pieces that do not read as numbers, and as dates; the lines that hold one, and the first
  // kUnreadableLinesNumbered of their numbers.
  std::uint64_t unreadable_numbers = 0;
  std::uint64_t unreadable_dates = 0;
  std::uint64_t unreadable_lines = 0;
  std::vector<std::uint64_t> first_unreadable;

  // Counts what `notes` say of line `number`.
  void Note(const LineNotes& notes, std::uint64_t number) {
    if (notes.outside) {
      ++outside_lines;
      if (first_outside.size() < kOutsideLinesNumbered) first_outside.push_back(number);
    }
    if (notes.Unreadable()) [[unlikely]] {
      unreadable_numbers += notes.unreadable_numbers;
      unreadable_dates += notes.unreadable_dates;
      ++unreadable_lines;
      if (first_unreadable.size() < kUnreadableLinesNumbered) first_unreadable.push_back(number);
    }
  }
  // Counts line `number` among the lines with characters outside the mask.
  void NoteOutside(std::uint64_t number) { Note(LineNotes{.outside = true}, number); }
};

struct ColumnTable;
struct ColumnTypes;

// The bytes some lines begin with, told apart from the others by one compare of their first
// eight bytes for most lines.
class LineBeginning {
 public:
  explicit LineBeginning(std::string bytes) : bytes_(std::move(bytes)) {
    const std::size_t n = std::min(bytes_.size(), sizeof word_);
    std::memcpy(&word_, bytes_.data(), n);
    mask_ = n == sizeof word_ ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  }
  const std::string& bytes() const { return bytes_; }

  bool Begins(std::string_view line) const {
    if (line.size() < sizeof word_) return line.starts_with(bytes_);
    std::uint64_t first;
    std::memcpy(&first, line.data(), sizeof first);
    // Little-endian: the line's first byte is the word's lowest.
    if (((first ^ word_) & mask_) != 0) return false;
    return bytes_.size() <= sizeof word_ || line.starts_with(bytes_);
  }

 private:
  std::string bytes_;
  std::uint64_t word_ = 0;
  std::uint64_t mask_ = 0;
};

// What a run with carried values writes around each line's own fields, and the lines it must
// look at one by one: those that begin with one of `stops`, which may be carry or clear lines.
// kCarriedSlack bytes may be read beyond `before` and `after`.
inline constexpr std::size_t kCarriedSlack = 16;
struct CarriedAround {
  std::string_view before;
  std::string_view after;
  std::span<const LineBeginning> stops;
};
class LineReader;
class LineWriter;

// What a conversion is made for: the mask's columns and how it joins them (for a conversion that
// takes a mask; an empty table otherwise) and the listing's encoding.
struct ConversionParts {
  const ColumnTable& table;
  MaskOptions options;
  Encoding encoding;
  // Which of the mask's columns are numbers or dates; none for a conversion that takes no mask.
  const ColumnTypes& types;
};

// A conversion's code, chosen once for its parts: the state its kernels read, and the entry points
// the runs call through, so that the line loop makes no virtual call.
struct ConversionCode {
  std::shared_ptr<const void> state;
  // Converts `line` and writes it as one line of `out`; `well_formed` says that the line is known
  // to be well-formed UTF-8. Returns what it found in the line.
  LineNotes (*write)(const void* state, std::string_view line, LineWriter& out, bool well_formed);
  // The same with `before` and `after` written around the converted line, in the same line.
  LineNotes (*write_between)(const void* state, std::string_view before, std::string_view line,
                             std::string_view after, LineWriter& out, bool well_formed);
  // Takes the lines that `in` holds whole in its current block, up to `most`, and writes each as
  // `write` does; `taken` counts each line as it is taken, before it is converted, and `found`
  // what `write` would return for each.
  void (*write_block)(const void* state, LineReader& in, LineWriter& out, std::size_t most,
                      std::uint64_t& taken, LineFindings& found);
  // The same with `around` written around each line, as write_between does; stops at a line
  // that begins with one of around.stops, which it takes from `in` but neither writes nor counts
  // in `taken`, and returns true with that line in `stopped`.
  bool (*write_block_between)(const void* state, LineReader& in, LineWriter& out, std::size_t most,
                              std::uint64_t& taken, LineFindings& found,
                              const CarriedAround& around, std::string_view& stopped);
  // The converted line, for lines held in memory; `notes` (when not nullptr) is set as write
  // returns.
  std::string (*apply)(const void* state, std::string_view line, LineNotes* notes);
};

// One of Kelvane's conversions: a row of Conversions(). Each lives in a file of its own
// (engine/*_conversion.cpp) with its rule, its kernels, the most bytes it makes of a line and its
// way with a line longer than an output block; a new one is such a file and its name in the list.
struct ConversionType {
  // "mask", "numbers"; a conversion that takes no mask is the command line's --NAME.
  std::string_view name;
  // What it does, as --help says it.
  std::string_view help;
  // What the window's "Preview of" list calls its output.
  std::string_view preview;
  // Whether it converts by a mask, and takes the mask's format and trim.
  bool takes_mask;
  ConversionCode (*make)(const ConversionParts& parts);
};

// Every conversion, in the order the command line's help and the window list them.
std::span<const ConversionType* const> Conversions();
// The conversion named `name`, or nullptr.
const ConversionType* FindConversion(std::string_view name);
// The two the window has buttons for.
const ConversionType& MaskConversion();
const ConversionType& NumbersConversion();

}  // namespace kelvane
