#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvane {

class CancelToken;

// Computes what the window shows on a thread of its own, the latest request only: a newer job
// cancels the one in progress and takes its place, and only the latest job's result reaches the
// window's thread. The window stays responsive however long a job takes.
class LatestJob final : public QObject {
  Q_OBJECT

 public:
  // What a job does on the worker's thread: it computes, watching `cancel` (it may end by
  // throwing Cancelled), and returns what the window's thread then does with the result. It
  // works on copies of what it needs, never on the window's own state.
  using Work = std::function<std::function<void()>(const CancelToken& cancel)>;

  explicit LatestJob(QObject* parent = nullptr);
  // Stop()s.
  ~LatestJob() override;

  // Runs `work` once the job in progress, told to cancel, has ended.
  void Start(Work work);
  // Cancels the job in progress and forgets the ones waiting; none of their results arrives.
  // Waits until the worker's thread has ended; Start is not called after.
  void Stop();
  // Whether the latest job's result has arrived (or there was none to compute).
  bool idle() const { return delivered_ == started_; }

 signals:
  // The latest job's result was applied on the window's thread.
  void delivered();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  Work waiting_;                         // the next job, if any
  std::shared_ptr<CancelToken> cancel_;  // the job in progress's
  std::uint64_t started_ = 0;            // jobs started, the latest's number
  std::uint64_t delivered_ = 0;          // the number of the last job whose result arrived
  bool stopping_ = false;
  bool stopped_ = false;  // on the window's thread: after Stop no result is applied
  std::thread worker_;
};

}  // namespace kelvane
