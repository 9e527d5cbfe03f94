#include "ui/background_run.h"

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <system_error>
#include <thread>

#include "engine/stop_signals.h"
#include "textfile/cancel_token.h"
#include "textfile/numbered_error.h"
#include "ui/at_scope_end.h"

namespace kelvane {

std::exception_ptr BackgroundRun::Run(
    const std::function<void()>& work,
    const std::function<void(std::chrono::steady_clock::duration)>& tick) {
  busy_ = true;
  const AtScopeEnd over([this] {
    busy_ = false;
    // A Cancel ends with its work; a stop signal's request stays, as the program is on its way
    // out.
    if (StopSignal() == 0) cancel_.Reset();
  });
  std::exception_ptr failure;
  QEventLoop loop;
  std::atomic<bool> ended{false};
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      ended.store(true);
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
  } catch (const std::system_error&) {
    throw NumberedError(ErrorNumber::kOutOfMemory, {}, "no thread could be started for the run");
  }
  const auto started = std::chrono::steady_clock::now();
  const auto follow = [&] { tick(std::chrono::steady_clock::now() - started); };
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &loop, follow);
  timer.start(kTick);
  follow();
  loop.exec();
  // The loop also ends when the program is told to end; the work is stopped then, and always
  // ends before the window goes on.
  if (!ended.load()) cancel_.Request();
  worker.join();
  return failure;
}

}  // namespace kelvane
