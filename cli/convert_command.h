#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/progress_line.h"
#include "engine/prepared_run.h"
#include "textfile/cancel_token.h"
#include "textfile/posix_file_system.h"

namespace kelvane {

class NumberedError;

// kelvane-convert: the conversion of each input of a command line into its output, one input
// after the other, each run as the window runs it after New File.
class ConvertCommand {
 public:
  // The whole program. Returns its exit status: 0 when every input was converted; 1 when any
  // failed, each failure on standard error as "kelvane-convert: error N: TEXT: PATH: REASON";
  // 2, with a usage hint, for a wrong command line; 128 + the signal's number when SIGINT or
  // SIGTERM stopped it. Never throws.
  static int Main(int argc, char** argv);

  // Runs what `line` asks for; `stop`, when requested, stops a run on a whole line. Both must
  // outlive this object.
  ConvertCommand(const CommandLine& line, const CancelToken& stop);

  // Works out every output and checks them all, and the mask and the patterns, then converts the
  // inputs. Returns the exit status as Main does. Throws UsageError, before anything is read, for
  // two inputs that would write the same output and for reading standard input from a terminal
  // without being asked to.
  int Run();

  // The name of the output of `input` in an output folder: its last path component with
  // ".kelvane" before its last dot, or at its end when the name has no dot but its first.
  static std::string OutputName(std::string_view input);

 private:
  // One input and where its conversion goes.
  struct Job {
    std::optional<std::string> input;   // nothing: standard input
    std::optional<std::string> output;  // nothing: standard output
  };

  std::vector<Job> PlanJobs();
  // The run that the settings of the command line over those of its mask file describe. Throws
  // the numbered errors of the mask file, the mask and the patterns.
  PreparedRun Prepare();
  // --suggest-mask: the mask for the one input, to standard output, and its evidence.
  int Suggest();
  // Reports every output that is an input or the mask file, and keeps those as guarded_; returns
  // whether there was any.
  bool OutputIsInput(const std::vector<Job>& jobs);
  void Convert(const Job& job, const PreparedRun& run);
  void Report(const NumberedError& error);
  // Reports the stop and returns the exit status for it; `job` is the one stopped, if any.
  int Stopped(const Job* job);

  const CommandLine& line_;
  const CancelToken& stop_;
  PosixFileSystem files_;
  ProgressLine progress_;
  // Whether the program was started without standard input or standard output.
  bool closed_input_ = false;
  bool closed_output_ = false;
  // The inputs and the mask file, which no output may be (ChannelOptions::guarded).
  std::vector<std::pair<FileId, std::string>> guarded_;
};

}  // namespace kelvane
