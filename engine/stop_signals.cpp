/*
 * Lets a signal stop a run through a CancelToken. The handler can take no arguments of its own, so
 * the token and the wake descriptor reach it through atomics at namespace scope. It records the
 * signal, puts the default action back for both signals, then asks for the cancel and wakes the
 * event loop.
 */
#include "engine/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kelvane {

namespace {

// The handler touches nothing but these, all lock-free.
std::atomic<CancelToken*> stop_token{nullptr};
std::atomic<int> stop_wake_fd{-1};
volatile sig_atomic_t stop_signal = 0;

static_assert(std::atomic<CancelToken*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void RestoreDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

extern "C" void OnStopSignal(int signal) {
  // sigaction and write can change errno, which the interrupted code may be about to read.
  const int saved_errno = errno;
  stop_signal = signal;
  // From now on either signal ends the program.
  RestoreDefault(SIGINT);
  RestoreDefault(SIGTERM);
  if (CancelToken* token = stop_token.load()) token->Request();
  const int fd = stop_wake_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

void CancelOnStopSignals(CancelToken& token, int wake_fd) {
  // Stored before the handlers are installed, so that a signal arriving at once finds both.
  stop_token.store(&token);
  stop_wake_fd.store(wake_fd);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return stop_signal; }

void IgnoreBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace kelvane
