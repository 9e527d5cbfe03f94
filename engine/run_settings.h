#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/column_mask.h"
#include "engine/conversion_type.h"
#include "engine/encoding.h"
#include "engine/output_format.h"
#include "engine/typed_values.h"
#include "textfile/line_ends.h"

namespace kelvane {

// Everything that decides what a run writes, as the window's controls, a saved mask and the
// command line's options give it: one value that each of them fills and PreparedRun turns into a
// run. A setting that only a mask run takes (SettingKey::mask_only) is kept, and left unused, in
// a run of the number filter.
struct RunSettings {
  // Which conversion a run makes: one of Conversions().
  const ConversionType* conversion = &MaskConversion();
  // The mask as it was typed, UTF-8: MaskFromText makes it the mask that ParseMask takes.
  std::string mask;
  // How the mask's marked positions make columns.
  ColumnMode columns = ColumnMode::kByBlank;
  // How the mask joins and trims its pieces.
  MaskOptions options;
  // Where a CSV or TSV output's header row takes the column names from: line `header_line` of
  // the input (counting every line, from 1), cut by the mask, or `names`, one CSV record as
  // typed (UTF-8). At most one of them is set.
  std::optional<std::uint64_t> header_line;
  std::optional<std::string> names;
  // With a decimal mark ('.' or ','), the mask's columns written in N are number columns, read as
  // amounts of that mark with `implied_decimals` decimals in a number of digits alone; with a
  // date style (DateStyle's pattern, as typed), those written in D are date columns, whose
  // two-digit years lie from `century_start` on.
  std::optional<char> decimal_mark;
  int implied_decimals = 0;
  std::optional<std::string> date_style;
  int century_start = DateStyle::kDefaultCenturyStart;
  // Values carried from header lines: each line `carry_when` matches gives the pieces under
  // `carry_mask` (as typed, UTF-8, in the mask's column mode), written as fields of their own
  // before each line's own fields (after them with `carry_last`) until the next such line; a
  // line `carry_clear` matches empties them. The patterns are UTF-8 as typed.
  std::optional<std::string> carry_mask;
  std::optional<std::string> carry_when;
  std::optional<std::string> carry_clear;
  bool carry_last = false;
  // The patterns that choose the lines a run writes (LineSelection), UTF-8 as typed. An empty
  // pattern is one too, which matches every line.
  std::optional<std::string> keep;
  std::optional<std::string> skip;
  // Whether a run takes the form feeds off the start of each line before all else.
  bool ignore_form_feed = false;
  // How the listing's bytes are read, for the mask, the number filter and the patterns.
  Encoding encoding = Encoding::kLatin1;
  // Whether a lone LF ends an input line too (LineEnds::kCrOrLf).
  LineEnds line_ends = LineEnds::kCr;
  // What ends each output line.
  Newline newline = Newline::kCrLf;

  friend bool operator==(const RunSettings&, const RunSettings&) = default;
};

// One setting of RunSettings as text: its key in a saved mask ("format=csv"), which is also its
// option on the command line ("--format csv"), and how its value reads and is written. A new
// setting is one row of SettingKeys.
struct SettingKey {
  std::string_view key;
  // Only a mask run takes it.
  bool mask_only = false;
  // Its value is true or false; on the command line it is an option without a value, which
  // sets it.
  bool flag = false;
  // The values it takes, for messages ("blank, tsv or csv"); nullptr for free text.
  std::string (*choices)() = nullptr;
  // Sets it in `settings` from `value`; false, `settings` unchanged, when `value` is none of its
  // choices.
  bool (*set)(RunSettings& settings, std::string_view value) = nullptr;
  // Its value in `settings` as text; nothing when it is not set at all (no keep pattern).
  std::optional<std::string> (*get)(const RunSettings& settings) = nullptr;
  // Whether its value in `settings` is its default, which a saved mask leaves out.
  bool (*is_default)(const RunSettings& settings) = nullptr;
};

// Every setting, in the order a saved mask lists them: the mask first.
std::span<const SettingKey> SettingKeys();
// The setting of `key`; nullptr for a key that is none.
const SettingKey* FindSettingKey(std::string_view key);
// Copies the setting `key` from `from` into `to`; one that `from` does not set at all stays as `to`
// has it.
void CopySetting(const SettingKey& key, const RunSettings& from, RunSettings& to);

}  // namespace kelvane
