/*
 * Passes stop signals to Qt's event loop through a pipe, whose read end wakes a notifier that
 * empties it and emits stopped.
 */
#include "ui/stop_signal_notifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "engine/stop_signals.h"

namespace kelvane {

StopSignalNotifier::StopSignalNotifier(CancelToken& token, QObject* parent) : QObject(parent) {
  // The handler may only write to a pipe; the event loop reads it.
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    CancelOnStopSignals(token);
    return;
  }
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Drains the pipe, so that leftover bytes do not wake the notifier again; O_NONBLOCK lets the
    // last read return.
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    emit stopped(StopSignal());
  });
  CancelOnStopSignals(token, pipe_[1]);
}

StopSignalNotifier::~StopSignalNotifier() {
  for (const int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace kelvane
