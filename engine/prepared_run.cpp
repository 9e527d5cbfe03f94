#include "engine/prepared_run.h"

#include <algorithm>
#include <vector>

#include "engine/column_names.h"
#include "engine/conversion_run.h"
#include "engine/encoding.h"
#include "engine/field_format.h"
#include "engine/line_selection.h"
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

ColumnTable MaskColumns(std::string_view mask, ColumnMode mode) {
  return ParseMask(MaskFromText(mask, mode), mode);
}

std::optional<std::string> ColumnNamesFault(const RunSettings& settings) {
  if (!settings.header_line && !settings.names) return std::nullopt;
  if (settings.header_line && settings.names) {
    return "give the column names by a header line or as names, not both";
  }
  if (settings.options.format == OutputFormat::kBlank) {
    return std::string(settings.names ? "names need" : "a header line needs") +
           " the csv or tsv format: the blank format writes no header row";
  }
  if (!settings.names) return std::nullopt;
  std::string fault;
  const auto names = ParseNameList(*settings.names, &fault);
  if (!names) return "the names are no CSV record: " + fault;
  for (const std::string& name : *names) {
    if (const std::size_t at = FirstUnencodable(name, settings.encoding)) {
      return "the name \"" + name + "\" holds a character that " +
             std::string(EncodingName(settings.encoding)) + " cannot write, at its position " +
             std::to_string(at);
    }
  }
  const int columns = MaskColumns(settings.mask, settings.columns).Count;
  if (names->size() != static_cast<std::size_t>(columns)) {
    return std::to_string(names->size()) + (names->size() == 1 ? " name" : " names") +
           " for a mask of " + std::to_string(columns) + (columns == 1 ? " column" : " columns");
  }
  return std::nullopt;
}

Conversion MakeConversion(const RunSettings& settings, const SettingSource& source) {
  const ConversionType& type = *settings.conversion;
  if (!type.takes_mask) return Conversion::Of(type, {}, {}, settings.encoding);
  const std::string path = SourceOf(source, "mask");
  ColumnTable table;
  try {
    table = MaskColumns(settings.mask, settings.columns);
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

PreparedRun::PreparedRun(const RunSettings& settings, const SettingSource& source)
    : settings_(settings),
      conversion_(MakeConversion(settings, source)),
      selection_(MakeSelection(settings, source)) {
  if (!settings.conversion->takes_mask) {
    // A mask's settings are kept, and left unused, in a run that takes no mask.
    settings_.header_line.reset();
    return;
  }
  if (const std::optional<std::string> fault = ColumnNamesFault(settings)) {
    throw NumberedError(ErrorNumber::kInvalidArgument,
                        SourceOf(source, settings.names ? "names" : "header-line"), *fault);
  }
  if (settings.names) {
    // Written in the listing's encoding, which ColumnNamesFault found can write them.
    std::vector<std::string> names = *ParseNameList(*settings.names);
    for (std::string& name : names) name = EncodeText(name, settings.encoding);
    names_row_ = kelvane::HeaderRow(UniqueNames(std::move(names)), settings.options.format);
  }
}

std::optional<std::string> PreparedRun::HeaderRow(const InputSample& first,
                                                  const std::string& input) const {
  if (!settings_.header_line) return names_row_;
  const std::uint64_t number = *settings_.header_line;
  const auto missing = [&](const std::string& why) {
    return NumberedError(ErrorNumber::kInputPastEnd, input,
                         "the header line " + std::to_string(number) + " " + why);
  };
  const bool from_start = first.empty() || first.position(0).number == 1;
  const std::uint64_t last = first.empty() ? 0 : first.position(first.size() - 1).number;
  if (!from_start || number > last || first.cut(static_cast<std::size_t>(number - 1))) {
    if (from_start && !first.more()) {
      throw missing("is past the input's end, which has " + std::to_string(last) +
                    (last == 1 ? " line" : " lines"));
    }
    throw missing("is not among the first " + std::to_string(kHeaderLinesLookedAt) +
                  " lines and the first MiB, where a header line must lie");
  }
  std::string_view line = WithoutByteOrderMark(first.line(static_cast<std::size_t>(number - 1)),
                                               number, settings_.encoding);
  if (settings_.ignore_form_feed) line = WithoutLeadingFormFeeds(line);
  // The pieces, trimmed, as the fields of a TSV line: no tab is left inside a piece.
  const Conversion cut =
      Conversion::Mask(conversion_.columns(),
                       MaskOptions{.format = OutputFormat::kTsv, .trim = true}, settings_.encoding);
  const std::string fields = cut.Apply(line);
  std::vector<std::string> names;
  for (std::size_t at = 0;;) {
    const std::size_t tab = std::min(fields.find('\t', at), fields.size());
    // Trimmed again: a tab at a name's end became a blank only in the TSV field.
    names.emplace_back(TrimBlanks(std::string_view(fields).substr(at, tab - at)));
    if (tab == fields.size()) break;
    at = tab + 1;
  }
  return kelvane::HeaderRow(UniqueNames(std::move(names)), settings_.options.format);
}

RunOptions PreparedRun::Options() const {
  RunOptions options;
  options.select = selector();
  options.ignore_form_feed = settings_.ignore_form_feed;
  options.newline = settings_.newline;
  options.header_line = settings_.header_line.value_or(0);
  return options;
}

InputOptions PreparedRun::Input() const {
  return {.line_ends = settings_.line_ends, .encoding = settings_.encoding};
}

}  // namespace kelvane
