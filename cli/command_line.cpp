#include "cli/command_line.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/run_settings.h"

namespace kelvane {

const std::string_view CommandLine::kUsage =
    "usage: kelvane-convert (--mask MASK | --mask-file FILE) [--format FORMAT] [--trim]\n"
    "                       [SELECTION] [TEXT] [-o OUTPUT | --output-dir DIR] [INPUT...]\n"
    "       kelvane-convert --numbers [SELECTION] [TEXT] [-o OUTPUT | --output-dir DIR]\n"
    "                       [INPUT...]\n"
    "SELECTION: [--keep REGEX] [--skip REGEX] [--ignore-form-feed]\n"
    "TEXT: [--encoding NAME] [--lf-ends-lines] [--output-newline NEWLINE]\n";

const std::string_view CommandLine::kHelp =
    R"(usage: kelvane-convert --mask MASK [--format FORMAT] [--trim] [SELECTION] [TEXT]
                       [-o OUTPUT | --output-dir DIR] [INPUT...]
       kelvane-convert --mask-file FILE [--format FORMAT] [--trim] [SELECTION]
                       [TEXT] [-o OUTPUT | --output-dir DIR] [INPUT...]
       kelvane-convert --numbers [SELECTION] [TEXT]
                       [-o OUTPUT | --output-dir DIR] [INPUT...]
SELECTION: [--keep REGEX] [--skip REGEX] [--ignore-form-feed]
TEXT: [--encoding NAME] [--lf-ends-lines] [--output-newline NEWLINE]

Strips each INPUT, a listing that holds its data in fixed columns, from its
first line to its end, as Kelvane's Process-Mask and Process-Numbers do. A line
ends at a CR or a CR LF pair, every output line ends in CR LF and every byte is
one column, unless the TEXT options say otherwise.

  --mask MASK       keep the columns under the mask's non-blank characters,
                    joined by single blanks; MASK is read as UTF-8, one
                    position per character, and only the blank is a blank
  --mask-file FILE  the same with the mask saved in FILE, a .kmask file, which
                    may also give the format, the trim, the selection and the
                    TEXT options
  --format FORMAT   how the mask joins its pieces, one field per column:
                    blank (the default) joins them by one blank; tsv by a tab,
                    a tab or LF in a piece becoming a blank; csv by commas,
                    quoting a piece with a comma, a '"' or an LF (RFC 4180)
  --trim            remove the blanks at both ends of each piece first
  --numbers         blank every character but 0 to 9, +, - and the point
  --keep REGEX      write only the lines that REGEX matches, anywhere in the
                    line unless anchored (^\d{4}- keeps lines that begin with a
                    year and a hyphen); a PCRE2 regular expression, UTF-8,
                    matched in the listing's encoding, where a character its
                    code page lacks is an error; \d and \w know ASCII only
  --skip REGEX      write no line that REGEX matches; with --keep, a line is
                    written when it matches the one and not the other
  --ignore-form-feed
                    take the form feeds off the start of every line before the
                    selection and the conversion; they are never written
  --encoding NAME   how the listing's bytes are read: latin-1 (the default),
                    windows-1252, cp437 or cp850, each byte one column; or
                    utf-8, each character one column and each byte that is no
                    part of a valid character one column of its own; there a
                    byte-order mark at the start of the file is no column and
                    is written, as it is, ahead of the first line written
  --lf-ends-lines   a lone LF ends a line too, as a CR and a CR LF do
  --output-newline NEWLINE
                    end every output line in crlf (the default) or in lf
  -o, --output OUTPUT
                    write into OUTPUT (one INPUT only); - is standard output
  --output-dir DIR  write each output into the folder DIR, named after its
                    input: NAME.EXT becomes NAME.kelvane.EXT, the last dot
                    deciding (a.b.txt: a.b.kelvane.txt); a name without a dot,
                    or whose only dot is its first character, gets .kelvane
                    at its end (README: README.kelvane, .list: .list.kelvane)
  -q, --quiet       no progress line, and no count of the lines read and
                    written at the end of each input, on a terminal
  -h, --help        show this help and exit
  --version         show the version and exit

Without INPUT, or for -, reads standard input; without -o or --output-dir,
writes standard output. Several inputs need --output-dir. An output that is an
input, by any name, is refused with error 55, and a bad pattern with error 93,
before anything is converted.

Exit status: 0 when every input was converted; 1 when any failed, each failure
reported and the other inputs converted all the same; 2 for a wrong command
line; 130 or 143 when SIGINT or SIGTERM stopped it, on a whole line.

Examples:
  kelvane-convert --mask 'XXXXXXXXXX                   XXXXXXXXXX' \
      -o dates.txt statement.txt
  kelvane-convert --mask-file dates.kmask --format csv --keep '^\d{4}-' \
      --ignore-form-feed -o dates.csv report.txt
  kelvane-convert --numbers --output-dir out january.txt february.txt
  kelvane-convert --mask 'XXXXXXXXXXXXXXXXXXXX  XXXXXXXX' --encoding utf-8 \
      --lf-ends-lines --output-newline lf -o names.txt export.txt
  printf '%s\0' *.txt |
      xargs -0 -n 64 -P 4 kelvane-convert --quiet --numbers --output-dir out
)";

namespace {

// Sets `slot` once; a second time is a usage error.
template <typename T>
void SetOnce(std::optional<T>& slot, T value, std::string_view option) {
  if (slot) throw UsageError("option '" + std::string(option) + "' given twice");
  slot = std::move(value);
}

// "--format and --trim": the options of the settings that only a mask run takes, the mask
// itself left out.
std::string MaskOnlyOptions() {
  std::vector<std::string> names;
  for (const SettingKey& setting : SettingKeys()) {
    if (setting.mask_only && setting.key != "mask")
      names.push_back("--" + std::string(setting.key));
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

void Check(const CommandLine& line) {
  const bool mask = line.Gave("mask");
  const int conversions = (mask ? 1 : 0) + (line.mask_file ? 1 : 0) + (line.numbers ? 1 : 0);
  if (conversions != 1) {
    throw UsageError(conversions == 0 ? "choose a conversion: --mask, --mask-file or --numbers"
                                      : "--mask, --mask-file and --numbers go one at a time");
  }
  if (line.numbers) {
    for (const std::string_view key : line.given) {
      if (FindSettingKey(key)->mask_only) {
        throw UsageError(MaskOnlyOptions() + " go with a mask, not with --numbers");
      }
    }
  }
  if (line.output && line.output_dir) throw UsageError("-o and --output-dir cannot go together");
  if (line.output_dir && line.output_dir->empty()) throw UsageError("--output-dir needs a folder");
  if (line.inputs.size() > 1 && !line.output_dir) {
    throw UsageError(line.output ? "-o takes one input; several inputs need --output-dir"
                                 : "several inputs need --output-dir");
  }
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
  return std::find(given.begin(), given.end(), key) != given.end();
}

RunSettings CommandLine::Over(const RunSettings& file) const {
  RunSettings settings = file;
  for (const std::string_view key : given)
    CopySetting(*FindSettingKey(key), this->settings, settings);
  settings.conversion = numbers ? ConversionKind::kNumbers : ConversionKind::kMask;
  return settings;
}

CommandLine CommandLine::Parse(std::span<const char* const> args) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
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
    std::optional<std::string_view> attached;
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      name = arg.substr(0, equals);
      attached = arg.substr(equals + 1);
    }
    const auto value = [&]() -> std::string {
      if (attached) return std::string(*attached);
      if (i + 1 == args.size()) {
        throw UsageError("option '" + std::string(name) + "' needs a value");
      }
      return args[++i];
    };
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
        setting->set(line.settings, "true");
      } else if (again) {
        throw UsageError("option '" + std::string(name) + "' given twice");
      } else if (const std::string given = value(); !setting->set(line.settings, given)) {
        std::string noun(setting->key);
        std::replace(noun.begin(), noun.end(), '-', ' ');
        throw UsageError("unknown " + noun + " '" + given + "'; choose " + setting->choices());
      }
      if (!again) line.given.push_back(setting->key);
    } else if (name == "--mask-file") {
      SetOnce(line.mask_file, value(), name);
    } else if (name == "--numbers") {
      flag(line.numbers);
    } else if (name == "-o" || name == "--output") {
      SetOnce(line.output, value(), "-o");
    } else if (name == "--output-dir") {
      SetOnce(line.output_dir, value(), name);
    } else if (name == "-q" || name == "--quiet") {
      flag(line.quiet);
    } else if (name == "-h" || name == "--help" || name == "--version") {
      bool ignored = false;
      flag(ignored);
      line.action = name == "--version" ? Action::kVersion : Action::kHelp;
      return line;
    } else {
      throw UsageError("unknown option '" + std::string(arg) + "'");
    }
  }
  Check(line);
  return line;
}

}  // namespace kelvane
