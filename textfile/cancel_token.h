#pragma once

#include <atomic>
#include <stdexcept>

namespace kelvane {

// A request to stop a run, which a Cancel button, a window being closed or a signal handler may
// make from any thread; the run asks for it between lines and while it gathers a long line.
// Request is async-signal-safe.
class CancelToken {
 public:
  void Request() { requested_.store(true, std::memory_order_relaxed); }
  void Reset() { requested_.store(false, std::memory_order_relaxed); }
  bool Requested() const { return requested_.load(std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> requested_{false};
};

// Thrown by a run that stopped because its CancelToken asked it to.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("the run was cancelled") {}
};

}  // namespace kelvane
