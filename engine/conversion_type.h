#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/encoding.h"
#include "engine/output_format.h"

namespace kelvane {

// How many of the lines with characters outside the mask a run numbers.
inline constexpr std::size_t kOutsideLinesNumbered = 10;

struct ColumnTable;
class LineReader;
class LineWriter;

// What a conversion is made for: the mask's columns and how it joins them (for a conversion that
// takes a mask; an empty table otherwise) and the listing's encoding.
struct ConversionParts {
  const ColumnTable& table;
  MaskOptions options;
  Encoding encoding;
};

// A conversion's code, chosen once for its parts: the state its kernels read, and the entry points
// the runs call through, so that the line loop makes no virtual call.
struct ConversionCode {
  std::shared_ptr<const void> state;
  // Converts `line` and writes it as one line of `out`; `well_formed` says that the line is known
  // to be well-formed UTF-8. Returns whether the line holds a character other than the blank
  // that the conversion leaves out.
  bool (*write)(const void* state, std::string_view line, LineWriter& out, bool well_formed);
  // Takes the lines that `in` holds whole in its current block, up to `most`, and writes each as
  // `write` does; `taken` counts each line as it is taken, before it is converted, and
  // `outside` each line for which `write` would return true, the first kOutsideLinesNumbered
  // of them by their numbers in `first_outside`.
  void (*write_block)(const void* state, LineReader& in, LineWriter& out, std::size_t most,
                      std::uint64_t& taken, std::uint64_t& outside,
                      std::vector<std::uint64_t>& first_outside);
  // The converted line, for lines held in memory; `outside` (when not nullptr) is set as write
  // returns.
  std::string (*apply)(const void* state, std::string_view line, bool* outside);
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
