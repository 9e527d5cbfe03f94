/*
 * Turns the arguments of kelvane-convert into a checked CommandLine, and builds its usage and help
 * texts. Parse walks the arguments once, storing settings by way of the engine's table of keys and
 * the remaining options in fields of their own, then hands the finished line to Check, which
 * judges combinations whatever order they came in. Over is for later, when a mask file may have
 * been read: it lays the given settings, and only those, over the file's. The list `given` ties
 * these steps together, since a setting's value alone does not show whether it was asked for.
 * Usage and Help draw conversions and encodings from the same engine tables that parsing looks
 * options up in, so a new table entry shows up in both.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/conversion_type.h"
#include "engine/encoding.h"
#include "engine/run_settings.h"

namespace kelvane {

namespace {

// `names` joined as a sentence does: "a, b and c" (or "a, b or c").
std::string Listed(const std::vector<std::string>& names, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // `last` brings its own blanks, as in " or ". With three names the second gets ", " before it
    // and the third gets `last`: "a, b or c". One name comes back as it is, and no names give an
    // empty text.
    if (i > 0) text += i + 1 == names.size() ? std::string(last) : ", ";
    text += names[i];
  }
  return text;
}

// The help after its synopsis, each @NAME@ the entries made from the tables of conversions and
// encodings.
constexpr std::string_view kHelpText =
    R"(Strips each INPUT, a listing that holds its data in fixed columns, from its
first line to its end, as Kelvane's Process-Mask and Process-Numbers do. A line
ends at a CR or a CR LF pair, every output line ends in CR LF and every byte is
one column, unless the TEXT options say otherwise.

@MASK@  --mask-file FILE  the same with the mask saved in FILE, a .kmask file, which
                    may also give the COLUMNS, SELECTION and TEXT options; an
                    option given here takes the place of the file's
  --format FORMAT   how the mask joins its pieces, one field per column:
                    blank (the default) joins them by one blank; tsv by a tab,
                    a tab or LF in a piece becoming a blank; csv by commas,
                    quoting a piece with a comma, a '"' or an LF (RFC 4180)
  --trim            remove the blanks at both ends of each piece first
  --columns MODE    how the mask's characters make columns: by-blank (the
                    default), each run of non-blanks one column; or by-letter,
                    each run of one and the same character one column, so that
                    AAAABBBB is two columns that touch
  --header-line N   with csv or tsv, write a header row first: the column
                    names cut by the mask from line N of the input, trimmed
                    (N counts every line, from 1, and lies among the first
                    1,000 lines and the first MiB); an empty name becomes
                    column_K, a repeated one gets _2, _3; line N is never
                    written as data
  --names LIST      with csv or tsv, the header row's names as one CSV record,
                    one a field ("Date,Amount,Account"), instead of a line;
                    with carried values it names them too, in output order
  --decimal-mark MARK
                    the mask's columns written in N alone are amounts whose
                    decimal mark is MARK, . or , (1,234.56; 1.234,56 and
                    1 234,56), written as -1234.56: no grouping, no leading
                    zeros, the decimals as given; a sign before or after, (),
                    CR and DR, and a currency sign before or after are read
  --implied-decimals K
                    with --decimal-mark, an amount of digits alone has its last
                    K digits as decimals (0012345 with 2 is 123.45)
  --date-style PATTERN
                    the mask's columns written in D alone are dates in PATTERN,
                    made of DD, MM, MON (JAN to DEC, any case), YY, YYYY and
                    separators (DD.MM.YYYY, MM/DD/YY, YYYYMMDD, DD-MON-YY),
                    written as YYYY-MM-DD
  --century-start YEAR
                    a two-digit year is the one from YEAR to YEAR+99 that ends
                    in it (the default 1970: 69 is 2069, 70 is 1970)
  --carry-mask MASK the pieces under MASK, trimmed, of each line that
                    --carry-when matches are carried: written as fields of
                    their own ahead of every line written after it, until the
                    next such line; the carry lines are never written
  --carry-when REGEX
                    the carry lines: looked for after the form feeds go and
                    before --keep and --skip, so a page header is found
                    whatever they keep
  --carry-clear REGEX
                    a line REGEX matches empties the carried values
  --carry-last      write the carried fields after the line's own
@CONVERSIONS@  --keep REGEX      write only the lines that REGEX matches, anywhere in the
                    line unless anchored (^\d{4}- keeps lines that begin with a
                    year and a hyphen); a PCRE2 regular expression, UTF-8,
                    matched in the listing's encoding, where a character its
                    code page lacks is an error; \d and \w know ASCII only
  --skip REGEX      write no line that REGEX matches; with --keep, a line is
                    written when it matches the one and not the other
  --ignore-form-feed
                    take the form feeds off the start of every line before the
                    selection and the conversion; they are never written
@ENCODING@  --lf-ends-lines   a lone LF ends a line too, as a CR and a CR LF do
  --output-newline NEWLINE
                    end every output line in crlf (the default) or in lf
  --suggest-mask    read INPUT (one, or standard input) from its first line to
                    its end and write a mask for it to standard output, as a
                    saved mask with the settings given: each run of positions
                    that some kept line holds a non-blank in is a column, and
                    with --header-line a header word may part touching columns
                    (by letter); standard error shows each column and each
                    near-gap (a position blank on all but a few lines) with
                    the first lines that break it, unless --quiet
  -o, --output OUTPUT
                    write into OUTPUT (one INPUT only); - is standard output
  --output-dir DIR  write each output into the folder DIR, named after its
                    input: NAME.EXT becomes NAME.kelvane.EXT, the last dot
                    deciding (a.b.txt: a.b.kelvane.txt); a name without a dot,
                    or whose only dot is its first character, gets .kelvane
                    at its end (README: README.kelvane, .list: .list.kelvane)
  -q, --quiet       no progress line, and no count of the lines read and
                    written at the end of each input, on a terminal; no
                    warning of an input whose lines end in LF, all or some;
                    and none of the counts after a mask run
  -h, --help        show this help and exit
  --version         show the version and exit

After a mask run, the kept lines that hold a character other than the blank
outside the mask (under a blank of it, or past its end) are counted on
standard error, with the first line numbers; so are the pieces of number and
date columns that do not read, which are written as they stand, and the lines
written before the first carry line, whose carried fields are empty.

Without INPUT, or for -, reads standard input; without -o or --output-dir,
writes standard output. Several inputs need --output-dir. An output that is an
input or the mask file, by any name, is refused with error 55, and a bad
pattern with error 93, before anything is converted.

Exit status: 0 when every input was converted; 1 when any failed, each failure
reported and the other inputs converted all the same; 2 for a wrong command
line; 130 or 143 when SIGINT or SIGTERM stopped it, on a whole line.

Examples:
  kelvane-convert --mask 'XXXXXXXXXX                   XXXXXXXXXX' \
      -o dates.txt statement.txt
  kelvane-convert --mask-file dates.kmask --format csv --keep '^\d{4}-' \
      --ignore-form-feed -o dates.csv report.txt
  kelvane-convert --mask-file statement.kmask --format csv --decimal-mark , \
      --date-style DD.MM.YY --carry-mask '        XXXXXXXXXX' \
      --carry-when '^ACCOUNT' --keep '^\d\d\.' -o statement.csv statement.txt
  kelvane-convert --numbers --output-dir out january.txt february.txt
  kelvane-convert --mask 'XXXXXXXXXXXXXXXXXXXX  XXXXXXXX' --encoding utf-8 \
      --lf-ends-lines --output-newline lf -o names.txt export.txt
  printf '%s\0' *.txt |
      xargs -0 -n 64 -P 4 kelvane-convert --quiet --numbers --output-dir out
)";

// The columns of a synopsis line, and of an option's entry.
constexpr std::size_t kSynopsisWidth = 80;
constexpr std::size_t kEntryWidth = 79;
// "usage: " (7) and "kelvane-convert " (16) make 23, so a change to the program's name or to the
// prefix must change this too.
constexpr std::size_t kSynopsisIndent = 23;  // under the first option after the program's name
// The entries written out by hand in kHelpText start their text in this same column; the generated
// ones line up with them only while the two agree.
constexpr std::size_t kOptionIndent = 20;    // where an option's text begins

// `words` laid out in lines of at most `width` columns: the first after `first`, the others
// after `indent` blanks; a word longer than a line stands alone.
std::string Wrapped(std::string_view first, const std::vector<std::string>& words,
                    std::size_t indent, std::size_t width) {
  std::string text(first);
  // `first` counts towards the width of the first line only. It is taken to hold no newline, as
  // one would make this count wrong; OptionEntry therefore adds a long name's line outside this
  // call.
  std::size_t column = first.size();
  bool line_begun = false;
  for (const std::string& word : words) {
    // The 1 is the blank that would go before the word. With a width of 80 and 70 columns used, a
    // word of 9 still fits (70 + 1 + 9 = 80) and one of 10 starts a new line. Without
    // `line_begun`, a word too long for any line would leave an empty line ahead of it.
    if (line_begun && column + 1 + word.size() > width) {
      text += '\n' + std::string(indent, ' ');
      column = indent;
      line_begun = false;
    }
    if (line_begun) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    line_begun = true;
  }
  // Every result ends in a newline, which lets callers append synopsis lines and entries to each
  // other with nothing between them.
  return text + '\n';
}

// Splits at blanks alone; a newline or a tab stays inside its word. Runs of blanks, and blanks at
// either end, give no empty words.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    // Without a further blank, find returns npos, which min turns into the text's end; `at` then
    // becomes size + 1 and ends the loop.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// An option's entry in --help: its name, and beside it or, for a long name, under it, its text.
std::string OptionEntry(std::string_view option, std::string_view text) {
  std::string first = "  " + std::string(option);
  // At least two blanks must part the name from its text, so a name fits beside it up to 18
  // columns with its indent. "  --encoding NAME" has 17 and fits; one of 19 gets a line of its
  // own.
  if (first.size() + 2 > kOptionIndent) {
    first += '\n';
    return first +
           Wrapped(std::string(kOptionIndent, ' '), Words(text), kOptionIndent, kEntryWidth);
  }
  // Pads the name with blanks up to the text's column. The test above makes sure that this only
  // lengthens it and cuts nothing off.
  first.resize(kOptionIndent, ' ');
  return Wrapped(first, Words(text), kOptionIndent, kEntryWidth);
}

// The synopsis of each way to run a conversion, after `first`.
std::string Synopsis(std::string_view first, bool short_form) {
  // Each string is one word to Wrapped, which does not look inside it, so "[-o OUTPUT |
  // --output-dir DIR]" is not broken at its blanks.
  const std::vector<std::string> rest = {"[SELECTION]", "[TEXT]", "[-o OUTPUT | --output-dir DIR]",
                                         "[INPUT...]"};
  // Takes its words by value and adds the common tail to that copy, so `rest` stays as it is for
  // the next line.
  const auto with = [&rest](std::vector<std::string> words) {
    words.insert(words.end(), rest.begin(), rest.end());
    return words;
  };
  const std::string program = "kelvane-convert ";
  // Blanks as wide as `first` put the program's name in the same column on every line of the
  // synopsis.
  const std::string others = std::string(first.size(), ' ') + program;
  std::string text;
  // The short form folds the two ways to give a mask into one line; the long form gives each its
  // own. The lines after these are the same in both.
  if (short_form) {
    text += Wrapped(std::string(first) + program,
                    with({"(--mask MASK | --mask-file FILE)", "[COLUMNS]"}), kSynopsisIndent,
                    kSynopsisWidth);
  } else {
    text += Wrapped(std::string(first) + program, with({"--mask MASK", "[COLUMNS]"}),
                    kSynopsisIndent, kSynopsisWidth);
    text +=
        Wrapped(others, with({"--mask-file FILE", "[COLUMNS]"}), kSynopsisIndent, kSynopsisWidth);
  }
  for (const ConversionType* conversion : Conversions()) {
    // Conversions that take a mask are covered by the --mask and --mask-file lines above; each
    // other one is asked for by a flag made from its name.
    if (!conversion->takes_mask) {
      text += Wrapped(others, with({"--" + std::string(conversion->name)}), kSynopsisIndent,
                      kSynopsisWidth);
    }
  }
  text += Wrapped(others,
                  {"--suggest-mask", "[--columns by-letter]", "[--header-line N]", "[SELECTION]",
                   "[TEXT]", "[INPUT]"},
                  kSynopsisIndent, kSynopsisWidth);
  return text +
         "COLUMNS: [--columns MODE] [--format FORMAT] [--trim]\n"
         "         [--header-line N | --names LIST]\n"
         "         [--decimal-mark MARK] [--implied-decimals K]\n"
         "         [--date-style PATTERN] [--century-start YEAR]\n"
         "         [--carry-mask MASK --carry-when REGEX [--carry-clear REGEX]\n"
         "          [--carry-last]]\n"
         "SELECTION: [--keep REGEX] [--skip REGEX] [--ignore-form-feed]\n"
         "TEXT: [--encoding NAME] [--lf-ends-lines] [--output-newline NEWLINE]\n";
}

// The entry of --encoding: the single-byte encodings, the default first, then UTF-8's.
std::string EncodingEntry() {
  // The names keep the order of the engine's table; nothing is sorted here, so the default comes
  // first only if the table has it first.
  std::vector<std::string> single;
  std::string multi;
  for (const EncodingRecord& encoding : Encodings()) {
    std::string name(encoding.name);
    // The default is read from a freshly made RunSettings, so the help follows a change of the
    // default by itself.
    if (encoding.id == RunSettings{}.encoding) name += " (the default)";
    // A record without a code page is taken for the multi-byte encoding. `multi` has room for one
    // name: a second such record would replace the first in the help.
    if (encoding.code_page != nullptr) {
      single.push_back(name);
    } else {
      multi = name;
    }
  }
  std::string text =
      "how the listing's bytes are read: " + Listed(single, " or ") + ", each byte one column";
  if (!multi.empty()) {
    text += "; or " + multi +
            ", each character one column and each byte that is no part of a valid character one "
            "column of its own; there a byte-order mark at the start of the file is no column "
            "and is written, as it is, ahead of the first line written";
  }
  return OptionEntry("--encoding NAME", text);
}

// The entries of the conversions that take no mask, each its flag.
std::string ConversionEntries() {
  std::string text;
  for (const ConversionType* conversion : Conversions()) {
    if (!conversion->takes_mask) {
      text += OptionEntry("--" + std::string(conversion->name), conversion->help);
    }
  }
  return text;
}

// Replaces the first occurrence only, and gives the text back unchanged when the placeholder is
// not in it. A misspelt placeholder thus raises no error but stays visible in the help.
std::string Replaced(std::string text, std::string_view placeholder, const std::string& with) {
  const std::size_t at = text.find(placeholder);
  return at == std::string::npos ? text : text.replace(at, placeholder.size(), with);
}

}  // namespace

std::string CommandLine::Usage() { return Synopsis("usage: ", true); }

std::string CommandLine::Help() {
  std::string text = Synopsis("usage: ", false) + "\n" + std::string(kHelpText);
  // An entry ends in a newline, so kHelpText has the next option follow the placeholder on the
  // same source line; a line break added there would show as an empty line.
  text = Replaced(std::move(text), "@MASK@",
                  OptionEntry("--mask MASK",
                              std::string(MaskConversion().help) +
                                  ", joined by single blanks; MASK is read as UTF-8, one position "
                                  "per character, and only the blank is a blank"));
  text = Replaced(std::move(text), "@CONVERSIONS@", ConversionEntries());
  return Replaced(std::move(text), "@ENCODING@", EncodingEntry());
}

namespace {

// Sets `slot` once; a second time is a usage error.
template <typename T>
void SetOnce(std::optional<T>& slot, T value, std::string_view option) {
  // What counts is whether the slot holds a value, not what the value is: an empty one, as from
  // "--output-dir=", also makes a second use an error.
  if (slot) throw UsageError("option '" + std::string(option) + "' given twice");
  slot = std::move(value);
}

// The options that choose a conversion: --mask, --mask-file, and the flag of each conversion
// that takes no mask.
std::vector<std::string> ConversionOptions() {
  std::vector<std::string> options = {"--mask", "--mask-file"};
  for (const ConversionType* conversion : Conversions()) {
    if (!conversion->takes_mask) options.push_back("--" + std::string(conversion->name));
  }
  return options;
}

// Stands in for the rest of Check when --suggest-mask is given. Settings such as --columns or
// --keep pass, since they shape the suggestion or are saved with it; what is refused would supply
// a mask, choose another conversion or redirect the output.
void CheckSuggestion(const CommandLine& line) {
  for (const char* option : {"mask", "names"}) {
    if (line.Gave(option)) {
      throw UsageError("--suggest-mask makes the mask: --" + std::string(option) +
                       " cannot go with it");
    }
  }
  if (line.mask_file)
    throw UsageError("--suggest-mask makes the mask: --mask-file cannot go with it");
  if (!line.conversion_flags.empty()) {
    throw UsageError("--suggest-mask suggests a mask: --" +
                     std::string(line.conversion_flags.front()->name) + " cannot go with it");
  }
  if (line.output || line.output_dir) {
    throw UsageError(
        "--suggest-mask writes the mask to standard output: -o and --output-dir "
        "cannot go with it");
  }
  if (line.inputs.size() > 1) throw UsageError("--suggest-mask takes one input");
}

void Check(const CommandLine& line) {
  // Has to come first: a suggestion names no conversion, so the count below would refuse it with
  // "choose a conversion".
  if (line.suggest_mask) return CheckSuggestion(line);
  const bool mask = line.Gave("mask");
  // A flag given twice stands once in `conversion_flags`, so "--numbers --numbers" counts as 1 and
  // passes, while --mask together with --mask-file counts as 2 and is refused.
  const std::size_t conversions =
      (mask ? 1 : 0) + (line.mask_file ? 1 : 0) + line.conversion_flags.size();
  if (conversions != 1) {
    throw UsageError(conversions == 0
                         ? "choose a conversion: " + Listed(ConversionOptions(), " or ")
                         : Listed(ConversionOptions(), " and ") + " go one at a time");
  }
  // The count above is 1 here, so the run has exactly this one flag and neither --mask nor
  // --mask-file; a setting that only a mask can use would have no effect.
  if (!line.conversion_flags.empty()) {
    for (const std::string_view key : line.given) {
      // The lookup is used without a null test because Parse puts into `given` only keys of
      // entries that FindSettingKey returned. Code that fills `given` in another way must keep to
      // that.
      if (FindSettingKey(key)->mask_only) {
        throw UsageError("--" + std::string(key) + " goes with a mask, not with --" +
                         std::string(line.conversion_flags.front()->name));
      }
    }
  }
  if (line.output && line.output_dir) throw UsageError("-o and --output-dir cannot go together");
  // Reached by "--output-dir=" or by an empty argument after the option.
  if (line.output_dir && line.output_dir->empty()) throw UsageError("--output-dir needs a folder");
  if (line.inputs.size() > 1 && !line.output_dir) {
    throw UsageError(line.output ? "-o takes one input; several inputs need --output-dir"
                                 : "several inputs need --output-dir");
  }
  // Outputs in a folder are named after their inputs, so each input must have a name. Standard
  // input has none, whether asked for as "-" or by giving no input at all; the two cases get
  // messages of their own.
  if (line.output_dir) {
    for (const std::string& input : line.inputs) {
      if (input == "-") {
        throw UsageError("standard input has no name to name an output after; use -o");
      }
    }
    if (line.inputs.empty()) {
      throw UsageError("--output-dir needs INPUT files to name outputs after");
    }
  }
}

}  // namespace

bool CommandLine::Gave(std::string_view key) const {
  // Compares the characters of the keys, not their addresses, so a literal such as "mask" finds
  // the table's key.
  return std::find(given.begin(), given.end(), key) != given.end();
}

RunSettings CommandLine::Over(const RunSettings& file) const {
  // Starts from a copy of the file's settings, so whatever the command line leaves out keeps the
  // file's value and not this object's default.
  RunSettings settings = file;
  for (const std::string_view key : given)
    CopySetting(*FindSettingKey(key), this->settings, settings);
  // Names given here take the place of the mask file's header line, and the other way round.
  if (Gave("names") && !Gave("header-line")) settings.header_line.reset();
  if (Gave("header-line") && !Gave("names")) settings.names.reset();
  // Set after the loop and in every case, so the conversion comes from the command line even if
  // `file` holds another. Check lets through one flag at most, so front() is the only one.
  settings.conversion = conversion_flags.empty() ? &MaskConversion() : conversion_flags.front();
  return settings;
}

CommandLine CommandLine::Parse(std::span<const char* const> args) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" is an input, and so is an empty argument. After "--" this test catches
    // everything, so a file named "--quiet" can be given as an input.
    if (options_ended || arg == "-" || !arg.starts_with('-')) {
      line.inputs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // A long option may carry its value after '='.
    std::string_view name = arg;
    // Kept apart from an empty text: "--mask=" has an empty value attached, while "--mask" has
    // none and takes the next argument.
    std::optional<std::string_view> attached;
    // Splits at the first '=', so "--keep=a=b" has the value "a=b". Short options are not split:
    // "-o=x" stays whole and ends up as an unknown option.
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      name = arg.substr(0, equals);
      attached = arg.substr(equals + 1);
    }
    // Fetches the option's value and may move `i`, so each option must call it at most once.
    const auto value = [&]() -> std::string {
      if (attached) return std::string(*attached);
      if (i + 1 == args.size()) {
        throw UsageError("option '" + std::string(name) + "' needs a value");
      }
      // The next argument is taken whatever it looks like: "-o -" means standard output, and "-o
      // --quiet" names a file "--quiet". Moving `i` here keeps the loop from reading the value
      // again as an option or an input.
      return args[++i];
    };
    // For options without a value: "--quiet=yes" is an error and not a silent yes. Callers that
    // keep their result elsewhere pass a throwaway bool just for this test.
    const auto flag = [&](bool& slot) {
      if (attached) throw UsageError("option '" + std::string(name) + "' takes no value");
      slot = true;
    };
    // The settings' options are named after their keys.
    if (const SettingKey* setting =
            name.starts_with("--") ? FindSettingKey(name.substr(2)) : nullptr) {
      // A flag may be given again; a value only once.
      const bool again = line.Gave(setting->key);
      if (setting->flag) {
        bool ignored = false;
        flag(ignored);
        // A flag goes through the same setter as other settings, as if "true" had been given for
        // it, so the table alone knows which field it fills.
        setting->set(line.settings, "true");
      } else if (again) {
        throw UsageError("option '" + std::string(name) + "' given twice");
      } else if (const std::string given = value(); !setting->set(line.settings, given)) {
        // Makes words of the key for the message: for "header-line" and a refused value 'x' it
        // reads "unknown header line 'x'; choose ...".
        std::string noun(setting->key);
        std::replace(noun.begin(), noun.end(), '-', ' ');
        throw UsageError("unknown " + noun + " '" + given + "'; choose " + setting->choices());
      }
      // Recorded only once the value was accepted, and once per key even for a repeated flag. Over
      // and Check go by this list: a setting stored without being recorded here would be lost.
      if (!again) line.given.push_back(setting->key);
    } else if (name == "--mask-file") {
      SetOnce(line.mask_file, value(), name);
    } else if (const ConversionType* conversion =
                   name.starts_with("--") ? FindConversion(name.substr(2)) : nullptr;
               conversion != nullptr && !conversion->takes_mask) {
      // The flag of a conversion that takes no mask; it may be given again.
      bool ignored = false;
      flag(ignored);
      auto& flags = line.conversion_flags;
      // Check counts the entries of this list, so a repeated flag must not add a second one.
      if (std::find(flags.begin(), flags.end(), conversion) == flags.end()) {
        flags.push_back(conversion);
      }
    } else if (name == "-o" || name == "--output") {
      // Both spellings fill one slot, so "-o a --output b" is refused as '-o' given twice.
      SetOnce(line.output, value(), "-o");
    } else if (name == "--output-dir") {
      SetOnce(line.output_dir, value(), name);
    } else if (name == "--suggest-mask") {
      flag(line.suggest_mask);
    } else if (name == "-q" || name == "--quiet") {
      flag(line.quiet);
    } else if (name == "-h" || name == "--help" || name == "--version") {
      bool ignored = false;
      flag(ignored);
      line.action = name == "--version" ? Action::kVersion : Action::kHelp;
      // Leaves before Check, which would refuse a bare "--help" for choosing no conversion.
      // Arguments before it were already read, so an unknown option ahead of --help is still an
      // error, while anything after it goes unread.
      return line;
    } else {
      // Shows the argument as typed, with any '=' and value, and not just the name cut from it.
      throw UsageError("unknown option '" + std::string(arg) + "'");
    }
  }
  // Combinations can be judged only now: options come in any order, so a conflict may lie in the
  // last argument.
  Check(line);
  return line;
}

}  // namespace kelvane
