#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion.h"
#include "engine/conversion_run.h"
#include "textfile/file_system.h"
#include "textfile/line_reader.h"

namespace kelvane {

// The most bytes of an input that are read to show it and to tell what it looks like: 1 MiB.
inline constexpr std::size_t kSampleBytes = std::size_t{1} << 20;

// How much of an input is read to show it, at most this many lines from at most this many bytes,
// and which bytes end its lines.
struct SampleOptions {
  std::size_t max_lines = 1000;
  std::size_t max_bytes = kSampleBytes;
  LineEnds line_ends = LineEnds::kCr;
};

// The first lines of an input, or of the part of it from some line on, read through a File of
// their own: reading a sample never moves the input channel. Lines are split as a run splits them.
class InputSample {
 public:
  // No lines.
  InputSample() = default;
  // Splits `bytes`, the bytes of a file from `from.offset` on, into at most options.max_lines
  // lines, the first of them line `from.number`. `reaches_end` tells whether the file ends with
  // them; when it does not, a last line that does not end in the bytes is cut.
  InputSample(std::string bytes, LinePosition from, bool reaches_end,
              const SampleOptions& options = {});

  // Reads the file at `path` from line `from` on (its number and offset, as a reader gave them):
  // at most options.max_bytes bytes, however far into the file `from` lies. Throws what opening
  // and reading the file throw.
  static InputSample Read(FileSystem& files, const std::string& path, LinePosition from = {1, 0},
                          const SampleOptions& options = {});

  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  // Line `i` (counting from 0) without its terminator, and where it lies in the file.
  std::string_view line(std::size_t i) const {
    return std::string_view(bytes_).substr(lines_[i].begin, lines_[i].length);
  }
  LinePosition position(std::size_t i) const {
    return {first_number_ + i, offset_ + lines_[i].begin};
  }
  // Whether line `i` goes on in the file past the bytes read: only the last line can be cut.
  bool cut(std::size_t i) const { return cut_ && i + 1 == lines_.size(); }
  // Whether the file holds lines, or more of the last line, after those of the sample.
  bool more() const { return more_; }
  // The bytes that end the sample's lines, as it was split.
  LineEnds line_ends() const { return line_ends_; }

  // The bytes of the lines that are not cut, each with its terminator: what a run reads for them.
  std::string_view WholeLines() const { return std::string_view(bytes_).substr(0, whole_end_); }

 private:
  struct Span {
    std::size_t begin = 0;
    std::size_t length = 0;
  };

  std::string bytes_;
  std::uint64_t offset_ = 0;
  std::uint64_t first_number_ = 1;
  LineEnds line_ends_ = LineEnds::kCr;
  std::vector<Span> lines_;
  bool cut_ = false;
  bool more_ = false;
  /// The end of the terminator of the last line that is not cut.
  std::size_t whole_end_ = 0;
};

// What the next run would write for its first lines: the conversion of CurrentLine, then those of
// the lines after it, each exactly as the run writes it.
struct Preview {
  // The lines the run writes: its header row first, if any, then CurrentLine's; a line that the
  // selection passes over, and the header line, are left out.
  std::vector<ConvertedLine> lines;
  // The input line number of each of `lines`; 0 for the header row.
  std::vector<std::uint64_t> numbers;
  // The first of `lines` is the run's header row (RunOptions::header_row).
  bool header = false;
  // No line follows CurrentLine: the run writes its conversion alone.
  bool at_end = false;
  // Lines follow those converted here.
  bool more = false;
  // The first line converted is CurrentLine, which was longer than the preview converts: what
  // is shown for it is the conversion of its first bytes.
  bool current_cut = false;
  // What the lines converted hold besides their output, as a run over them counts it: the kept
  // lines' characters outside the mask and pieces that do not read, and the carry lines' pieces
  // that do not read; and the kept lines before the input's first carry line.
  LineFindings findings;
  std::uint64_t uncarried = 0;
};

// The preview of a run that starts with `current_line`, line number `current_number`, followed by
// the lines of `following` (a sample read from the position after it, one line fewer than the
// preview may show), converted by `conversion` with the selection and form-feed rule of
// `options`, as a run converts them: line 1 as the start of the file, whose UTF-8 byte-order mark
// goes ahead of the first line written, and the lines split by following.line_ends(). A cut line of
// `following` is left out, since the run would convert it whole; of a CurrentLine longer than
// `max_line_bytes`, only its first bytes are converted. With carried values, `carry_line` is the
// carry line in force at CurrentLine (InputState::CarryLine). Throws what the conversion and the
// selection throw: invalid procedure call or argument (5) for a mask without columns.
Preview MakePreview(std::string_view current_line, std::uint64_t current_number,
                    const InputSample& following, const Conversion& conversion,
                    const RunOptions& options = {},
                    std::size_t max_line_bytes = SampleOptions{}.max_bytes,
                    std::optional<std::string> carry_line = std::nullopt);

}  // namespace kelvane
