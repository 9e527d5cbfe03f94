/*
 * Takes a run's settings in a fixed order, the mask before the patterns, and hands the run a
 * finished conversion, selection and options. A parse error caught on the way is thrown again with
 * its number and reason kept and the setting's file added, which the SettingSource gives for the
 * setting's key. PreparedRun keeps all the results together, since the options it gives out point
 * into it.
 */
#include "engine/prepared_run.h"

#include "engine/mask_text.h"
#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

std::string SourceOf(const SettingSource& source, std::string_view key) {
  return source ? source(key) : std::string();
}

// `error` naming the file `path` when there is one.
NumberedError NamedBy(const NumberedError& error, const std::string& path) {
  return path.empty() ? error : NumberedError(error.number(), path, error.reason());
}

}  // namespace

ColumnTable MaskColumns(std::string_view mask) { return ParseMask(MaskFromText(mask)); }

Conversion MakeConversion(const RunSettings& settings, const SettingSource& source) {
  const ConversionType& type = *settings.conversion;
  // A conversion that takes no mask returns before the mask is read, so a malformed mask left in
  // the settings cannot stop such a run.
  if (!type.takes_mask) return Conversion::Of(type, {}, {}, settings.encoding);
  const std::string path = SourceOf(source, "mask");
  ColumnTable table;
  try {
    table = MaskColumns(settings.mask);
  } catch (const NumberedError& error) {
    throw NamedBy(error, path);
  }
  // A run would fail at its first line, with its output already created or emptied.
  if (table.Count == 0) {
    throw NumberedError(ErrorNumber::kInvalidArgument, path, "the mask marks no column");
  }
  return Conversion::Of(type, table, settings.options, settings.encoding);
}

std::optional<LineSelection> MakeSelection(const RunSettings& settings,
                                           const SettingSource& source) {
  if (!settings.keep && !settings.skip) return std::nullopt;
  const SelectionOptions selecting{.encoding = settings.encoding};
  try {
    return LineSelection(settings.keep, settings.skip, selecting);
  } catch (const NumberedError& error) {
    // Without a source there is no file to name, so the error goes on as it is and the keep
    // pattern is not compiled a second time.
    if (!source) throw;
    // The keep pattern is compiled first: the skip pattern is at fault only when the keep
    // pattern compiles alone.
    const bool keep_at_fault = settings.keep && [&] {
      try {
        LineSelection{settings.keep, std::nullopt, selecting};
        return false;
      } catch (const NumberedError&) {
        return true;
      }
    }();
    throw NamedBy(error, SourceOf(source, keep_at_fault ? "keep" : "skip"));
  }
}

// The members are built in the order they are declared, so a bad mask throws before either pattern
// is compiled.
PreparedRun::PreparedRun(const RunSettings& settings, const SettingSource& source)
    : settings_(settings),
      conversion_(MakeConversion(settings, source)),
      selection_(MakeSelection(settings, source)) {}

RunOptions PreparedRun::Options() const {
  RunOptions options;
  options.select = selector();
  options.ignore_form_feed = settings_.ignore_form_feed;
  options.newline = settings_.newline;
  return options;
}

InputOptions PreparedRun::Input() const {
  return {.line_ends = settings_.line_ends, .encoding = settings_.encoding};
}

}  // namespace kelvane
