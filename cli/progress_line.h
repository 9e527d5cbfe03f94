#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace kelvane {

// One line on a terminal that tells how far the conversion of an input has come. It appears once
// the input has taken a second, is rewritten in place with a CR, and is wiped at the end, so that
// it never stays among other messages.
class ProgressLine {
 public:
  // Writes to `stream` when `enabled`; otherwise does nothing at all.
  ProgressLine(std::FILE* stream, bool enabled);

  // Begins the input `name`, which is shown with its control characters escaped.
  void Start(const std::string& name);
  // Shows that `bytes_read` bytes of the input's `size`, when known, were read.
  void Show(std::uint64_t bytes_read, std::optional<std::uint64_t> size);
  // Wipes the line when it shows.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;

  std::FILE* stream_;
  bool enabled_;
  std::string name_;
  /// The terminal's width in columns, when Start was called.
  std::size_t width_ = 80;
  Clock::time_point start_;
  Clock::time_point last_shown_;
  /// The columns the line on the terminal takes now; 0 when none shows.
  std::size_t shown_ = 0;
};

}  // namespace kelvane
