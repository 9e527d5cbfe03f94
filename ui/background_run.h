#pragma once

#include <chrono>
#include <exception>
#include <functional>

namespace kelvane {

class CancelToken;

// Runs a piece of work on a thread of its own while the window's events go on, and returns once
// the work has ended: the window stays drawn and its Cancel button works, and nothing else runs
// the work's state meanwhile. One piece of work at a time.
class BackgroundRun {
 public:
  // How often Run calls its `tick`.
  static constexpr std::chrono::milliseconds kTick{50};

  // `cancel` is what the work listens to; it must outlive this object.
  explicit BackgroundRun(CancelToken& cancel) : cancel_(cancel) {}

  // Whether a piece of work goes on.
  bool busy() const { return busy_; }

  // Runs `work` on a thread of its own, in an event loop of the window's thread that calls `tick`
  // with the time since the start every kTick, and returns the exception the work ended with;
  // nullptr when it ended well. When that event loop is told to quit (by a stop signal, say),
  // `cancel` is requested and the work awaited. Once the work is over, a request of `cancel`
  // that no stop signal made is withdrawn. Throws out of memory (7) when no thread could be
  // started.
  std::exception_ptr Run(const std::function<void()>& work,
                         const std::function<void(std::chrono::steady_clock::duration)>& tick);

 private:
  CancelToken& cancel_;
  bool busy_ = false;
};

}  // namespace kelvane
