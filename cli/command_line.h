#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/encoding.h"
#include "engine/field_format.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"

namespace kelvane {

// A command line that kelvane-convert cannot follow; what() says why, in one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a command line of kelvane-convert asks for. Parse leaves exactly one of mask, mask_file and
// numbers set for kConvert, at most one of output and output_dir, no format or trim with numbers,
// and no more inputs than the outputs allow. The patterns are compiled only when the run begins.
struct CommandLine {
  enum class Action { kConvert, kHelp, kVersion };

  // The one-line synopsis, and the whole of --help.
  static const std::string_view kUsage;
  static const std::string_view kHelp;

  Action action = Action::kConvert;
  std::optional<std::string> mask;        // --mask MASK, UTF-8 as given
  std::optional<std::string> mask_file;   // --mask-file FILE
  bool numbers = false;                   // --numbers
  std::optional<OutputFormat> format;     // --format blank|tsv|csv, over the mask file's
  bool trim = false;                      // --trim, over the mask file's trim=false
  std::optional<std::string> keep;        // --keep REGEX, UTF-8 as given, over the mask file's
  std::optional<std::string> skip;        // --skip REGEX, the same
  bool ignore_form_feed = false;          // --ignore-form-feed, over the mask file's false
  std::optional<Encoding> encoding;       // --encoding NAME, over the mask file's
  bool lf_ends_lines = false;             // --lf-ends-lines, over the mask file's false
  std::optional<Newline> newline;         // --output-newline crlf|lf, over the mask file's
  std::optional<std::string> output;      // -o OUTPUT; "-" is standard output
  std::optional<std::string> output_dir;  // --output-dir DIR
  bool quiet = false;                     // --quiet: no progress line
  std::vector<std::string> inputs;        // "-" is standard input; none reads standard input

  // The command line `args`, the arguments after the program's name. Options and inputs may come
  // in any order; "--" makes every later argument an input. --help and --version win over
  // whatever follows them. Throws UsageError.
  static CommandLine Parse(std::span<const char* const> args);
};

}  // namespace kelvane
