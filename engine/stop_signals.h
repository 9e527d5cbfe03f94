#pragma once

#include "textfile/cancel_token.h"

namespace kelvane {

// Makes the first SIGINT or SIGTERM ask `token` to cancel and be remembered, so that a run in
// progress stops as a Cancel does, with its output closed on whole lines; a second one ends the
// program the usual way. When `wake_fd` is not -1, the handler also writes one byte to it, to
// wake an event loop. `token` must live as long as the program. Call it before any thread starts.
void CancelOnStopSignals(CancelToken& token, int wake_fd = -1);

// The stop signal that came, or 0 when none did.
int StopSignal();

// Makes a write to a pipe whose reader has gone fail with EPIPE, which is reported like any other
// failure to write, instead of ending the program silently.
void IgnoreBrokenPipes();

}  // namespace kelvane
