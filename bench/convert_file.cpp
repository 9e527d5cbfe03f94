// Runs one conversion from file to file exactly as the window's commands do, for benchmarks and
// checks: build the run from its settings, open the input, then run into the output.
//
// Exits 0 when the output is complete; 1 with "error N: TEXT: PATH: REASON" on standard error when
// the run failed; 2 for a wrong command line; 128 + the signal's number when SIGINT or SIGTERM
// stopped it (the output then holds the whole lines converted until then).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "engine/conversion_run.h"
#include "engine/prepared_run.h"
#include "engine/stop_signals.h"
#include "textfile/kernel_level.h"
#include "textfile/numbered_error.h"
#include "textfile/posix_file_system.h"

namespace {

constexpr const char* kUsage =
    "usage: convert_file --mask MASK INPUT OUTPUT\n"
    "       convert_file --numbers INPUT OUTPUT\n";

int Report(const kelvane::NumberedError& error) {
  std::fprintf(stderr, "%s\n", error.what());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::string& problem = kelvane::RequestedKernelLevel().problem; !problem.empty()) {
    std::fprintf(stderr, "convert_file: %s\n", problem.c_str());
    return 2;
  }
  const bool mask = argc == 5 && std::strcmp(argv[1], "--mask") == 0;
  const bool numbers = argc == 4 && std::strcmp(argv[1], "--numbers") == 0;
  if (!mask && !numbers) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  static kelvane::CancelToken stop;
  kelvane::CancelOnStopSignals(stop);
  kelvane::IgnoreBrokenPipes();
  const std::string input = argv[argc - 2];
  const std::string output = argv[argc - 1];
  try {
    kelvane::RunSettings settings;
    if (mask) {
      settings.mask = argv[2];
    } else {
      settings.conversion = &kelvane::NumbersConversion();
    }
    const kelvane::PreparedRun run(settings);
    kelvane::PosixFileSystem files;
    kelvane::InputState state(files);
    state.OpenInput(input, run.Input());
    kelvane::RunOptions options = run.Options();
    options.cancel = &stop;
    state.RunConversion(output, run.conversion(), options);
    state.CloseAll();
  } catch (const kelvane::NumberedError& error) {
    return Report(error);
  } catch (const kelvane::Cancelled&) {
    const int signal = kelvane::StopSignal();
    std::fprintf(stderr, "convert_file: stopped by %s; %s holds the whole lines converted so far\n",
                 signal == SIGTERM ? "SIGTERM" : "SIGINT", kelvane::EscapeControls(output).c_str());
    return 128 + signal;
  } catch (const std::bad_alloc&) {
    return Report(kelvane::NumberedError(kelvane::ErrorNumber::kOutOfMemory));
  } catch (const std::exception& error) {
    return Report(kelvane::NumberedError(kelvane::ErrorNumber::kInternalError, {}, error.what()));
  }
  return 0;
}
