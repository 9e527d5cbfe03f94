#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "textfile/file_system.h"
#include "textfile/line_buffer.h"
#include "textfile/posix_file_system.h"
#include "textfile/text_channel.h"

namespace kelvane {

// Turns one input line into one output line, written into `out` (whose storage is reused from line
// to line). May throw NumberedError, which stops the run.
using LineTransform = std::function<void(std::string_view line, LineBuffer& out)>;

// Asked now and then during a run with the bytes of the input read so far and its size (0 when
// unknown); returning false cancels the run.
using RunProgress = std::function<bool(std::uint64_t bytes_read, std::uint64_t size)>;

// Thrown by RunConversion when its RunProgress asked to stop. What was written stays in the output.
class RunCancelled : public std::runtime_error {
 public:
  RunCancelled() : std::runtime_error("the run was cancelled") {}
};

// The state kept between the user's actions: the open input on channel 1 and the most recently
// read line, and the run that converts the rest of the input into an output on channel 2.
class InputState {
 public:
  static constexpr int kInputChannel = 1;
  static constexpr int kOutputChannel = 2;

  // Uses the operating system's files.
  InputState();
  // Uses `files`, which must outlive this object, with buffers of `capacity` bytes.
  explicit InputState(FileSystem& files, std::size_t capacity = TextChannel::kDefaultCapacity);

  // The most recently read input line; empty before any input was read. The first line of the
  // next run.
  std::string_view CurrentLine() const { return current_line_.view(); }
  bool InputOpen() const { return channels_.IsOpen(kInputChannel); }

  // Makes `path` the input and returns its first line. A failed open leaves no input open; an
  // empty file fails with input past end of file (62) and stays open at its end. CurrentLine is
  // unchanged by either failure.
  std::string_view OpenInput(const std::string& path);

  // Creates or empties `output_path` and writes into it the conversion of CurrentLine and then of
  // every further input line, each ending in CR LF. Returns only when every byte reached the file
  // and it was closed. Throws:
  // - bad file name or number (52) when no input is open, before the output is touched;
  // - file already open (55) when the output is the open input, which stays untouched;
  // - whatever the transform, a read or a write throws, and RunCancelled when `progress` says so.
  // After a failure the lines written so far stay in the output, the output is closed, and
  // CurrentLine is the line whose conversion failed or the last line read.
  void RunConversion(const std::string& output_path, const LineTransform& transform,
                     const RunProgress& progress = {});

  // Closes the input, then the output.
  void CloseAll();

 private:
  void Convert(TextChannel& input, TextChannel& output, const LineTransform& transform,
               const RunProgress& progress);

  PosixFileSystem system_files_;
  ChannelTable channels_;
  LineBuffer current_line_;
  /// The output line waiting to be written, built in the output's block where it fits.
  LineBuffer pending_;
};

}  // namespace kelvane
