#include "ui/latest_job.h"

#include <QMetaObject>
#include <utility>

#include "textfile/cancel_token.h"

namespace kelvane {

LatestJob::LatestJob(QObject* parent) : QObject(parent), worker_([this] { Loop(); }) {}

LatestJob::~LatestJob() { Stop(); }

void LatestJob::Start(Work work) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  ++started_;
  waiting_ = std::move(work);
  if (cancel_) cancel_->Request();
  wake_.notify_one();
}

void LatestJob::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_ = nullptr;
    if (cancel_) cancel_->Request();
    wake_.notify_one();
  }
  if (worker_.joinable()) worker_.join();
  stopped_ = true;
  delivered_ = started_;
}

void LatestJob::Loop() {
  for (;;) {
    Work work;
    std::shared_ptr<CancelToken> cancel;
    std::uint64_t number = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || waiting_ != nullptr; });
      if (stopping_) return;
      work = std::exchange(waiting_, nullptr);
      cancel = cancel_ = std::make_shared<CancelToken>();
      number = started_;
    }
    std::function<void()> apply;
    try {
      apply = work(*cancel);
    } catch (const Cancelled&) {
      // A newer job took its place, or the window is closing.
    } catch (const std::exception&) {
      // A job reports its own failures in what it returns; one that escapes shows nothing.
    }
    {
      std::lock_guard lock(mutex_);
      cancel_.reset();
    }
    // On the window's thread, where only the latest job's result is applied. A job superseded
    // after it ended is dropped there.
    QMetaObject::invokeMethod(
        this,
        [this, number, apply = std::move(apply)] {
          if (stopped_ || number != started_) return;
          // Idle already while the result is applied, which may ask.
          delivered_ = number;
          if (apply) apply();
          emit delivered();
        },
        Qt::QueuedConnection);
  }
}

}  // namespace kelvane
