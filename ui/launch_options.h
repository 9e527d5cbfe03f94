#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvane {

// What kelvane's command line asks for: `kelvane [FILE]`, the window with FILE as its input in
// place of the Open dialog; `kelvane --help`; `kelvane --version`.
struct LaunchOptions {
  enum class Action { kWindow, kHelp, kVersion };

  // A command line that kelvane cannot follow; what() says why, in one line.
  class UsageError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  static constexpr int kUsageStatus = 2;
  // The one-line synopsis, the whole of --help and the line of --version.
  static const std::string_view kUsage;
  static const std::string_view kHelp;
  static const std::string_view kVersion;

  Action action = Action::kWindow;
  std::optional<std::string> file;  // FILE's bytes exactly as given, whatever their encoding

  // The command line `args`, the arguments after the program's name and after Qt has taken out
  // its own options. -h, --help or --version anywhere before "--" wins over everything else (the
  // first of them); "--" makes the argument after it FILE even when it begins with '-'. Throws
  // UsageError for any other option and for a second FILE.
  static LaunchOptions Parse(std::span<const char* const> args);

  // For main, before Qt starts, so that neither needs a display: prints the help or the version
  // on standard output when `argv` asks for either, and returns the exit status (1 when standard
  // output cannot be written); nothing when it asks for neither.
  static std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv);
  // For main, once Qt has taken out its own options: what `argv` asks for; nothing, after a
  // message on standard error, for a command line that is wrong (exit with kUsageStatus).
  static std::optional<LaunchOptions> Read(int argc, const char* const* argv);
};

}  // namespace kelvane
