#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/carried_values.h"
#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/input_sample.h"
#include "engine/line_selection.h"
#include "engine/run_options.h"
#include "engine/run_settings.h"

namespace kelvane {

// Names the file a setting came from (a saved mask, say), by its SettingKey::key, so that an
// error in it names that file; an empty name, or no SettingSource at all, names none.
using SettingSource = std::function<std::string(std::string_view key)>;

// The columns of `mask`, a mask as it was typed (UTF-8), in `mode`. Throws overflow (6) and
// subscript out of range (9) as ParseMask does; a mask without a column gives a table without one.
ColumnTable MaskColumns(std::string_view mask, ColumnMode mode = ColumnMode::kByBlank);

// What is wrong with the mask settings of `settings`, in a sentence, and the key of the setting at
// fault.
struct SettingsFault {
  std::string_view key;
  std::string text;
};
// What is wrong with the mask run of `settings`, or nothing:
//  - how it names its columns: a header line and names both given, either of them with the
//    blank format (whose output has no header row), names that are no CSV record, or more or
//    fewer names than the output has fields (the mask's columns and the carried ones);
//  - its typed columns: implied decimals without a decimal mark, a date style that DateStyle
//    refuses;
//  - its carried values: a carry mask without a carry pattern or the other way round, a clear
//    pattern or carry-last without both, or a carry mask that marks no column.
// Throws what MaskColumns throws, for the mask or the carry mask.
std::optional<SettingsFault> MaskSettingsFault(const RunSettings& settings);

// The number style of `settings`, when they set a decimal mark.
std::optional<NumberStyle> NumberStyleOf(const RunSettings& settings);
// The date style of `settings`, when they set one DateStyle accepts.
std::optional<DateStyle> DateStyleOf(const RunSettings& settings);

// Everything a header line may lie in: it is looked for among the first lines read to show an
// input, at most 1,000 of them from its first MiB.
inline constexpr std::size_t kHeaderLinesLookedAt = 1000;

// The conversion that `settings` ask for, its number and date columns typed. Throws, for a mask
// run, what MaskColumns throws, and invalid procedure call or argument (5) for a mask that marks
// no column.
Conversion MakeConversion(const RunSettings& settings, const SettingSource& source = {});

// The selection of `settings`' keep and skip patterns, compiled for their encoding; nothing when
// neither is set. Throws invalid pattern string (93) as LineSelection does.
std::optional<LineSelection> MakeSelection(const RunSettings& settings,
                                           const SettingSource& source = {});

// What a run needs, built from its settings: the conversion, the selection, the header row, and
// the options of the run and of its input. Building it is where a bad mask, bad column names or a
// bad pattern is refused, before any output is opened.
class PreparedRun {
 public:
  // Throws what MakeConversion and MakeSelection throw, the mask's errors first, then invalid
  // procedure call or argument (5) for what MaskSettingsFault finds, or for a name that the
  // encoding cannot write, and invalid pattern string (93) for a carry or clear pattern that
  // does not compile.
  explicit PreparedRun(const RunSettings& settings, const SettingSource& source = {});

  // Whether the run's header row comes from a line of the input, which HeaderRow needs.
  bool ReadsHeaderLine() const { return settings_.header_line.has_value(); }
  // The header row a run writes ahead of its lines, without its line end, or nothing when it
  // writes none: the names given, or those of the header line among `first`, the first lines of
  // the input from its line 1 (as InputSample reads them, at most kHeaderLinesLookedAt, split as
  // the run splits them), cut by the mask and trimmed. `input` names the input in errors. Throws
  // input past end of file (62) naming the header line when `first` ends before it, or it lies
  // beyond them or runs past the bytes they reach.
  std::optional<std::string> HeaderRow(const InputSample& first, const std::string& input) const;

  const Conversion& conversion() const { return conversion_; }
  // The selection; nullptr when every line is written.
  const LineSelector* selector() const { return selection_ ? &*selection_ : nullptr; }
  // The values carried from header lines; nullptr for none.
  const CarryRule* carry() const { return carry_ ? &*carry_ : nullptr; }
  // The run's options: the selection, the form feeds, the output newline and the header line
  // that is never written as data. Valid while this object lives; the cancel, the progress and
  // the header row are the caller's to add.
  RunOptions Options() const;
  // How the input is read: its line ends and its encoding.
  InputOptions Input() const;

 private:
  // Compiles the carry of settings_, which has a carry mask and a carry pattern.
  void MakeCarry(const SettingSource& source);

  RunSettings settings_;
  Conversion conversion_;
  std::optional<LineSelection> selection_;
  std::optional<CarryRule> carry_;
  // The header row of the names given, when they are.
  std::optional<std::string> names_row_;
};

}  // namespace kelvane
