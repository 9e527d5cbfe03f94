#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "textfile/numbered_error.h"

namespace kelvane {

// A block of a file's bytes on its way between a line reader or writer and its worker thread.
struct Block {
  std::unique_ptr<char[]> data;
  /// Bytes held: read from the file, or waiting to be written to it.
  std::size_t size = 0;
  /// Reading: the file ends right after these bytes.
  bool end = false;
  /// Reading: the bytes [checked_begin, checked_end) are the part the reader's block check
  /// vouched for; none when it has no check.
  std::size_t checked_begin = 0;
  std::size_t checked_end = 0;
  /// Reading: a bit for each byte, set where the byte ends a line (see LineEndMarking), and the
  /// offsets of the line ends listed in order (see ListLineEnds), `end_count` of them; only a
  /// reader's blocks have them.
  std::unique_ptr<std::uint64_t[]> line_ends;
  std::unique_ptr<std::uint32_t[]> ends;
  std::size_t end_count = 0;
  /// The failure that came right after these bytes.
  std::optional<NumberedError> error;
  /// Writing: just after the last line that ends in these bytes; 0 when none ends in them.
  std::size_t line_end = 0;
  /// Which of the blocks handed to the worker this is, counting from 0; set as it is handed.
  std::uint64_t number = 0;
};

// A worker that does a job on blocks, in the order they are handed to it: a reader's worker fills
// blocks from a file while the lines of the block before are converted; a writer's worker writes
// one block while the next is filled with lines. Blocks go round between the owner and the
// worker: the owner takes a block the worker is done with, uses it and gives it back.
//
// A worker of several threads works on as many blocks at once and hands them back in the order
// they were given. The first thread takes up every block it can; each other one only the blocks
// that wait while the threads before it are busy, so that when one thread keeps up with the
// owner the others sleep rather than wait awake beside it, and a thread that sleeps is woken only
// for a block it would take, since waking one costs more than a block's work. The job must tell
// from Block::number what to do with a block, since the blocks before it may not be done yet.
//
// The threads start with every signal blocked, so that a signal reaches the program's own.
class BlockWorker {
 public:
  // Runs on a thread of the worker. Returning false halts the worker: the block is still handed
  // back, and so is every block after it, as it was, without the job (with several threads, the
  // blocks after it that another thread took up before it returned are done all the same). A job
  // that throws halts it too, with the failure as the block's error.
  using Job = std::function<bool(Block& block)>;
  enum class Start { kWithWorker, kWithOwner };

  // Makes `blocks` blocks of `capacity` bytes each, with room for a line-end bit and a line end
  // for each byte when `line_ends` is set (`capacity` then fits in 32 bits), and `threads` threads.
  // kWithWorker hands the blocks all to the worker at once (a reader's, to fill); kWithOwner keeps
  // them ready to be taken (a writer's, to fill with lines). Throws std::system_error when a thread
  // cannot start.
  BlockWorker(int blocks, std::size_t capacity, Job job, Start start, bool line_ends = false,
              int threads = 1);
  // Stops the worker; blocks it is working on are finished first, blocks waiting are dropped.
  ~BlockWorker();

  BlockWorker(const BlockWorker&) = delete;
  BlockWorker& operator=(const BlockWorker&) = delete;

  std::size_t capacity() const { return capacity_; }
  // Whether the owner waits in Take for a block, as it did a moment ago; for a job that would do
  // more when it has the time.
  bool OwnerWaits() const { return owner_waits_.load(std::memory_order_relaxed); }

  // The next block the worker is done with, waiting for it.
  Block Take();
  // The next block the worker is done with, or nothing when there is none now.
  std::optional<Block> TryTake();
  // Hands `block` to the worker.
  void Give(Block block);
  // Waits until the worker is done with every block given to it. What its job left behind may
  // then be read by the owner.
  void Drain();
  // Stops the threads, as the destructor does, and waits for them: the job runs no more.
  void Stop();

 private:
  // The loop of thread `index`, counting from 0.
  void Work(std::size_t index);
  // Takes the first done block; the lock is held.
  Block PopDone();
  // Numbers `block` and queues it; the lock is held, or no thread has started.
  void GiveLocked(Block block);

  std::size_t capacity_;
  Job job_;

  // Blocks in order, in room made for all of them at the start: the worker never allocates, so
  // it never makes the C library reserve an arena of its own, which would count against
  // ulimit -v.
  class Queue {
   public:
    explicit Queue(std::size_t room) : slots_(room) {}
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    void push_back(Block block) { slots_[(first_ + count_++) % slots_.size()] = std::move(block); }
    Block pop_front() {
      Block block = std::move(slots_[first_]);
      first_ = (first_ + 1) % slots_.size();
      --count_;
      return block;
    }

   private:
    std::vector<Block> slots_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
  };

  std::mutex mutex_;
  /// Told of blocks done, for the owner.
  std::condition_variable done_changed_;
  /// Given to the worker, in order.
  Queue todo_;
  /// The number of the next block given.
  std::uint64_t next_given_ = 0;
  /// Done by the worker, in order, for the owner to take.
  Queue done_;
  /// Blocks done out of turn, by their number modulo the number of blocks, until the ones before
  /// them are done too.
  std::vector<std::optional<Block>> early_;
  /// The number of the next block to be done.
  std::uint64_t next_done_ = 0;
  /// For each thread: whether it sleeps, and what wakes it.
  struct Waker {
    bool asleep = false;
    std::condition_variable wake;
  };
  std::vector<Waker> wakers_;
  /// How many blocks each queue holds, set under the lock and read without it by a thread that
  /// waits awake for a block; each on a cache line of its own, apart from the lock.
  alignas(64) std::atomic<std::size_t> todo_count_ = 0;
  alignas(64) std::atomic<std::size_t> done_count_ = 0;
  /// The owner waits in Take.
  alignas(64) std::atomic<bool> owner_waits_ = false;
  /// Blocks the threads are working on.
  alignas(64) int busy_ = 0;
  /// The number of the first block whose job halted the worker.
  std::uint64_t halted_at_ = UINT64_MAX;
  bool stop_ = false;

  std::vector<std::thread> threads_;
};

}  // namespace kelvane
