#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/column_mask.h"
#include "engine/conversion.h"
#include "engine/line_selection.h"
#include "engine/run_options.h"
#include "engine/run_settings.h"

namespace kelvane {

// Names the file a setting came from (a saved mask, say), by its SettingKey::key, so that an
// error in it names that file; an empty name, or no SettingSource at all, names none.
using SettingSource = std::function<std::string(std::string_view key)>;

// The columns of `mask`, a mask as it was typed (UTF-8). Throws overflow (6) and subscript out of
// range (9) as ParseMask does; a mask without a column gives a table without one.
ColumnTable MaskColumns(std::string_view mask);

// The conversion that `settings` ask for. Throws, for a mask run, what MaskColumns throws, and
// invalid procedure call or argument (5) for a mask that marks no column.
Conversion MakeConversion(const RunSettings& settings, const SettingSource& source = {});

// The selection of `settings`' keep and skip patterns, compiled for their encoding; nothing when
// neither is set. Throws invalid pattern string (93) as LineSelection does.
std::optional<LineSelection> MakeSelection(const RunSettings& settings,
                                           const SettingSource& source = {});

// What a run needs, built from its settings: the conversion, the selection, and the options of
// the run and of its input. Building it is where a bad mask or a bad pattern is refused, before
// any output is opened.
class PreparedRun {
 public:
  // Throws what MakeConversion and MakeSelection throw, the mask's errors first.
  explicit PreparedRun(const RunSettings& settings, const SettingSource& source = {});

  const RunSettings& settings() const { return settings_; }
  const Conversion& conversion() const { return conversion_; }
  // The selection; nullptr when every line is written.
  const LineSelector* selector() const { return selection_ ? &*selection_ : nullptr; }
  // The run's options: the selection, the form feeds and the output newline. Valid while this
  // object lives; the cancel and the progress are the caller's to add.
  RunOptions Options() const;
  // How the input is read: its line ends and its encoding.
  InputOptions Input() const;

 private:
  RunSettings settings_;
  Conversion conversion_;
  std::optional<LineSelection> selection_;
};

}  // namespace kelvane
