#include "engine/conversion_run.h"

#include <algorithm>
#include <new>
#include <utility>

#include "engine/carried_values.h"
#include "engine/encoding.h"
#include "textfile/memory_file.h"
#include "textfile/numbered_error.h"

namespace kelvane {

namespace {

// How many lines pass between two progress reports: often enough for a smooth progress bar,
// rarely enough to cost nothing.
constexpr unsigned kLinesPerProgressReport = 8192;

// What `match` says of a line, a selection's or a carry's verdict. When it fails, `locate` tells
// the line's number and the input's path (either may be unknown: 0, empty), which the failure
// then names; they are looked up only then.
template <typename Match, typename Locate>
auto Matching(const Match& match, const Locate& locate) {
  try {
    return match();
  } catch (const NumberedError& error) {
    const auto [number, path] = locate();
    std::string reason = error.reason();
    if (number != 0) reason.insert(0, "line " + std::to_string(number) + ": ");
    throw NumberedError(error.number(), path.empty() ? error.path() : path, std::move(reason));
  }
}

// Whether `select` keeps `line`, failing as Matching says.
template <typename Locate>
bool Selected(const LineSelector& select, std::string_view line, const Locate& locate) {
  return Matching([&] { return select.Keep(line); }, locate);
}

// While it lives, `select` (if any) hears `cancel` inside a line's match too.
// The same for the patterns of `carry`, if any.
class WatchingCancel {
 public:
  WatchingCancel(const LineSelector* select, const CarryRule* carry, const CancelToken* cancel)
      : select_(select), carry_(carry) {
    if (select_ != nullptr) select_->WatchCancel(cancel);
    if (carry_ != nullptr) carry_->WatchCancel(cancel);
  }
  ~WatchingCancel() {
    if (select_ != nullptr) select_->WatchCancel(nullptr);
    if (carry_ != nullptr) carry_->WatchCancel(nullptr);
  }
  WatchingCancel(const WatchingCancel&) = delete;
  WatchingCancel& operator=(const WatchingCancel&) = delete;

 private:
  const LineSelector* select_;
  const CarryRule* carry_;
};

// The fields carried onto each line written, as they go around the line's own, each with
// kCarriedSlack bytes of its own after it.
class Carried {
 public:
  std::string_view before() const { return std::string_view(before_).substr(0, before_size_); }
  std::string_view after() const { return std::string_view(after_).substr(0, after_size_); }
  std::size_t size() const { return size_; }

  // Carries the values of `carry_line`; tells in `notes` of pieces that do not read.
  void Take(const CarryRule& carry, const std::optional<std::string>& carry_line,
            LineNotes* notes = nullptr) {
    const std::string fields = carry.Fields(carry_line, notes);
    before_ = carry.Before(fields);
    after_ = carry.After(fields);
    before_size_ = before_.size();
    after_size_ = after_.size();
    before_.append(kCarriedSlack, '\0');
    after_.append(kCarriedSlack, '\0');
    size_ = fields.size();
  }

 private:
  std::string before_;
  std::string after_;
  std::size_t before_size_ = 0;
  std::size_t after_size_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

InputState::InputState(FileSystem& files, ChannelOptions options)
    : channels_(files, options),
      default_line_ends_(options.line_ends),
      default_newline_(options.newline) {
  // A line that lay in one block is copied into CurrentLine at the end of a run; with room for a
  // whole block, that copy never needs memory that might not be there.
  current_line_.Reserve(options.input_block_size);
}

LinePosition InputState::NextLinePosition() {
  return channels_.Get(kInputChannel).Reader().NextLinePosition();
}

bool InputState::InputAtEnd() { return channels_.Get(kInputChannel).Reader().AtEnd(); }

std::string_view InputState::OpenInput(const std::string& path) {
  return OpenInput(path, InputOptions{default_line_ends_});
}

namespace {

// What the reader of an input checks in each block it reads, for runs in `encoding`.
BlockCheck BlockCheckFor(Encoding encoding) {
  return encoding == Encoding::kUtf8 ? Utf8WellFormedSpan : nullptr;
}

}  // namespace

std::string_view InputState::OpenInput(const std::string& path, const InputOptions& options) {
  channels_.Close(kInputChannel);
  carry_line_.reset();
  channels_.SetLineEnds(options.line_ends);
  channels_.SetBlockCheck(BlockCheckFor(options.encoding));
  channels_.Open(kInputChannel, path, ChannelMode::kInput);
  return ReadFirstLine(options.first_line_limit);
}

std::string_view InputState::OpenInput(std::unique_ptr<File> file, const std::string& name) {
  return OpenInput(std::move(file), name, InputOptions{default_line_ends_});
}

std::string_view InputState::OpenInput(std::unique_ptr<File> file, const std::string& name,
                                       const InputOptions& options) {
  channels_.Close(kInputChannel);
  carry_line_.reset();
  channels_.SetLineEnds(options.line_ends);
  channels_.SetBlockCheck(BlockCheckFor(options.encoding));
  channels_.Attach(kInputChannel, std::move(file), name, ChannelMode::kInput);
  return ReadFirstLine(options.first_line_limit);
}

std::string_view InputState::ReadFirstLine(std::size_t limit) {
  LineReader& input = channels_.Get(kInputChannel).Reader();
  try {
    const LineReader::LineStart start = input.ReadLineStart(limit);
    if (!start.whole) {
      current_line_.Assign(start.bytes);
      current_position_ = input.NextLinePosition();
      current_line_cut_ = true;
      return CurrentLine();
    }
  } catch (const NumberedError& error) {
    // An empty input stays open at its end; an input stopped inside its first line has no place
    // a run could sensibly go on from.
    if (error.number() != ErrorNumber::kInputPastEnd) channels_.Close(kInputChannel);
    throw;
  } catch (...) {
    channels_.Close(kInputChannel);
    throw;
  }
  current_line_cut_ = false;
  CatchUp(input, 0);
  return CurrentLine();
}

void InputState::FinishFirstLine(LineReader& input, const CancelToken* cancel) {
  // A cancel leaves the reader inside the line, which the next run goes on reading.
  input.WatchCancel(cancel);
  try {
    input.ReadLine();
  } catch (...) {
    input.WatchCancel(nullptr);
    throw;
  }
  input.WatchCancel(nullptr);
  current_line_cut_ = false;
  CatchUp(input, 0);
}

void InputState::CatchUp(LineReader& input, std::uint64_t since) {
  if (input.LastLinePosition().number == since) return;
  input.MoveLastLine(current_line_);
  current_position_ = input.LastLinePosition();
}

RunResult InputState::RunConversion(const std::string& output_path, const Conversion& conversion,
                                    const RunOptions& options) {
  return Run([&] { channels_.Open(kOutputChannel, output_path, ChannelMode::kOutput); }, conversion,
             options);
}

RunResult InputState::RunConversion(std::unique_ptr<File> output, const std::string& name,
                                    const Conversion& conversion, const RunOptions& options) {
  return Run(
      [&] { channels_.Attach(kOutputChannel, std::move(output), name, ChannelMode::kOutput); },
      conversion, options);
}

template <typename OpenOutput>
RunResult InputState::Run(const OpenOutput& open_output, const Conversion& conversion,
                          const RunOptions& options) {
  if (!InputOpen()) {
    throw NumberedError(ErrorNumber::kBadFileNumber, {}, "no input file is open");
  }
  LineReader& input = channels_.Get(kInputChannel).Reader();
  last_run_ = {};
  // An input cut short since it was opened fails before its output is opened, rather than after
  // the lines read ahead of its new end were written.
  input.CheckNotShrunk();
  if (current_line_cut_) FinishFirstLine(input, options.cancel);
  channels_.SetNewline(options.newline.value_or(default_newline_));
  open_output();
  LineWriter& output = channels_.Get(kOutputChannel).Writer();
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t since = input.LastLinePosition().number;
  input.WatchCancel(options.cancel);
  const WatchingCancel watching(options.select, options.carry, options.cancel);
  // The reader's worker checks the blocks it reads ahead, on its own thread, so that the
  // conversion need not check each line again.
  input.SetBlockCheck(BlockCheckFor(conversion.encoding()));
  const auto settle = [&] {
    input.WatchCancel(nullptr);
    last_run_.lines_written = output.LinesWritten();
    last_run_.bytes_written = output.BytesWritten();
    last_run_.elapsed = std::chrono::steady_clock::now() - start;
  };
  try {
    Convert(input, output, conversion, options);
  } catch (...) {
    // The output is closed first, so that nothing that might fail after it leaves it open.
    settle();
    channels_.Abandon(kOutputChannel);
    try {
      CatchUp(input, since);
    } catch (const std::bad_alloc&) {
      // CurrentLine stays behind; the failure that stopped the run is the one to report.
    }
    throw;
  }
  settle();
  try {
    channels_.Close(kOutputChannel);
  } catch (...) {
    CatchUp(input, since);
    throw;
  }
  CatchUp(input, since);
  last_run_.elapsed = std::chrono::steady_clock::now() - start;
  return last_run_;
}

void InputState::Convert(LineReader& input, LineWriter& output, const Conversion& conversion,
                         const RunOptions& options) {
  // Each line is converted from where the reader holds it to where the writer will write it;
  // CurrentLine catches up when the run ends.
  std::string_view line =
      WithoutByteOrderMark(CurrentLine(), CurrentLinePosition().number, conversion.encoding());
  // The mark goes ahead of the first line written, which begins the output.
  bool mark_pending = line.size() != CurrentLine().size();
  // Whether the line is known to be well-formed UTF-8: never said of the first, which was read
  // before the run.
  bool well_formed = false;
  const std::uint64_t header_line = options.header_line;
  bool header_pending = header_line != 0 && header_line >= input.LastLinePosition().number;
  if (options.header_row != nullptr) {
    if (mark_pending) output.Append(kUtf8Bom);
    mark_pending = false;
    output.WriteLine(*options.header_row);
  }
  const CarryRule* const carry = options.carry;
  Carried carried;
  if (carry != nullptr) carried.Take(*carry, carry_line_);
  const auto locate = [&] {
    return std::pair(input.LastLinePosition().number, channels_.Get(kInputChannel).path());
  };
  // With every line kept as it is read, the lines that lie whole in a block go through the
  // conversion in a row, with no call for each line; not before the header line is passed.
  // With carried values, the lines that may be carry or clear lines must be known by their
  // beginnings, which the rows stop at.
  const bool in_rows = options.select == nullptr && !options.ignore_form_feed &&
                       (carry == nullptr || carry->Beginnings().has_value());
  std::uint64_t next_report = last_run_.lines_read + kLinesPerProgressReport;
  const auto after_lines = [&] {
    if (options.cancel != nullptr && options.cancel->Requested()) throw Cancelled();
    if (last_run_.lines_read >= next_report) {
      next_report = last_run_.lines_read + kLinesPerProgressReport;
      last_run_.lines_written = output.LinesWritten();
      if (options.progress) options.progress(input.BytesRead(), input.Size());
    }
  };
  for (;;) {
    ++last_run_.lines_read;
    if (options.ignore_form_feed) line = WithoutLeadingFormFeeds(line);
    bool kept = true;
    // The header line lies among the first lines: once it is passed, the test is never made.
    if (header_pending && input.LastLinePosition().number == header_line) [[unlikely]] {
      kept = false;
      header_pending = false;
    } else if (carry != nullptr) {
      const CarryRule::Role role = Matching([&] { return carry->RoleOf(line); }, locate);
      if (role == CarryRule::Role::kCarry) {
        carry_line_ = line;
        LineNotes notes;
        carried.Take(*carry, carry_line_, &notes);
        // What a carry line holds outside the carry mask is no data lost.
        notes.outside = false;
        ++last_run_.carry_lines;
        if (notes.Unreadable()) last_run_.Note(notes, input.LastLinePosition().number);
        kept = false;
      } else if (role == CarryRule::Role::kClear) {
        carry_line_.emplace();
        carried.Take(*carry, carry_line_);
      }
    }
    if (kept && options.select != nullptr) kept = Selected(*options.select, line, locate);
    if (kept) {
      if (mark_pending) {
        output.Append(kUtf8Bom);
        mark_pending = false;
      }
      LineNotes notes;
      if (carry == nullptr) {
        notes = conversion.Write(line, output, well_formed);
      } else {
        notes =
            conversion.WriteBetween(carried.before(), line, carried.after(), output, well_formed);
        if (!carry_line_) ++last_run_.uncarried_lines;
      }
      // Both tests soon never pass.
      if (notes.outside || notes.Unreadable()) [[unlikely]] {
        last_run_.Note(notes, input.LastLinePosition().number);
      }
    }
    after_lines();
    if (input.AtEnd()) return;
    if (in_rows && !header_pending) {
      // At most up to the next progress report; the line that runs on into the next block, if
      // any, is read below.
      const std::uint64_t before = last_run_.lines_read;
      const std::size_t most = next_report - last_run_.lines_read;
      if (carry == nullptr) {
        conversion.WriteBlock(input, output, most, last_run_.lines_read, last_run_);
      } else {
        std::string_view stopped;
        const bool stops = conversion.WriteBlockBetween(
            input, output, most, last_run_.lines_read, last_run_,
            {carried.before(), carried.after(), *carry->Beginnings()}, stopped);
        if (!carry_line_) last_run_.uncarried_lines += last_run_.lines_read - before;
        if (stops) {
          // The line it stopped at is looked at above, as the next line read.
          after_lines();
          line = stopped;
          well_formed = input.LastLineChecked();
          continue;
        }
      }
      if (last_run_.lines_read != before) {
        after_lines();
        if (input.AtEnd()) return;
      }
    }
    line = input.ReadLine();
    well_formed = input.LastLineChecked();
  }
}

void InputState::CloseAll() {
  channels_.Close(kInputChannel);
  channels_.Close(kOutputChannel);
}

std::vector<ConvertedLine> ConvertInMemory(const MemoryInput& input, const Conversion& conversion,
                                           const RunOptions& options, std::size_t max_lines) {
  std::vector<ConvertedLine> lines;
  const std::string_view bytes = input.bytes;
  if (bytes.empty()) return lines;
  LineReader reader(OpenMemory(bytes), {}, std::min<std::size_t>(bytes.size(), 64 << 10),
                    UINT64_MAX, input.line_ends);
  const WatchingCancel watching(options.select, options.carry, options.cancel);
  const CarryRule* const carry = options.carry;
  std::optional<std::string> none;
  std::optional<std::string>& carry_line = input.carry_line != nullptr ? *input.carry_line : none;
  Carried carried;
  if (carry != nullptr) carried.Take(*carry, carry_line);
  bool mark_pending = false;
  while (lines.size() < max_lines && !reader.AtEnd()) {
    if (options.cancel != nullptr && options.cancel->Requested()) throw Cancelled();
    ConvertedLine converted;
    converted.input = reader.ReadLine();
    std::string_view line = converted.input;
    if (input.file_start && lines.empty()) {
      line = WithoutByteOrderMark(line, 1, conversion.encoding());
      mark_pending = line.size() != converted.input.size();
    }
    if (options.ignore_form_feed) line = WithoutLeadingFormFeeds(line);
    const std::uint64_t number = input.first_number - 1 + reader.LastLinePosition().number;
    const auto locate = [&] { return std::pair(number, std::string()); };
    converted.kept = number != options.header_line;
    if (converted.kept && carry != nullptr) {
      const CarryRule::Role role = Matching([&] { return carry->RoleOf(line); }, locate);
      if (role == CarryRule::Role::kCarry) {
        carry_line = line;
        carried.Take(*carry, carry_line, &converted.notes);
        converted.notes.outside = false;
        converted.carry = true;
        converted.kept = false;
      } else if (role == CarryRule::Role::kClear) {
        carry_line.emplace();
        carried.Take(*carry, carry_line);
      }
    }
    if (converted.kept && options.select != nullptr) {
      converted.kept = Selected(*options.select, line, locate);
    }
    if (converted.kept) {
      converted.output = conversion.Apply(line, &converted.notes);
      if (carry != nullptr) {
        converted.uncarried = !carry_line.has_value();
        converted.carried_at = carry->Last() ? converted.output.size() + 1 : 0;
        converted.carried_size = carried.size();
        converted.output =
            std::string(carried.before()) + converted.output + std::string(carried.after());
      }
      if (mark_pending) {
        converted.output.insert(0, kUtf8Bom);
        converted.byte_order_mark = true;
        mark_pending = false;
      }
    }
    lines.push_back(std::move(converted));
  }
  return lines;
}

std::vector<ConvertedLine> ConvertInMemory(std::string_view bytes, const Conversion& conversion,
                                           const RunOptions& options, std::size_t max_lines) {
  return ConvertInMemory(MemoryInput{bytes}, conversion, options, max_lines);
}

std::vector<ConvertedLine> ConvertInMemory(std::string_view bytes, const Conversion& conversion,
                                           const LineSelector* select, std::size_t max_lines) {
  RunOptions options;
  options.select = select;
  return ConvertInMemory(bytes, conversion, options, max_lines);
}

}  // namespace kelvane
