/*
 * Turns the command line into an action and an optional FILE, and writes the answers to --help and
 * --version. AnswerHelpOrVersion works on the full argv before Qt starts, and Read works on what
 * Qt has left of it. Both skip the program's name through Arguments and let HelpOrVersion choose
 * between the two options, so they rank them alike. A wrong command line travels as a UsageError
 * from Parse to Read, which prints it and returns nothing.
 */
#include "ui/launch_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "textfile/numbered_error.h"

#ifndef KELVANE_VERSION
#error "KELVANE_VERSION must be defined by the build"
#endif

namespace kelvane {

const std::string_view LaunchOptions::kUsage = "usage: kelvane [FILE]\n";

const std::string_view LaunchOptions::kHelp =
    R"(usage: kelvane [FILE]

Shows the first line of FILE, a listing that holds its data in fixed columns,
with a box for the mask beneath it. Process-Mask keeps the columns under the
mask's non-blank characters, joined by single blanks; Process-Numbers blanks
every character but 0 to 9, +, - and the point. Without FILE, the Open dialog
asks for the input first.

  -h, --help     show this help and exit
  --version      show the version and exit

Qt's own options, such as -platform and -style, are taken as well.

In the window, a file dropped on it is opened as with New File; Ctrl+S saves
the mask in a .kmask file and Ctrl+L loads one; Up and Down in the mask box
step through the masks of the last ten Process-Mask runs.

Exit status: 0 when the window was closed; 2 for a wrong command line; 130 or
143 when SIGINT or SIGTERM ended the program.
)";

// KELVANE_VERSION has to be a string literal, since it is joined to its neighbours at compile
// time.
const std::string_view LaunchOptions::kVersion = "kelvane (Kelvane) " KELVANE_VERSION "\n";

namespace {

using Action = LaunchOptions::Action;

// The first of -h, --help and --version before "--", if any.
std::optional<Action> HelpOrVersion(std::span<const char* const> args) {
  for (const std::string_view arg : args) {
    // In `-- --help` the scan ends here, and Parse takes --help as FILE.
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return Action::kHelp;
    if (arg == "--version") return Action::kVersion;
  }
  return std::nullopt;
}

std::span<const char* const> Arguments(int argc, const char* const* argv) {
  // With argc 0 there is no name to skip, and argc - 1 would turn into a huge size.
  if (argc < 1) return {};
  return {argv + 1, static_cast<std::size_t>(argc - 1)};
}

}  // namespace

LaunchOptions LaunchOptions::Parse(std::span<const char* const> args) {
  LaunchOptions options;
  // Comes before the checks below, so `--bogus --help` asks for help and throws nothing.
  if (const std::optional<Action> action = HelpOrVersion(args)) {
    options.action = *action;
    return options;
  }
  bool options_ended = false;
  for (const std::string_view arg : args) {
    // Only the first "--" is a separator: in `-- --` the second becomes FILE. A lone "-" is a FILE
    // too, being too short for the option test.
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg.size() > 1 && arg.starts_with('-')) {
      throw UsageError("unknown option '" + std::string(arg) + "'");
    } else if (options.file) {
      throw UsageError("one FILE at most; '" + std::string(arg) + "' is a second one");
    } else {
      options.file = std::string(arg);
    }
  }
  return options;
}

std::optional<int> LaunchOptions::AnswerHelpOrVersion(int argc, const char* const* argv) {
  const std::optional<Action> action = HelpOrVersion(Arguments(argc, argv));
  if (!action) return std::nullopt;
  const std::string_view text = *action == Action::kHelp ? kHelp : kVersion;
  // Output is buffered, so a full disk may show only at the flush; without it the status would be
  // 0.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "kelvane: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

std::optional<LaunchOptions> LaunchOptions::Read(int argc, const char* const* argv) {
  try {
    return Parse(Arguments(argc, argv));
  } catch (const UsageError& error) {
    // kUsage is a string_view, so its length is passed along; it ends its own line.
    std::fprintf(stderr, "kelvane: %s\n%.*sTry 'kelvane --help' for more.\n",
                 EscapeControls(error.what()).c_str(), static_cast<int>(kUsage.size()),
                 kUsage.data());
    return std::nullopt;
  }
}

}  // namespace kelvane
