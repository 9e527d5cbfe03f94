#include "textfile/block_worker.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kelvane {

namespace {

// How long a thread that waits for a block stays awake before it sleeps. The next block is
// usually a few microseconds away, and waking a thread that slept costs more than that, most of
// all on a virtual machine, where waking another processor goes through the host.
constexpr std::chrono::microseconds kAwake{50};

// Whether this process may run on more than one processor at once: on one, a thread that waits
// awake only keeps the one it waits for from running.
bool OnSeveralProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  return CPU_COUNT(&set) > 1;
}

// Waits awake, for kAwake at most, until `count` is more than `above`; false when it still is
// not, and at once when the process runs on one processor.
bool WaitAwake(const std::atomic<std::size_t>& count, std::size_t above = 0) {
  static const bool awake = OnSeveralProcessors();
  if (!awake) return count.load(std::memory_order_acquire) > above;
  const auto until = std::chrono::steady_clock::now() + kAwake;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (count.load(std::memory_order_acquire) > above) return true;
#if defined(__x86_64__)
      _mm_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace

BlockWorker::BlockWorker(int blocks, std::size_t capacity, Job job, Start start, bool line_ends,
                         int threads)
    : capacity_(capacity),
      job_(std::move(job)),
      todo_(static_cast<std::size_t>(blocks)),
      done_(static_cast<std::size_t>(blocks)),
      early_(static_cast<std::size_t>(blocks)),
      wakers_(static_cast<std::size_t>(threads)) {
  for (int i = 0; i < blocks; ++i) {
    Block block;
    block.data.reset(new char[capacity_]);
    if (line_ends) {
      block.line_ends.reset(new std::uint64_t[(capacity_ + 63) / 64]);
      block.ends.reset(new std::uint32_t[capacity_]);
    }
    if (start == Start::kWithWorker) {
      GiveLocked(std::move(block));
    } else {
      done_.push_back(std::move(block));
    }
  }
  done_count_ = done_.size();
  // A thread inherits the signal mask of the thread that starts it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, i] { Work(static_cast<std::size_t>(i)); });
    }
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    Stop();
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

BlockWorker::~BlockWorker() { Stop(); }

void BlockWorker::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  for (Waker& waker : wakers_) waker.wake.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void BlockWorker::Work(std::size_t index) {
  Waker& waker = wakers_[index];
  // Thread k takes a block up when more than k wait: the first whenever one does, the others
  // only when the blocks come faster than the threads before them take them up.
  const auto mine = [&] { return stop_ || todo_.size() > index; };
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!mine()) {
      lock.unlock();
      WaitAwake(todo_count_, index);
      lock.lock();
    }
    // Asleep until Give wakes it, which also counts it awake again, so that the next Give wakes
    // another; woken for nothing, it sleeps again.
    while (!mine()) {
      waker.asleep = true;
      waker.wake.wait(lock);
    }
    waker.asleep = false;
    if (stop_) return;
    Block block = todo_.pop_front();
    todo_count_.store(todo_.size(), std::memory_order_relaxed);
    ++busy_;
    const bool run = block.number < halted_at_;
    lock.unlock();
    bool go_on = true;
    if (run) {
      // A failure of the job travels with its block to the owner, who raises it.
      try {
        go_on = job_(block);
      } catch (const NumberedError& error) {
        block.error = error;
        go_on = false;
      } catch (const std::bad_alloc&) {
        block.error = NumberedError(ErrorNumber::kOutOfMemory);
        go_on = false;
      } catch (const std::exception& error) {
        block.error = NumberedError(ErrorNumber::kInternalError, {}, error.what());
        go_on = false;
      }
    }
    lock.lock();
    if (!go_on) halted_at_ = std::min(halted_at_, block.number);
    // Blocks go to the owner in their order: this one waits for those before it, and takes
    // those after it that are done already.
    early_[block.number % early_.size()] = std::move(block);
    for (;;) {
      std::optional<Block>& next = early_[next_done_ % early_.size()];
      if (!next) break;
      done_.push_back(std::move(*next));
      next.reset();
      ++next_done_;
    }
    done_count_.store(done_.size(), std::memory_order_release);
    --busy_;
    done_changed_.notify_all();
  }
}

Block BlockWorker::Take() {
  if (done_count_.load(std::memory_order_acquire) == 0) {
    owner_waits_.store(true, std::memory_order_relaxed);
    WaitAwake(done_count_);
  }
  std::unique_lock lock(mutex_);
  done_changed_.wait(lock, [this] { return !done_.empty(); });
  owner_waits_.store(false, std::memory_order_relaxed);
  return PopDone();
}

std::optional<Block> BlockWorker::TryTake() {
  const std::lock_guard lock(mutex_);
  if (done_.empty()) return std::nullopt;
  return PopDone();
}

Block BlockWorker::PopDone() {
  Block block = done_.pop_front();
  done_count_.store(done_.size(), std::memory_order_relaxed);
  return block;
}

void BlockWorker::Give(Block block) {
  std::condition_variable* wake = nullptr;
  {
    const std::lock_guard lock(mutex_);
    GiveLocked(std::move(block));
    // A thread marks itself asleep under the lock, once it has found no block of its own: one
    // that is not asleep finds the block by itself. Of those asleep, the first that would take
    // a block now is woken.
    const std::size_t waiting = todo_.size();
    for (std::size_t k = 0; k < waiting && k < wakers_.size(); ++k) {
      if (wakers_[k].asleep) {
        wakers_[k].asleep = false;
        wake = &wakers_[k].wake;
        break;
      }
    }
  }
  if (wake != nullptr) wake->notify_one();
}

void BlockWorker::GiveLocked(Block block) {
  block.number = next_given_++;
  todo_.push_back(std::move(block));
  todo_count_.store(todo_.size(), std::memory_order_release);
}

void BlockWorker::Drain() {
  std::unique_lock lock(mutex_);
  done_changed_.wait(lock, [this] { return todo_.empty() && busy_ == 0; });
}

}  // namespace kelvane
