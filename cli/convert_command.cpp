#include "cli/convert_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <span>
#include <utility>

#include "engine/conversion_run.h"
#include "engine/input_facts.h"
#include "engine/input_sample.h"
#include "engine/mask_file.h"
#include "engine/mask_suggestion.h"
#include "engine/stop_signals.h"
#include "textfile/kernel_level.h"
#include "textfile/memory_file.h"
#include "textfile/numbered_error.h"

#ifndef KELVANE_VERSION
#error "KELVANE_VERSION must be defined by the build"
#endif

namespace kelvane {

namespace {

constexpr const char* kStandardInput = "standard input";
constexpr const char* kStandardOutput = "standard output";

void PrintError(std::string_view message) {
  std::fprintf(stderr, "kelvane-convert: %s\n", EscapeControls(message).c_str());
}

// The identity of the regular file open on `fd`; nothing for a pipe, a terminal or a device,
// which stdin and stdout may well share without being one file.
std::optional<FileId> RegularFileOn(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The standard stream `fd` as a File of its own: closing it closes a copy of the descriptor, so
// that the stream's number is never given to a file opened later.
std::unique_ptr<File> AdoptStandard(int fd, const char* name) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) throw ErrorFromErrno(errno, name, ErrorNumber::kPathFileAccess);
  return PosixFileSystem::Adopt(copy, name);
}

std::string InputLabel(const std::optional<std::string>& input) {
  return input ? *input : kStandardInput;
}

std::string OutputLabel(const std::optional<std::string>& output) {
  return output ? *output : kStandardOutput;
}

// Whether the count of the lines read and written may show at the end of each input: on a
// terminal, where someone reads it, and not in a script's logs.
bool ShowsSummary(const CommandLine& line) { return !line.quiet && ::isatty(STDERR_FILENO) == 1; }

// Whether a progress line may show: as the summary, and not on the terminal the output goes to,
// where it would break into the converted lines.
bool ShowsProgress(const CommandLine& line) {
  const bool to_stdout = !line.output_dir && (!line.output || *line.output == "-");
  return ShowsSummary(line) && !(to_stdout && ::isatty(STDOUT_FILENO) == 1);
}

// Writes `text` to standard output and checks that it got there.
int Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    PrintError(ErrorFromErrno(errno, kStandardOutput, ErrorNumber::kPathFileAccess).what());
    return 1;
  }
  return 0;
}

}  // namespace

namespace {

// Which of the standard streams the program was started without (as by `>&-`). Each is held by
// /dev/null, so that no file the program opens takes its number: an input opened as descriptor
// 1 would look like an output that is the input, and a message written to a descriptor 2 that
// an output took would land in it.
std::array<bool, 3> HoldClosedStandardStreams() {
  std::array<bool, 3> closed{};
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed[static_cast<std::size_t>(fd)] = true;
    const int held = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
  return closed;
}

}  // namespace

int ConvertCommand::Main(int argc, char** argv) {
  const std::array<bool, 3> closed = HoldClosedStandardStreams();
  // A kernel level that cannot be had is refused before anything is read or written.
  if (const std::string& problem = RequestedKernelLevel().problem; !problem.empty()) {
    PrintError(problem);
    return 2;
  }
  try {
    const CommandLine line = CommandLine::Parse({argv + 1, argv + argc});
    if (line.action == CommandLine::Action::kHelp) return Print(CommandLine::Help());
    if (line.action == CommandLine::Action::kVersion) {
      return Print("kelvane-convert (Kelvane) " KELVANE_VERSION "\n");
    }
    static CancelToken stop;
    CancelOnStopSignals(stop);
    IgnoreBrokenPipes();
    ConvertCommand command(line, stop);
    command.closed_input_ = closed[STDIN_FILENO];
    command.closed_output_ = closed[STDOUT_FILENO];
    return command.Run();
  } catch (const UsageError& error) {
    PrintError(error.what());
    std::fprintf(stderr, "%sTry 'kelvane-convert --help' for more.\n",
                 CommandLine::Usage().c_str());
    return 2;
  } catch (const std::bad_alloc&) {
    PrintError(NumberedError(ErrorNumber::kOutOfMemory).what());
  } catch (const std::exception& error) {
    PrintError(NumberedError(ErrorNumber::kInternalError, {}, error.what()).what());
  }
  return 1;
}

ConvertCommand::ConvertCommand(const CommandLine& line, const CancelToken& stop)
    : line_(line), stop_(stop), progress_(stderr, ShowsProgress(line), ShowsSummary(line)) {}

std::string ConvertCommand::OutputName(std::string_view input) {
  while (input.size() > 1 && input.ends_with('/')) input.remove_suffix(1);
  if (const std::size_t slash = input.rfind('/'); slash != input.npos) {
    input.remove_prefix(slash + 1);
  }
  const std::size_t dot = input.rfind('.');
  if (dot == input.npos || dot == 0) return std::string(input) + ".kelvane";
  return std::string(input.substr(0, dot)) + ".kelvane" + std::string(input.substr(dot));
}

int ConvertCommand::Run() {
  if (line_.suggest_mask) return Suggest();
  const std::vector<Job> jobs = PlanJobs();
  // A standard stream the program was started without is said to be closed, before any run.
  for (const Job& job : jobs) {
    const char* closed = !job.input && closed_input_     ? kStandardInput
                         : !job.output && closed_output_ ? kStandardOutput
                                                         : nullptr;
    if (closed != nullptr) {
      Report(NumberedError(ErrorNumber::kPathFileAccess, closed, "it is closed"));
      return 1;
    }
  }
  std::optional<PreparedRun> run;
  try {
    run.emplace(Prepare());
  } catch (const NumberedError& error) {
    Report(error);
    return 1;
  }
  if (OutputIsInput(jobs)) return 1;
  bool failed = false;
  for (const Job& job : jobs) {
    if (stop_.Requested()) return Stopped(nullptr);
    try {
      Convert(job, *run);
    } catch (const NumberedError& error) {
      Report(error);
      failed = true;
    } catch (const Cancelled&) {
      return Stopped(&job);
    } catch (const std::bad_alloc&) {
      Report(NumberedError(ErrorNumber::kOutOfMemory, InputLabel(job.input)));
      failed = true;
    } catch (const std::exception& error) {
      Report(NumberedError(ErrorNumber::kInternalError, {}, error.what()));
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

namespace {

// What a run that ends lines at CR alone makes of an input that `facts` tell of, for a warning;
// empty when it reads as its lines.
std::string LineEndWarning(const InputFacts& facts) {
  const std::string hint = " (--lf-ends-lines reads LF-ended lines)";
  if (facts.lf_only()) return "LF but no CR in the first MiB: read as one line" + hint;
  if (const std::size_t lone = facts.lone_lfs(); lone > 0) {
    return std::to_string(lone) + (lone == 1 ? " lone LF" : " lone LFs") +
           " in the first MiB: read as data" + hint;
  }
  return {};
}

// ", lines 3, 17, 40, …": the first of `count` lines by their `numbers`.
std::string LineNumbers(std::uint64_t count, const std::vector<std::uint64_t>& numbers) {
  std::string text = count == 1 ? "line " : "lines ";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(numbers[i]);
  }
  if (count > numbers.size()) text += ", \u2026";
  return text;
}

std::string Counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + ' ' + std::string(n == 1 ? one : many);
}

// What a mask run's result tells beyond its lines, one note a line: "12 kept lines have characters
// outside the mask (lines 3, 17, 40, …)", "3 amounts and 1 date do not read, written as they
// stand (lines 4, 9)", "2 lines written before the first carry line have empty carried fields".
std::vector<std::string> RunNotes(const RunResult& result) {
  std::vector<std::string> notes;
  if (const std::uint64_t count = result.outside_lines; count > 0) {
    notes.push_back(Counted(count, "kept line has", "kept lines have") +
                    " characters outside the mask (" + LineNumbers(count, result.first_outside) +
                    ")");
  }
  const std::uint64_t amounts = result.unreadable_numbers;
  const std::uint64_t dates = result.unreadable_dates;
  if (amounts + dates > 0) {
    std::string what;
    if (amounts > 0) what = Counted(amounts, "amount", "amounts");
    if (amounts > 0 && dates > 0) what += " and ";
    if (dates > 0) what += Counted(dates, "date", "dates");
    notes.push_back(what + (amounts + dates == 1 ? " does not read, written as it stands ("
                                                 : " do not read, written as they stand (") +
                    LineNumbers(result.unreadable_lines, result.first_unreadable) + ")");
  }
  if (const std::uint64_t count = result.uncarried_lines; count > 0) {
    notes.push_back(Counted(count, "line", "lines") + " written before the first carry line " +
                    (count == 1 ? "has" : "have") + " empty carried fields");
  }
  return notes;
}

// "position 12" or "positions 12-20".
std::string Positions(std::uint64_t first, std::uint64_t last) {
  if (first == last) return "position " + std::to_string(first);
  return "positions " + std::to_string(first) + "-" + std::to_string(last);
}

// Up to `most` bytes from the start of `file`, fewer only where it ends.
std::string ReadAhead(File& file, std::size_t most) {
  std::string bytes(most, '\0');
  std::size_t n = 0;
  while (n < most) {
    const std::size_t got = file.Read(std::span(bytes).subspan(n));
    if (got == 0) break;
    n += got;
  }
  bytes.resize(n);
  return bytes;
}

// Where `path` leads: its links followed, also a link to a file that does not exist yet, which an
// output opened through it creates; the folders made absolute.
std::string WhereItLeads(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path at = fs::absolute(path, error);
  if (error) return path;
  constexpr int kMostLinks = 40;  // as the system follows at most
  for (int hop = 0; hop < kMostLinks; ++hop) {
    if (!fs::is_symlink(fs::symlink_status(at, error)) || error) break;
    const fs::path target = fs::read_symlink(at, error);
    if (error) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  const fs::path resolved = fs::weakly_canonical(at, error);
  return (error ? at : resolved).lexically_normal().string();
}

}  // namespace

std::vector<ConvertCommand::Job> ConvertCommand::PlanJobs() {
  std::optional<std::string> output;
  if (line_.output && *line_.output != "-") output = line_.output;
  std::vector<Job> jobs;
  if (line_.inputs.empty()) {
    // Reading a terminal is not what anyone who gave no input meant.
    if (::isatty(STDIN_FILENO) == 1) {
      throw UsageError("no INPUT given, and standard input is a terminal");
    }
    jobs.push_back({std::nullopt, output});
  }
  for (const std::string& input : line_.inputs) {
    Job& job = jobs.emplace_back();
    if (input != "-") job.input = input;
    if (line_.output_dir) {
      job.output = (std::filesystem::path(*line_.output_dir) / OutputName(input)).string();
    } else {
      job.output = output;
    }
  }
  // Each output by where its name leads, through links, also dangling ones, and by its identity
  // when it exists already (hard links).
  std::map<std::string, const Job*> by_name;
  std::map<std::pair<std::uint64_t, std::uint64_t>, const Job*> by_id;
  for (const Job& job : jobs) {
    if (!job.output) continue;
    const Job* other = by_name.emplace(WhereItLeads(*job.output), &job).first->second;
    if (other == &job) {
      if (const std::optional<FileId> id = files_.Identify(*job.output)) {
        other = by_id.emplace(std::pair(id->device, id->inode), &job).first->second;
      }
    }
    if (other != &job) {
      throw UsageError(InputLabel(other->input) + " and " + InputLabel(job.input) +
                       " would both be written to " + *job.output);
    }
  }
  return jobs;
}

namespace {

// The mask file `path`: a regular file, or a pipe such as <(...) gives, read as far as a mask
// file may go.
RunSettings ReadMaskFile(FileSystem& files, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ErrorFromErrno(errno, path, ErrorNumber::kPathFileAccess);
    const std::unique_ptr<File> pipe = PosixFileSystem::Adopt(fd, path);
    return MaskFile::Read(*pipe, path);
  }
  return MaskFile::Read(files, path);
}

}  // namespace

PreparedRun ConvertCommand::Prepare() {
  const RunSettings file = line_.mask_file ? ReadMaskFile(files_, *line_.mask_file) : RunSettings{};
  // An error in a setting that the mask file gave names the file.
  const SettingSource source = [this](std::string_view key) {
    return line_.mask_file && !line_.Gave(key) ? *line_.mask_file : std::string();
  };
  const RunSettings settings = line_.Over(file);
  // A mask file's own names are checked as it is read: a fault now comes of the command line.
  if (settings.conversion->takes_mask) {
    try {
      if (const std::optional<SettingsFault> fault = MaskSettingsFault(settings)) {
        throw UsageError(fault->text);
      }
    } catch (const NumberedError&) {
      // A bad mask: PreparedRun reports it, naming where it came from.
    }
  }
  return PreparedRun(settings, source);
}

bool ConvertCommand::OutputIsInput(const std::vector<Job>& jobs) {
  // What no output may be: the inputs, and the mask file read for them.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> kept;
  guarded_.clear();
  for (const Job& job : jobs) {
    const std::optional<FileId> id =
        job.input ? files_.Identify(*job.input) : RegularFileOn(STDIN_FILENO);
    if (!id) continue;
    const std::string what = "the input " + EscapeControls(InputLabel(job.input));
    kept.emplace(std::pair(id->device, id->inode), what);
    guarded_.emplace_back(*id, what);
  }
  if (line_.mask_file) {
    if (const std::optional<FileId> id = files_.Identify(*line_.mask_file)) {
      const std::string what = "the mask file " + EscapeControls(*line_.mask_file);
      kept.emplace(std::pair(id->device, id->inode), what);
      guarded_.emplace_back(*id, what);
    }
  }
  bool clash = false;
  for (const Job& job : jobs) {
    const std::optional<FileId> id =
        job.output ? files_.Identify(*job.output) : RegularFileOn(STDOUT_FILENO);
    if (!id) continue;
    if (const auto found = kept.find(std::pair(id->device, id->inode)); found != kept.end()) {
      Report(NumberedError(ErrorNumber::kFileAlreadyOpen, OutputLabel(job.output),
                           "it is " + found->second));
      clash = true;
    }
  }
  return clash;
}

void ConvertCommand::Convert(const Job& job, const PreparedRun& run) {
  // An output opened in place of another input or of the mask file (a link swapped in since it
  // was looked at) is refused by the file it opened, before it is emptied.
  ChannelOptions channels;
  channels.guarded = guarded_;
  InputState state(files_, channels);
  progress_.Start(InputLabel(job.input));
  const InputOptions reading = run.Input();
  // The header line is looked for among the first lines, which standard input gives once: they
  // are read ahead, and read again as its start.
  std::optional<InputSample> first_lines;
  // A file whose lines end in LF, all or some, reads otherwise than its maker meant: said once,
  // unless asked for quiet or for LF to end lines. A file's first MiB is read once for both.
  const bool warns = !line_.quiet && reading.line_ends == LineEnds::kCr;
  std::optional<InputFacts> facts;
  if (job.input) {
    state.OpenInput(*job.input, reading);
    if (warns || run.ReadsHeaderLine()) facts = InputFacts::Look(files_, *job.input);
    if (run.ReadsHeaderLine()) first_lines = facts->FirstLines(reading.line_ends);
  } else {
    std::unique_ptr<File> input = AdoptStandard(STDIN_FILENO, kStandardInput);
    if (run.ReadsHeaderLine()) {
      std::string ahead = ReadAhead(*input, kSampleBytes);
      first_lines = InputSample(ahead, {1, 0}, ahead.size() < kSampleBytes,
                                SampleOptions{.line_ends = reading.line_ends});
      input = WithBytesAhead(std::move(ahead), std::move(input));
    }
    state.OpenInput(std::move(input), kStandardInput, reading);
  }
  const std::optional<std::string> header =
      run.HeaderRow(first_lines.value_or(InputSample()), InputLabel(job.input));
  if (warns) {
    if (!facts) {
      // Standard input cannot be read twice: what its first line shows stands for its first MiB.
      std::string head(state.CurrentLine().substr(0, kSampleBytes));
      facts = InputFacts(kStandardInput, std::nullopt,
                         head.size() < kSampleBytes && !state.InputAtEnd() ? head + '\r' : head);
    }
    if (const std::string warning = LineEndWarning(*facts); !warning.empty()) {
      progress_.Clear();
      PrintError(EscapeControls(InputLabel(job.input)) + ": " + warning);
    }
  }
  RunOptions options = run.Options();
  if (header) options.header_row = &*header;
  options.cancel = &stop_;
  options.progress = [this, &state](std::uint64_t bytes_read, std::optional<std::uint64_t> size) {
    progress_.Show(bytes_read, size, state.LastRun().lines_read, state.LastRun().lines_written);
  };
  const Conversion& conversion = run.conversion();
  if (job.output) {
    state.RunConversion(*job.output, conversion, options);
  } else {
    state.RunConversion(AdoptStandard(STDOUT_FILENO, kStandardOutput), kStandardOutput, conversion,
                        options);
  }
  state.CloseAll();
  progress_.Finish(state.LastRun().lines_read, state.LastRun().lines_written);
  if (!line_.quiet) {
    for (const std::string& note : RunNotes(state.LastRun())) {
      PrintError(EscapeControls(InputLabel(job.input)) + ": " + note);
    }
  }
}

int ConvertCommand::Suggest() {
  const bool from_stdin = line_.inputs.empty() || line_.inputs.front() == "-";
  if (from_stdin && line_.inputs.empty() && ::isatty(STDIN_FILENO) == 1) {
    throw UsageError("no INPUT given, and standard input is a terminal");
  }
  const std::string name = from_stdin ? kStandardInput : line_.inputs.front();
  if (from_stdin && closed_input_) {
    Report(NumberedError(ErrorNumber::kPathFileAccess, kStandardInput, "it is closed"));
    return 1;
  }
  RunSettings settings = line_.Over(RunSettings{});
  // A header line names the columns of a CSV or TSV output; the mask suggested for it says so,
  // unless the blank format was asked for, which writes no header row.
  if (settings.header_line && settings.options.format == OutputFormat::kBlank) {
    if (line_.Gave("format")) {
      throw UsageError(
          "a header line needs the csv or tsv format: the blank format writes no "
          "header row");
    }
    settings.options.format = OutputFormat::kCsv;
  }
  // As for a run: a file whose lines end in LF is told of.
  if (!line_.quiet && !from_stdin && settings.line_ends == LineEnds::kCr) {
    if (const std::string warning = LineEndWarning(InputFacts::Look(files_, name));
        !warning.empty()) {
      PrintError(EscapeControls(name) + ": " + warning);
    }
  }
  MaskSuggestion suggestion;
  try {
    progress_.Start(name);
    std::unique_ptr<File> input =
        from_stdin ? AdoptStandard(STDIN_FILENO, kStandardInput) : files_.OpenForReading(name);
    suggestion = SuggestMask(std::move(input), name, settings, &stop_,
                             [this](std::uint64_t bytes_read, std::optional<std::uint64_t> size) {
                               progress_.Show(bytes_read, size, 0, 0);
                             });
    progress_.Clear();
  } catch (const NumberedError& error) {
    Report(error);
    return 1;
  } catch (const Cancelled&) {
    return Stopped(nullptr);
  }
  // By letter when asked for, also where no columns touch.
  if (line_.Gave("columns") && settings.columns == ColumnMode::kByLetter) {
    suggestion.columns = ColumnMode::kByLetter;
  }
  if (!line_.quiet) {
    const std::string label = EscapeControls(name) + ": ";
    const std::string of = " of " + std::to_string(suggestion.lines_kept) + " kept lines";
    PrintError(label + std::to_string(suggestion.lines_read) +
               (suggestion.lines_read == 1 ? " line read, " : " lines read, ") +
               std::to_string(suggestion.lines_kept) + " kept");
    if (suggestion.positions_cut != 0) {
      PrintError(label + "lines longer than " + std::to_string(suggestion.positions_cut) +
                 " positions were looked at as far as that");
    }
    for (std::size_t k = 0; k < suggestion.column_list.size(); ++k) {
      const SuggestedColumn& column = suggestion.column_list[k];
      PrintError(label + "column " + std::to_string(k + 1) + ": " +
                 Positions(column.first, column.last) + ", non-blank on " +
                 std::to_string(column.lines) + of);
    }
    for (const NearGap& gap : suggestion.near_gaps) {
      std::string numbers;
      for (const std::uint64_t number : gap.first_lines) {
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
      }
      PrintError(label + "near-gap: " + Positions(gap.first, gap.last) + ", non-blank on " +
                 std::to_string(gap.lines) + of + " (" +
                 (gap.first_lines.size() == 1 ? "line " : "lines ") + numbers + ")");
    }
  }
  return Print(SuggestedMaskFile(suggestion, settings));
}

void ConvertCommand::Report(const NumberedError& error) {
  progress_.Clear();
  PrintError(error.what());
}

int ConvertCommand::Stopped(const Job* job) {
  progress_.Clear();
  const int signal = StopSignal();
  std::string message = "stopped by ";
  message += signal == SIGTERM ? "SIGTERM" : "SIGINT";
  if (job != nullptr) {
    message += "; " + OutputLabel(job->output) + " holds the whole lines converted so far";
  }
  PrintError(message);
  return 128 + (signal == 0 ? SIGINT : signal);
}

}  // namespace kelvane
