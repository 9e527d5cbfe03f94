#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_settings.h"

namespace kelvane {

// A command line that kelvane-convert cannot follow; what() says why, in one line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a command line of kelvane-convert asks for. Parse leaves exactly one of mask, mask_file and
// a conversion's flag set for kConvert (none of them, no output and one input at most with
// suggest_mask), at most one of output and output_dir, no setting that only
// a mask takes with a conversion that takes none, and no more inputs than the outputs allow. The
// patterns are compiled only when the run begins.
struct CommandLine {
  enum class Action { kConvert, kHelp, kVersion };

  // The synopsis a usage error ends with, and the whole of --help; their conversions and
  // encodings are those of the engine's tables.
  static std::string Usage();
  static std::string Help();

  Action action = Action::kConvert;
  // The settings given as options named after their keys (--mask MASK, --format csv, --trim,
  // ...), each over the mask file's; those not given keep their defaults here.
  RunSettings settings;
  // The keys of the settings given, in the order they were given.
  std::vector<std::string_view> given;
  std::optional<std::string> mask_file;  // --mask-file FILE
  // The conversions given by their flags (--numbers), each once.
  std::vector<const ConversionType*> conversion_flags;
  std::optional<std::string> output;      // -o OUTPUT; "-" is standard output
  std::optional<std::string> output_dir;  // --output-dir DIR
  // --suggest-mask: suggest a mask from the one input instead of converting it.
  bool suggest_mask = false;
  bool quiet = false;               // --quiet: no progress line
  std::vector<std::string> inputs;  // "-" is standard input; none reads standard input

  // Whether the setting `key` was given.
  bool Gave(std::string_view key) const;
  // The settings of the run: those of `file` (a mask file's, or the defaults), each given
  // setting replaced by the command line's, and the conversion it asks for.
  RunSettings Over(const RunSettings& file) const;

  // The command line `args`, the arguments after the program's name. Options and inputs may come
  // in any order; "--" makes every later argument an input. --help and --version win over
  // whatever follows them. Throws UsageError.
  static CommandLine Parse(std::span<const char* const> args);
};

}  // namespace kelvane
