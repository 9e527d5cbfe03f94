/*
 * Builds what a conversion run needs from one set of run settings: the conversion, the line
 * selection, the carried values and the header row. The constructor makes the conversion and the
 * selection, then checks through MaskSettingsFault that the mask's settings fit together, and only
 * then builds the carry and the names row, which rely on that check. Errors name the place a
 * setting came from when the SettingSource gives one. HeaderRow comes later, with a sample of the
 * input, because names in a header line are known only once that line is read.
 */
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

// Without a source the path is empty, which NamedBy takes as no file to name.
std::string SourceOf(const SettingSource& source, std::string_view key) {
  return source ? source(key) : std::string();
}

// `error` naming the file `path` when there is one.
NumberedError NamedBy(const NumberedError& error, const std::string& path) {
  return path.empty() ? error : NumberedError(error.number(), path, error.reason());
}

}  // namespace

// The text becomes one byte per character before it is parsed, so columns count characters and not
// UTF-8 bytes. Both steps need the same mode, since the letters that keep touching columns apart
// mean something only under kByLetter.
ColumnTable MaskColumns(std::string_view mask, ColumnMode mode) {
  return ParseMask(MaskFromText(mask, mode), mode);
}

namespace {

// The fault, if any, of how `settings` name their output's fields: the mask's `columns` and
// `carried` ones.
std::optional<std::string> ColumnNamesFault(const RunSettings& settings, int columns, int carried) {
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
    // Zero means that every character can be written; any other result is the position to report.
    if (const std::size_t at = FirstUnencodable(name, settings.encoding)) {
      return "the name \"" + name + "\" holds a character that " +
             std::string(EncodingName(settings.encoding)) + " cannot write, at its position " +
             std::to_string(at);
    }
  }
  const auto count = [](int n, std::string_view one, std::string_view many) {
    return std::to_string(n) + ' ' + std::string(n == 1 ? one : many);
  };
  // The names cover the whole output row, carried values included. With 3 mask columns and 2
  // carried values, 4 names give "4 names for an output of 5 fields (3 mask columns and 2 carried
  // values)".
  const int fields = columns + carried;
  if (names->size() != static_cast<std::size_t>(fields)) {
    std::string fault = count(static_cast<int>(names->size()), "name", "names");
    if (carried == 0) return fault + " for a mask of " + count(columns, "column", "columns");
    return fault + " for an output of " + count(fields, "field", "fields") + " (" +
           count(columns, "mask column", "mask columns") + " and " +
           count(carried, "carried value", "carried values") + ")";
  }
  return std::nullopt;
}

// The fault, if any, of the carried values of `settings`; the carry mask's columns in `columns`.
std::optional<SettingsFault> CarryFault(const RunSettings& settings, int& columns) {
  // Stays 0 when nothing is carried, which makes ColumnNamesFault speak of the mask's columns
  // alone.
  columns = 0;
  if (!settings.carry_mask && !settings.carry_when) {
    if (settings.carry_clear)
      return SettingsFault{"carry-clear", "a clear pattern needs a carry mask and a carry pattern"};
    if (settings.carry_last)
      return SettingsFault{"carry-last", "carry-last needs a carry mask and a carry pattern"};
    return std::nullopt;
  }
  if (!settings.carry_when)
    return SettingsFault{"carry-mask",
                         "a carry mask needs a carry pattern (carry-when) to find its lines"};
  if (!settings.carry_mask)
    return SettingsFault{"carry-when",
                         "a carry pattern needs a carry mask to take the values from its lines"};
  // The carry mask is read in the same column mode as the main mask; there is no separate mode for
  // it.
  columns = MaskColumns(*settings.carry_mask, settings.columns).Count;
  if (columns == 0) return SettingsFault{"carry-mask", "the carry mask marks no column"};
  return std::nullopt;
}

}  // namespace

// Implied decimals take effect only together with a decimal mark; alone they would be dropped
// here, so MaskSettingsFault refuses them.
std::optional<NumberStyle> NumberStyleOf(const RunSettings& settings) {
  if (!settings.decimal_mark) return std::nullopt;
  return NumberStyle{.decimal_mark = *settings.decimal_mark,
                     .implied_decimals = settings.implied_decimals};
}

// A style that does not parse gives nothing, just as a missing one does. The reason is reported by
// MaskSettingsFault, which parses the style again with a place for the fault text.
std::optional<DateStyle> DateStyleOf(const RunSettings& settings) {
  if (!settings.date_style) return std::nullopt;
  return DateStyle::Parse(*settings.date_style, settings.century_start, settings.encoding);
}

// Returns the first fault found, with the key of the setting to blame, which the constructor
// passes to its SettingSource. The carry is checked before the names because the number of carried
// values is part of the number of names expected.
std::optional<SettingsFault> MaskSettingsFault(const RunSettings& settings) {
  if (settings.implied_decimals != 0 && !settings.decimal_mark) {
    return SettingsFault{"implied-decimals", "implied decimals need a decimal mark"};
  }
  if (settings.date_style) {
    std::string fault;
    if (!DateStyle::Parse(*settings.date_style, settings.century_start, settings.encoding,
                          &fault)) {
      return SettingsFault{"date-style",
                           "the date style \"" + *settings.date_style + "\": " + fault};
    }
  }
  int carried = 0;
  if (std::optional<SettingsFault> fault = CarryFault(settings, carried)) return fault;
  // The main mask is parsed only when there are names to count against its columns.
  if (!settings.header_line && !settings.names) return std::nullopt;
  const int columns = MaskColumns(settings.mask, settings.columns).Count;
  if (std::optional<std::string> fault = ColumnNamesFault(settings, columns, carried)) {
    return SettingsFault{settings.names ? "names" : "header-line", std::move(*fault)};
  }
  return std::nullopt;
}

// A conversion that takes no mask is made with empty columns and options, so a faulty mask left in
// the settings does not stop it.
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
  return Conversion::Of(
      type, table, settings.options, settings.encoding,
      TypesOfColumns(settings.mask, table, NumberStyleOf(settings), DateStyleOf(settings)));
}

// Nothing is returned when neither pattern is given; one pattern alone is enough for a selection.
std::optional<LineSelection> MakeSelection(const RunSettings& settings,
                                           const SettingSource& source) {
  if (!settings.keep && !settings.skip) return std::nullopt;
  const SelectionOptions selecting{.encoding = settings.encoding};
  try {
    return LineSelection(settings.keep, settings.skip, selecting);
  } catch (const NumberedError& error) {
    // With no source there is no file to tell apart, so the search for the faulty pattern is
    // spared.
    if (!source) throw;
    // The keep pattern is compiled first: the skip pattern is at fault only when the keep
    // pattern compiles alone.
    const bool keep_at_fault = settings.keep && [&] {
      // Compiles the keep pattern again, alone, just to see whether it throws. If both patterns
      // are bad, the keep pattern is blamed, as it was the one that raised the error.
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
  // Must come before the carry and the names are built: MakeCarry dereferences carry_when, and the
  // names below are dereferenced straight from ParseNameList, both without a test of their own.
  if (const std::optional<SettingsFault> fault = MaskSettingsFault(settings)) {
    throw NumberedError(ErrorNumber::kInvalidArgument, SourceOf(source, fault->key), fault->text);
  }
  if (settings.carry_mask) MakeCarry(source);
  if (settings.names) {
    // Written in the listing's encoding, which MaskSettingsFault found can write them.
    std::vector<std::string> names = *ParseNameList(*settings.names);
    for (std::string& name : names) name = EncodeText(name, settings.encoding);
    // Names given as a setting do not depend on the input, so their row is made once here and
    // HeaderRow just returns it.
    names_row_ = kelvane::HeaderRow(UniqueNames(std::move(names)), settings.options.format);
  }
}

// Cuts the carried values with the output's own format, so they fit beside the other fields, but
// always trimmed, whatever the trim setting says.
void PreparedRun::MakeCarry(const SettingSource& source) {
  const RunSettings& s = settings_;
  const ColumnTable table = MaskColumns(*s.carry_mask, s.columns);
  Conversion cut =
      Conversion::Mask(table, MaskOptions{.format = s.options.format, .trim = true}, s.encoding,
                       TypesOfColumns(*s.carry_mask, table, NumberStyleOf(s), DateStyleOf(s)));
  // Compiles one pattern as a keep pattern without a skip pattern. `name` is what the selection
  // calls it, while `key` is the setting that the source is asked about.
  const auto compiled = [&](const std::string& pattern, std::string_view name,
                            std::string_view key) {
    try {
      return LineSelection(pattern, std::nullopt,
                           SelectionOptions{.encoding = s.encoding, .keep_name = name});
    } catch (const NumberedError& error) {
      throw NamedBy(error, SourceOf(source, key));
    }
  };
  LineSelection when = compiled(*s.carry_when, "carry", "carry-when");
  std::optional<LineSelection> clear;
  if (s.carry_clear) clear = compiled(*s.carry_clear, "clear", "carry-clear");
  // The view points into settings_, not into the constructor's argument, so that string must stay
  // unchanged for as long as the carry uses the view.
  std::optional<std::string_view> clear_text;
  if (s.carry_clear) clear_text = *s.carry_clear;
  carry_.emplace(std::move(cut), std::move(when), std::move(clear), s.carry_last, *s.carry_when,
                 clear_text);
}

std::optional<std::string> PreparedRun::HeaderRow(const InputSample& first,
                                                  const std::string& input) const {
  // Without a header line the sample is not looked at: the row is the one made from the names, if
  // any.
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
  // No column types were given to `cut`, so a heading over a number or date column is not treated
  // as a number or a date.
  const std::string fields = cut.Apply(line);
  std::vector<std::string> names;
  // Splits at the tabs and keeps empty fields, so there is one name per column: "ID", tab, tab,
  // "Name" gives three names, the second empty. The cap at fields.size() turns a failed find into
  // the end of the last field.
  for (std::size_t at = 0;;) {
    const std::size_t tab = std::min(fields.find('\t', at), fields.size());
    // Trimmed again: a tab at a name's end became a blank only in the TSV field.
    names.emplace_back(TrimBlanks(std::string_view(fields).substr(at, tab - at)));
    if (tab == fields.size()) break;
    at = tab + 1;
  }
  if (carry_) {
    std::vector<std::string> carried = carry_->Names();
    // The carried names go to the same end of the row as the carried values, and before
    // UniqueNames runs, so that it sees the whole row at once.
    names.insert(carry_->Last() ? names.end() : names.begin(), carried.begin(), carried.end());
  }
  return kelvane::HeaderRow(UniqueNames(std::move(names)), settings_.options.format);
}

RunOptions PreparedRun::Options() const {
  RunOptions options;
  options.select = selector();
  options.ignore_form_feed = settings_.ignore_form_feed;
  options.newline = settings_.newline;
  // 0 stands for no header line, as lines are numbered from 1.
  options.header_line = settings_.header_line.value_or(0);
  options.carry = carry();
  return options;
}

// The input is read with the same encoding that the conversion and the patterns were built for.
InputOptions PreparedRun::Input() const {
  return {.line_ends = settings_.line_ends, .encoding = settings_.encoding};
}

}  // namespace kelvane
