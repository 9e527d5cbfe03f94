#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion.h"
#include "textfile/cancel_token.h"
#include "textfile/file_system.h"
#include "textfile/line_buffer.h"
#include "textfile/line_reader.h"
#include "textfile/text_channel.h"

namespace kelvane {

// Decides, line by line, which lines a run converts and writes; the others are read and passed
// over.
class LineSelector {
 public:
  virtual ~LineSelector() = default;
  // Whether `line` is written. A NumberedError it throws stops the run, which adds the input and
  // the line's number to it.
  virtual bool Keep(std::string_view line) const = 0;
};

// `line` without the form feeds at its start: a printed report puts one at each page break, in
// front of the page's first line, whose columns it shifts by one.
inline std::string_view WithoutLeadingFormFeeds(std::string_view line) {
  while (!line.empty() && line.front() == '\f') line.remove_prefix(1);
  return line;
}

// Told now and then during a run the bytes of the input read so far and its size, when known.
using RunProgress =
    std::function<void(std::uint64_t bytes_read, std::optional<std::uint64_t> size)>;

// What a run may be given beyond its output and its conversion; each may be left out.
struct RunOptions {
  // Asked between lines, and while a long line is gathered: when set, the run stops with
  // Cancelled, keeping the whole lines written.
  const CancelToken* cancel = nullptr;
  RunProgress progress;
  // Only the lines it keeps are written; the others are read and passed over.
  const LineSelector* select = nullptr;
  // Every line goes without its leading form feeds (WithoutLeadingFormFeeds) before the selection
  // and the conversion see it; the form feeds are never written.
  bool ignore_form_feed = false;
};

// What a run did, also when it failed part-way.
struct RunResult {
  std::uint64_t lines_read = 0;  // the lines the run went through, CurrentLine included
  // The lines converted and handed to the output, and their bytes with terminators. After a
  // failure to write, the output holds fewer: the whole lines that reached it.
  std::uint64_t lines_written = 0;
  std::uint64_t bytes_written = 0;
  std::chrono::nanoseconds elapsed{0};
};

// The state kept between the user's actions: the open input on channel 1 and the most recently
// read line, and the run that converts the rest of the input into an output on channel 2.
class InputState {
 public:
  static constexpr int kInputChannel = 1;
  static constexpr int kOutputChannel = 2;

  // Uses `files`, which must outlive this object.
  explicit InputState(FileSystem& files, ChannelOptions options = {});

  // The most recently read input line; empty before any input was read. The first line of the
  // next run.
  std::string_view CurrentLine() const { return current_line_.view(); }
  // Where CurrentLine lies in the input; {0, 0} before any line was read.
  LinePosition CurrentLinePosition() const { return current_position_; }
  // Where the next line a run would read begins. Bad file name or number (52) with no input.
  LinePosition NextLinePosition();
  bool InputOpen() const { return channels_.IsOpen(kInputChannel); }

  // Makes `path` the input and returns its first line. A failed open leaves no input open and
  // CurrentLine unchanged. An empty file fails with input past end of file (62) and stays open at
  // its end, CurrentLine unchanged; any other failure to read the first line (a line too long for
  // memory, a read error) closes the input.
  std::string_view OpenInput(const std::string& path);
  // The same for `file`, which is open already (standard input, say); `name` stands for it in
  // messages. It needs no size and is never rewound.
  std::string_view OpenInput(std::unique_ptr<File> file, const std::string& name);

  // Creates or empties `output_path` and writes into it the conversion of CurrentLine and then of
  // every further input line, each ending in CR LF. Returns only when every byte reached the file
  // and it was closed. Throws:
  // - bad file name or number (52) when no input is open, before the output is touched;
  // - file already open (55) when the output is the open input, which stays untouched;
  // - Cancelled when options.cancel asked for it;
  // - whatever the conversion, a read or a write throws.
  // After a failure the whole lines written so far stay in the output, which is closed, and
  // CurrentLine is the line whose conversion failed or the last line read; LastRun tells what
  // the run did.
  RunResult RunConversion(const std::string& output_path, const Conversion& conversion,
                          const RunOptions& options = {});
  // The same into `output`, which is open already (standard output, say) and is written from
  // where it stands; `name` stands for it in messages.
  RunResult RunConversion(std::unique_ptr<File> output, const std::string& name,
                          const Conversion& conversion, const RunOptions& options = {});

  // What the last run did, whether it succeeded or not. While a run tells its progress, the lines
  // it has read and written so far.
  const RunResult& LastRun() const { return last_run_; }

  // Closes the input, then the output.
  void CloseAll();

 private:
  std::string_view ReadFirstLine();
  template <typename OpenOutput>
  RunResult Run(const OpenOutput& open_output, const Conversion& conversion,
                const RunOptions& options);
  void Convert(LineReader& input, LineWriter& output, const Conversion& conversion,
               const RunOptions& options);
  // Makes the input's last line CurrentLine, when it read one after line `since`.
  void CatchUp(LineReader& input, std::uint64_t since);

  ChannelTable channels_;
  LineBuffer current_line_;
  LinePosition current_position_;
  RunResult last_run_;
};

// One line of bytes held in memory, as a run would treat it.
struct ConvertedLine {
  std::string input;  // as read, form feeds included
  bool kept = true;
  std::string output;  // empty when the line is not kept
};

// The lines of `bytes`, split as a run splits its input, each with what a run given `options`
// would write for it: exactly the run's bytes, line for line. `options.select` and
// `options.ignore_form_feed` apply as in a run; the cancel and the progress are not used. Stops
// after `max_lines` lines. Throws what the selection and the conversion throw, a selection's
// failure with the line's number added.
std::vector<ConvertedLine> ConvertInMemory(std::string_view bytes, const Conversion& conversion,
                                           const RunOptions& options,
                                           std::size_t max_lines = SIZE_MAX);
// The same with `select` alone.
std::vector<ConvertedLine> ConvertInMemory(std::string_view bytes, const Conversion& conversion,
                                           const LineSelector* select = nullptr,
                                           std::size_t max_lines = SIZE_MAX);

}  // namespace kelvane
