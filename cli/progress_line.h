#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace kelvane {

// One line on a terminal that tells how far the conversion of an input has come. It appears once
// the input has taken a second, is rewritten in place with a CR, and is wiped at the end, so that
// it never stays among other messages; then a line that stays may tell what the run did.
class ProgressLine {
 public:
  // Writes to `stream`: the progress when `progress` is set, the line at the end of each input
  // when `summary` is; nothing at all when neither is.
  ProgressLine(std::FILE* stream, bool progress, bool summary);

  // Begins the input `name`, which is shown with its control characters escaped.
  void Start(const std::string& name);
  // Shows that `bytes_read` bytes of the input's `size`, when known, were read, and the lines
  // read and written so far.
  void Show(std::uint64_t bytes_read, std::optional<std::uint64_t> size, std::uint64_t lines_read,
            std::uint64_t lines_written);
  // Wipes the line when it shows.
  void Clear();
  // Wipes the line and, with `summary`, says on a line of its own how many lines the input's run
  // read and wrote: "kelvane-convert: NAME: 120 lines read, 96 written".
  void Finish(std::uint64_t lines_read, std::uint64_t lines_written);

 private:
  using Clock = std::chrono::steady_clock;

  std::FILE* stream_;
  bool enabled_;
  bool summary_;
  std::string name_;
  /// The terminal's width in columns, when Start was called.
  std::size_t width_ = 80;
  Clock::time_point start_;
  Clock::time_point last_shown_;
  /// The columns the line on the terminal takes now; 0 when none shows.
  std::size_t shown_ = 0;
};

}  // namespace kelvane
