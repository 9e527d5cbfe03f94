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
#include "engine/encoding.h"
#include "engine/run_options.h"
#include "textfile/cancel_token.h"
#include "textfile/file_system.h"
#include "textfile/line_buffer.h"
#include "textfile/line_reader.h"
#include "textfile/line_writer.h"
#include "textfile/text_channel.h"

namespace kelvane {

// Line `number` of an input (counting from 1) as a run selects and converts it in `encoding`: the
// first line of a UTF-8 input without the byte-order mark it may begin with, which is no column;
// any other line as it is. The run writes the mark as it is ahead of the first line it writes.
inline std::string_view WithoutByteOrderMark(std::string_view line, std::uint64_t number,
                                             Encoding encoding) {
  return number == 1 ? line.substr(ByteOrderMarkLength(line, encoding)) : line;
}

// What a run did, also when it failed part-way. Its LineFindings count the lines written that
// hold a character other than the blank where the conversion keeps nothing (under a blank of the
// mask, or past its end), and the pieces of number and date columns that do not read, with the
// first lines' numbers.
struct RunResult : LineFindings {
  std::uint64_t lines_read = 0;  // the lines the run went through, CurrentLine included
  // The lines handed to the output (a header row among them), and their bytes with terminators
  // and the byte-order mark ahead of them, if any. After a failure to write, the output holds
  // fewer: the whole lines that reached it.
  std::uint64_t lines_written = 0;
  std::uint64_t bytes_written = 0;
  std::chrono::nanoseconds elapsed{0};
  static constexpr std::size_t kOutsideLinesKept = kOutsideLinesNumbered;
  // With carried values: the carry lines read, and the lines written before the input's first
  // carry line, whose carried fields are empty.
  std::uint64_t carry_lines = 0;
  std::uint64_t uncarried_lines = 0;
};

// The state kept between the user's actions: the open input on channel 1 and the most recently
// read line, and the run that converts the rest of the input into an output on channel 2.
class InputState {
 public:
  static constexpr int kInputChannel = 1;
  static constexpr int kOutputChannel = 2;

  // Uses `files`, which must outlive this object. options.line_ends are those of an input opened
  // without InputOptions, options.newline ends the output lines of a run that names none.
  explicit InputState(FileSystem& files, ChannelOptions options = {});

  // The most recently read input line; empty before any input was read. The first line of the
  // next run.
  std::string_view CurrentLine() const { return current_line_.view(); }
  // The carry line whose values are in force at CurrentLine (see RunOptions::carry): the last one
  // a run read, empty after a line that cleared them, nothing before the first. Opening an
  // input forgets it; a run that starts goes on with it.
  const std::optional<std::string>& CarryLine() const { return carry_line_; }
  // Whether CurrentLine is only the start of the first line, as far as opening read it: the next
  // run reads the line whole before it converts it.
  bool CurrentLineCut() const { return current_line_cut_; }
  // Where CurrentLine lies in the input; {0, 0} before any line was read.
  LinePosition CurrentLinePosition() const { return current_position_; }
  // Where the next line a run would read begins. Bad file name or number (52) with no input.
  LinePosition NextLinePosition();
  bool InputOpen() const { return channels_.IsOpen(kInputChannel); }
  // The identity of the open input's file; nothing when none is open.
  std::optional<FileId> InputId() {
    if (!InputOpen()) return std::nullopt;
    return channels_.Get(kInputChannel).id();
  }
  // Whether no line follows CurrentLine, so that the next run writes CurrentLine's conversion
  // alone; an input that grew since it was opened is looked at as it is now. Bad file name or
  // number (52) with no input; what reading ahead throws.
  bool InputAtEnd();

  // Makes `path` the input, read as `options` say, and returns its first line, as read: a
  // byte-order mark included (see WithoutByteOrderMark). A failed open leaves no input open and
  // CurrentLine unchanged. An empty file fails with input past end of file (62) and stays open at
  // its end, CurrentLine unchanged; any other failure to read the first line (a line too long for
  // memory, a read error) closes the input. A first line longer than options.first_line_limit
  // is read only about that far: CurrentLine holds its start and CurrentLineCut tells so, and a
  // failure to read the rest (a line too long for memory) belongs to the run that reads it.
  // Without `options`, the line ends are those the InputState was made with.
  std::string_view OpenInput(const std::string& path);
  std::string_view OpenInput(const std::string& path, const InputOptions& options);
  // The same for `file`, which is open already (standard input, say); `name` stands for it in
  // messages. It needs no size and is never rewound.
  std::string_view OpenInput(std::unique_ptr<File> file, const std::string& name);
  std::string_view OpenInput(std::unique_ptr<File> file, const std::string& name,
                             const InputOptions& options);

  // Creates or empties `output_path` and writes into it the conversion of CurrentLine and then of
  // every further input line that options.select keeps, each ending in options.newline. When
  // CurrentLine is the input's first line and the conversion is UTF-8, a byte-order mark it
  // begins with is taken off before the selection and the conversion see the line, and written
  // as it is ahead of the first line the run writes, whichever line that is: an output whose
  // first lines were passed over is still marked as UTF-8, and an output of no line is empty.
  // A run that starts at a later line (after a cancel, say) writes no mark. Returns only when
  // every byte reached the file and it was closed. Throws:
  // - bad file name or number (52) when no input is open, before the output is touched;
  // - what reading the rest of a cut first line throws, before the output is touched;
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
  std::string_view ReadFirstLine(std::size_t limit);
  // Reads the rest of a cut CurrentLine, which then holds the whole line.
  void FinishFirstLine(LineReader& input, const CancelToken* cancel);
  template <typename OpenOutput>
  RunResult Run(const OpenOutput& open_output, const Conversion& conversion,
                const RunOptions& options);
  void Convert(LineReader& input, LineWriter& output, const Conversion& conversion,
               const RunOptions& options);
  // Makes the input's last line CurrentLine, when it read one after line `since`.
  void CatchUp(LineReader& input, std::uint64_t since);

  ChannelTable channels_;
  /// What InputState was made with, for an input opened and a run made without options.
  LineEnds default_line_ends_;
  Newline default_newline_;
  LineBuffer current_line_;
  LinePosition current_position_;
  bool current_line_cut_ = false;
  std::optional<std::string> carry_line_;
  RunResult last_run_;
};

// One line of bytes held in memory, as a run would treat it.
struct ConvertedLine {
  std::string input;  // as read, form feeds and a byte-order mark included
  bool kept = true;
  // What a run writes for the line, without its terminator; empty when the line is not kept.
  std::string output;
  // `output` begins with the input's byte-order mark (kUtf8Bom), which a run writes ahead of
  // the line's conversion: set on the first kept line of bytes that begin a UTF-8 file with one.
  bool byte_order_mark = false;
  // What the conversion found in the kept line.
  LineNotes notes;
  // The line is a carry line: its values are carried onto the lines after it, and it is never
  // written.
  bool carry = false;
  // The kept line comes before the input's first carry line, so that its carried fields are
  // empty (RunResult::uncarried_lines counts such lines).
  bool uncarried = false;
  // Where the carried fields lie in `output` after the byte-order mark, if any (a run with
  // carried values), separator excluded.
  std::size_t carried_at = 0;
  std::size_t carried_size = 0;
};

// Bytes held in memory, to be read as a run reads its input.
struct MemoryInput {
  std::string_view bytes;
  // Which bytes end the lines, as InputOptions::line_ends.
  LineEnds line_ends = LineEnds::kCr;
  // Whether `bytes` begin at the start of the file, where a run treats a byte-order mark as
  // InputState::RunConversion says; elsewhere such bytes are data like any other.
  bool file_start = false;
  // The number of the first line in the file, for the messages of a selection that fails.
  std::uint64_t first_number = 1;
  // With carried values (RunOptions::carry): the carry line in force where `bytes` begin, as
  // InputState::CarryLine, which the conversion moves on to the one in force after the last line
  // it converts. nullptr is none in force.
  std::optional<std::string>* carry_line = nullptr;
};

// The lines of input.bytes, split as a run splits its input, each with what a run given
// `options` would write for it: exactly the run's bytes, line for line, each line's output
// followed in the run by options.newline. `options.select` and `options.ignore_form_feed` apply
// as in a run, and `options.cancel` stops it between lines and inside a selection's match
// (Cancelled); the progress is not used. Stops after `max_lines` lines. Throws
// what the selection and the conversion throw, a selection's failure with the line's number
// added.
std::vector<ConvertedLine> ConvertInMemory(const MemoryInput& input, const Conversion& conversion,
                                           const RunOptions& options = {},
                                           std::size_t max_lines = SIZE_MAX);
// The same for MemoryInput{bytes}: lines that end at CR and CR LF, and no byte-order mark.
std::vector<ConvertedLine> ConvertInMemory(std::string_view bytes, const Conversion& conversion,
                                           const RunOptions& options,
                                           std::size_t max_lines = SIZE_MAX);
// The same with `select` alone.
std::vector<ConvertedLine> ConvertInMemory(std::string_view bytes, const Conversion& conversion,
                                           const LineSelector* select = nullptr,
                                           std::size_t max_lines = SIZE_MAX);

}  // namespace kelvane
