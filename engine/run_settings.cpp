/*
 * Turns each setting of a run into text and back through one constant table, kKeys, whose rows
 * pair a key with small functions that set, get and test the default of one RunSettings field. A
 * caller gets the rows from SettingKeys or FindSettingKey and calls their functions on its own
 * RunSettings; no state is kept between calls. The setters parse first and assign only on success,
 * so a refused value leaves the settings as they were. CopySetting moves a value by way of its
 * text. The conversion field has no row, so it does not travel this way.
 */
#include "engine/run_settings.h"

#include <algorithm>
#include <array>
#include <string>

namespace kelvane {

namespace {

// The choices are functions because SettingKey::choices is a function pointer, which lets the ones
// with limits build their text when it is asked for.
std::string TrueOrFalse() { return "true or false"; }
std::string FormatChoices() { return "blank, tsv or csv"; }
std::string NewlineChoices() { return "crlf or lf"; }
std::string ColumnModeChoices() { return "by-blank or by-letter"; }
std::string LineNumberChoices() { return "a line number from 1 on"; }
std::string DecimalMarkChoices() { return ". or ,"; }
std::string ImpliedDecimalsChoices() {
  // The same constant bounds ParseNumberIn in the implied-decimals row, so the message and the
  // check change together.
  return "a number of decimals from 0 to " + std::to_string(kMostImpliedDecimals);
}
std::string CenturyStartChoices() {
  return "a year from " + std::to_string(DateStyle::kFirstCenturyStart) + " to " +
         std::to_string(DateStyle::kLastCenturyStart);
}

// A whole number from `least` to `most`, in decimal digits only.
std::optional<int> ParseNumberIn(std::string_view value, int least, int most) {
  // Nine digits reach at most 999,999,999, which fits a 32-bit int, so the loop below needs no
  // overflow check. Leading zeros count towards the nine: "0000000005" is refused although its
  // value is 5. A sign or a blank is refused as a non-digit.
  if (value.empty() || value.size() > 9 ||
      value.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int number = 0;
  // "42" goes 0, then 0 * 10 + 4 = 4, then 4 * 10 + 2 = 42.
  for (const char digit : value) number = number * 10 + (digit - '0');
  if (number < least || number > most) return std::nullopt;
  return number;
}

// The row of a setting of free text that may be left out.
template <std::optional<std::string> RunSettings::*kField>
constexpr SettingKey TextKey(std::string_view key, bool mask_only) {
  // The field is a template argument, not a capture, because only a lambda without captures
  // converts to the plain function pointers of SettingKey. Leaving choices null marks the setting
  // as free text.
  return {.key = key,
          .mask_only = mask_only,
          .set =
              [](RunSettings& s, std::string_view value) {
                // Every text is taken, an empty one included, and it then counts as set: after an
                // empty "keep", get returns an empty string and is_default is false. Whether a
                // pattern or mask is well formed is not checked here.
                s.*kField = value;
                return true;
              },
          .get = [](const RunSettings& s) { return s.*kField; },
          .is_default = [](const RunSettings& s) { return !(s.*kField).has_value(); }};
}

// A line number: decimal digits only, from 1 on.
std::optional<std::uint64_t> ParseLineNumber(std::string_view value) {
  // Nineteen nines are about 1.0e19, below the 64-bit maximum of about 1.8e19, so the sum cannot
  // wrap; twenty digits could.
  if (value.empty() || value.size() > 19 ||
      value.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  for (const char digit : value) number = number * 10 + static_cast<std::uint64_t>(digit - '0');
  // Lines count from 1, and RunOptions::header_line uses 0 for no header line, so "0" and "000"
  // are refused.
  if (number == 0) return std::nullopt;
  return number;
}

// The match is exact: "True", "1" and an empty value give nothing, which the setters report as
// false.
std::optional<bool> ParseFlag(std::string_view value) {
  if (value == "true") return true;
  if (value == "false") return false;
  return std::nullopt;
}

// Must write the very words ParseFlag reads, since CopySetting feeds the text from get back to
// set.
std::string FlagText(bool value) { return value ? "true" : "false"; }

// The row of a setting that is true or false, false by default.
template <bool RunSettings::*kField>
constexpr SettingKey FlagKey(std::string_view key, bool mask_only) {
  // Fits only a bool directly in RunSettings that defaults to false. The trim row is written out
  // because its field lies in options, and lf-ends-lines because it is stored as a LineEnds.
  return {
      .key = key,
      .mask_only = mask_only,
      .flag = true,
      .choices = TrueOrFalse,
      .set =
          [](RunSettings& s, std::string_view value) {
            const std::optional<bool> flag = ParseFlag(value);
            if (flag) s.*kField = *flag;
            return flag.has_value();
          },
      .get = [](const RunSettings& s) -> std::optional<std::string> { return FlagText(s.*kField); },
      .is_default = [](const RunSettings& s) { return !(s.*kField); }};
}

// The rows of SettingKeys, as small functions of the settings.
const std::array<SettingKey, 20> kKeys = {{
    {.key = "mask",
     .mask_only = true,
     .set =
         [](RunSettings& s, std::string_view value) {
           // The mask is kept as typed and parsed later, so no text is refused here. Its
           // is_default is false even for an empty mask, so the mask is never left out as a
           // default.
           s.mask = value;
           return true;
         },
     .get = [](const RunSettings& s) -> std::optional<std::string> { return s.mask; },
     .is_default = [](const RunSettings&) { return false; }},
    {.key = "columns",
     .mask_only = true,
     .choices = ColumnModeChoices,
     .set =
         [](RunSettings& s, std::string_view value) {
           // The default tested in this row, by-blank, repeats the initializer in RunSettings, as
           // do those of encoding, lf-ends-lines and output-newline; changing one means changing
           // both.
           const std::optional<ColumnMode> mode = ColumnModeNamed(value);
           if (mode) s.columns = *mode;
           return mode.has_value();
         },
     .get = [](const RunSettings& s) -> std::optional<std::string> {
       return std::string(ColumnModeName(s.columns));
     },
     .is_default = [](const RunSettings& s) { return s.columns == ColumnMode::kByBlank; }},
    {.key = "format",
     .mask_only = true,
     .choices = FormatChoices,
     .set =
         [](RunSettings& s, std::string_view value) {
           // Format and trim take their default from a fresh MaskOptions, so a change of default
           // there is followed here.
           const std::optional<OutputFormat> format = FormatNamed(value);
           if (format) s.options.format = *format;
           return format.has_value();
         },
     .get = [](const RunSettings& s) -> std::optional<std::string> {
       return std::string(FormatName(s.options.format));
     },
     .is_default = [](const RunSettings& s) { return s.options.format == MaskOptions{}.format; }},
    {.key = "trim",
     .mask_only = true,
     .flag = true,
     .choices = TrueOrFalse,
     .set =
         [](RunSettings& s, std::string_view value) {
           const std::optional<bool> flag = ParseFlag(value);
           if (flag) s.options.trim = *flag;
           return flag.has_value();
         },
     .get = [](const RunSettings& s) -> std::optional<std::string> {
       return FlagText(s.options.trim);
     },
     .is_default = [](const RunSettings& s) { return s.options.trim == MaskOptions{}.trim; }},
    {.key = "header-line",
     .mask_only = true,
     .choices = LineNumberChoices,
     .set =
         [](RunSettings& s, std::string_view value) {
           // Setting the header line leaves names alone, and the names row leaves this alone;
           // having both is a fault that MaskSettingsFault looks for once all settings are in.
           const std::optional<std::uint64_t> number = ParseLineNumber(value);
           if (number) s.header_line = *number;
           return number.has_value();
         },
     .get = [](const RunSettings& s) -> std::optional<std::string> {
       if (!s.header_line) return std::nullopt;
       return std::to_string(*s.header_line);
     },
     .is_default = [](const RunSettings& s) { return !s.header_line; }},
    TextKey<&RunSettings::names>("names", true),
    {.key = "decimal-mark",
     .mask_only = true,
     .choices = DecimalMarkChoices,
     .set =
         [](RunSettings& s, std::string_view value) {
           // Comparing the whole value refuses an empty or longer one, so front() below reads its
           // single character.
           if (value != "." && value != ",") return false;
           s.decimal_mark = value.front();
           return true;
         },
     .get = [](const RunSettings& s) -> std::optional<std::string> {
       if (!s.decimal_mark) return std::nullopt;
       return std::string(1, *s.decimal_mark);
     },
     .is_default = [](const RunSettings& s) { return !s.decimal_mark; }},
    {.key = "implied-decimals",
     .mask_only = true,
     .choices = ImpliedDecimalsChoices,
     .set =
         [](RunSettings& s, std::string_view value) {
           // Zero is accepted and is also the default, so "0" and "00" both leave the setting at
           // its default, and get writes either back as "0".
           const std::optional<int> number = ParseNumberIn(value, 0, kMostImpliedDecimals);
           if (number) s.implied_decimals = *number;
           return number.has_value();
         },
     .get = [](const RunSettings& s) -> std::optional<std::string> {
       return std::to_string(s.implied_decimals);
     },
     .is_default = [](const RunSettings& s) { return s.implied_decimals == 0; }},
    TextKey<&RunSettings::date_style>("date-style", true),
    {.key = "century-start",
     .mask_only = true,
     .choices = CenturyStartChoices,
     .set =
         [](RunSettings& s, std::string_view value) {
           // These are the bounds DateStyle::Parse checks again, so a year accepted here is not
           // refused there for its range.
           const std::optional<int> year =
               ParseNumberIn(value, DateStyle::kFirstCenturyStart, DateStyle::kLastCenturyStart);
           if (year) s.century_start = *year;
           return year.has_value();
         },
     .get = [](const RunSettings& s) -> std::optional<std::string> {
       return std::to_string(s.century_start);
     },
     .is_default =
         [](const RunSettings& s) { return s.century_start == DateStyle::kDefaultCenturyStart; }},
    TextKey<&RunSettings::carry_mask>("carry-mask", true),
    TextKey<&RunSettings::carry_when>("carry-when", true),
    TextKey<&RunSettings::carry_clear>("carry-clear", true),
    FlagKey<&RunSettings::carry_last>("carry-last", true),
    TextKey<&RunSettings::keep>("keep", false),
    TextKey<&RunSettings::skip>("skip", false),
    FlagKey<&RunSettings::ignore_form_feed>("ignore-form-feed", false),
    {.key = "encoding",
     .choices = EncodingNames,
     .set =
         [](RunSettings& s, std::string_view value) {
           const std::optional<Encoding> encoding = ParseEncoding(value);
           if (encoding) s.encoding = *encoding;
           return encoding.has_value();
         },
     .get = [](const RunSettings& s) -> std::optional<std::string> {
       return std::string(EncodingName(s.encoding));
     },
     .is_default = [](const RunSettings& s) { return s.encoding == Encoding::kLatin1; }},
    {.key = "lf-ends-lines",
     .flag = true,
     .choices = TrueOrFalse,
     .set =
         [](RunSettings& s, std::string_view value) {
           const std::optional<bool> flag = ParseFlag(value);
           // A false value is stored too, as kCr, so it can undo an earlier true; get turns the
           // enum back into the same words.
           if (flag) s.line_ends = *flag ? LineEnds::kCrOrLf : LineEnds::kCr;
           return flag.has_value();
         },
     .get = [](const RunSettings& s) -> std::optional<std::string> {
       return FlagText(s.line_ends == LineEnds::kCrOrLf);
     },
     .is_default = [](const RunSettings& s) { return s.line_ends == LineEnds::kCr; }},
    {.key = "output-newline",
     .choices = NewlineChoices,
     .set =
         [](RunSettings& s, std::string_view value) {
           const std::optional<Newline> newline = ParseNewline(value);
           if (newline) s.newline = *newline;
           return newline.has_value();
         },
     .get = [](const RunSettings& s) -> std::optional<std::string> {
       return std::string(NewlineName(s.newline));
     },
     .is_default = [](const RunSettings& s) { return s.newline == Newline::kCrLf; }},
}};

}  // namespace

// The span views the static table and stays valid as long as the program runs. The array's size is
// written out as 20: an extra row needs it raised to compile, and a removed row needs it lowered,
// or an empty row with null functions would end the table.
std::span<const SettingKey> SettingKeys() { return kKeys; }

const SettingKey* FindSettingKey(std::string_view key) {
  // A plain scan is enough for so short a table. Keys match exactly, case included and without
  // leading dashes.
  const auto found = std::find_if(kKeys.begin(), kKeys.end(),
                                  [key](const SettingKey& row) { return row.key == key; });
  return found == kKeys.end() ? nullptr : &*found;
}

void CopySetting(const SettingKey& key, const RunSettings& from, RunSettings& to) {
  // The result of set is not looked at, so get must give text that the same row's set accepts; a
  // number placed in `from` outside its row's range would leave `to` as it was.
  if (const std::optional<std::string> value = key.get(from)) key.set(to, *value);
}

}  // namespace kelvane
