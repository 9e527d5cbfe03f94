#include "textfile/block_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelvane {
namespace {

constexpr std::size_t kCapacity = 16;

// Writes the block's number into it; the blocks of every third number take longer, so that with
// several threads the blocks after them are done first.
bool Stamp(Block& block) {
  if (block.number % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::memcpy(block.data.get(), &block.number, sizeof block.number);
  block.size = sizeof block.number;
  return true;
}

std::uint64_t StampOf(const Block& block) {
  std::uint64_t number;
  std::memcpy(&number, block.data.get(), sizeof number);
  return number;
}

// Takes `count` blocks from `worker`, giving each back, and returns their numbers.
std::vector<std::uint64_t> TakeNumbers(BlockWorker& worker, int count) {
  std::vector<std::uint64_t> numbers;
  for (int i = 0; i < count; ++i) {
    Block block = worker.Take();
    numbers.push_back(block.number);
    worker.Give(std::move(block));
  }
  return numbers;
}

std::vector<std::uint64_t> Counting(std::uint64_t from, std::uint64_t count) {
  std::vector<std::uint64_t> numbers;
  for (std::uint64_t n = from; n < from + count; ++n) numbers.push_back(n);
  return numbers;
}

class BlockWorkerTest : public ::testing::TestWithParam<int> {};

// However many threads do the job, the blocks come back in the order they were given, each with
// the job done on it.
TEST_P(BlockWorkerTest, BlocksComeBackInTheOrderGiven) {
  BlockWorker worker(5, kCapacity, Stamp, BlockWorker::Start::kWithWorker, false, GetParam());
  for (std::uint64_t expected = 0; expected < 40; ++expected) {
    Block block = worker.Take();
    EXPECT_EQ(block.number, expected);
    EXPECT_EQ(block.size, sizeof(std::uint64_t));
    EXPECT_EQ(StampOf(block), expected);
    worker.Give(std::move(block));
  }
}

// The block whose job halts the worker comes back in its turn, with the failure it threw; so do
// the blocks after it, in order, and the job runs on none given after the halt.
TEST_P(BlockWorkerTest, HaltComesBackInItsTurn) {
  std::set<std::uint64_t> ran;
  std::mutex ran_mutex;
  BlockWorker worker(
      4, kCapacity,
      [&](Block& block) {
        {
          const std::lock_guard lock(ran_mutex);
          ran.insert(block.number);
        }
        Stamp(block);
        if (block.number == 6) throw std::runtime_error("the sixth block failed");
        return true;
      },
      BlockWorker::Start::kWithWorker, false, GetParam());
  EXPECT_EQ(TakeNumbers(worker, 6), Counting(0, 6));
  Block failed = worker.Take();
  EXPECT_EQ(failed.number, 6U);
  ASSERT_TRUE(failed.error.has_value());
  EXPECT_EQ(failed.error->code(), static_cast<int>(ErrorNumber::kInternalError));
  worker.Give(std::move(failed));
  EXPECT_EQ(TakeNumbers(worker, 20), Counting(7, 20));
  worker.Drain();
  const std::lock_guard lock(ran_mutex);
  // Four blocks go round: the last given before the halt is the ninth.
  EXPECT_LE(*ran.rbegin(), 9U);
  if (GetParam() == 1) {
    EXPECT_EQ(*ran.rbegin(), 6U);
  }
}

// A block that halts the worker halts the blocks after it only: while block 0 keeps one thread
// busy, block 3 halts, and blocks 0 to 2 are done all the same.
TEST_P(BlockWorkerTest, HaltLeavesTheBlocksBeforeItDone) {
  BlockWorker worker(
      4, kCapacity,
      [](Block& block) {
        if (block.number == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Stamp(block);
        return block.number != 3;
      },
      BlockWorker::Start::kWithWorker, false, GetParam());
  for (std::uint64_t expected = 0; expected < 4; ++expected) {
    const Block block = worker.Take();
    EXPECT_EQ(block.number, expected);
    ASSERT_EQ(block.size, sizeof(std::uint64_t));
    EXPECT_EQ(StampOf(block), expected);
  }
}

// A writer's worker starts with its blocks on the owner's side: the first ones taken are the
// empty ones, numbered as they are handed over.
TEST_P(BlockWorkerTest, OwnersBlocksAreNumberedAsTheyAreGiven) {
  BlockWorker worker(3, kCapacity, Stamp, BlockWorker::Start::kWithOwner, false, GetParam());
  for (int i = 0; i < 3; ++i) worker.Give(worker.Take());
  worker.Drain();
  EXPECT_EQ(TakeNumbers(worker, 3), Counting(0, 3));
}

// Blocks given one right after another while both threads sleep go to both: the second thread
// is woken for the blocks that wait while the first works, and so two jobs run at once.
TEST(BlockWorkerWakeTest, BlocksThatWaitWakeTheSecondThread) {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  BlockWorker worker(
      4, kCapacity,
      [&](Block&) {
        std::unique_lock lock(mutex);
        most = std::max(most, ++running);
        changed.notify_all();
        // Each job waits for a second one beside it, and gives up after a while.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return running >= 2; });
        --running;
        return true;
      },
      BlockWorker::Start::kWithOwner, false, 2);
  std::vector<Block> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back(worker.Take());
  // Long enough for both threads to stop waiting awake and sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (Block& block : blocks) worker.Give(std::move(block));
  worker.Drain();
  EXPECT_EQ(most, 2);
}

INSTANTIATE_TEST_SUITE_P(Threads, BlockWorkerTest, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace kelvane
