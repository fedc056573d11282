// The worker pool: block coverage, sizing, exceptions, nesting, fork.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "aelith/parallel.hpp"
#include "wake_test_util.hpp"

namespace par = aelith::parallel;
using aelith::vpm::testing::ThreadCount;

// For each pool size, blocks must start at multiples of 7 and end at the smaller of count and
// start plus 7. Every item must be hit once, and a count of 0 must run without error.
TEST(WorkerPool, RunsEveryFixedBlockExactlyOnceForAnyThreadCount) {
  for (int threads : {1, 2, 3, 5}) {
    ThreadCount tc(threads);
    EXPECT_EQ(par::num_threads(), threads);
    for (std::size_t count : {0u, 1u, 7u, 64u, 1000u}) {
      std::vector<std::atomic<int>> hits(count);
      std::vector<std::pair<std::size_t, std::size_t>> ranges(count);
      par::for_blocks(count, 7, [&](std::size_t b, std::size_t e) {
        ASSERT_EQ(b % 7, 0u);
        ASSERT_EQ(e, std::min(count, b + 7));
        for (std::size_t i = b; i < e; ++i) hits[i].fetch_add(1);
      });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(hits[i].load(), 1) << "threads " << threads << " item " << i;
    }
  }
}

// Setting 0 restores the default size. The spin-wait below can only finish if three threads run
// blocks at the same time, so with fewer participants the test would hang rather than fail.
TEST(WorkerPool, UsesSeveralThreadsAndTheDefaultSize) {
  EXPECT_GE(par::default_num_threads(), 1);
  par::set_num_threads(0);
  EXPECT_EQ(par::num_threads(), par::default_num_threads());
  ThreadCount tc(3);
  std::mutex mu;
  std::set<std::thread::id> seen;
  std::atomic<int> arrived{0};
  par::for_blocks(3, 1, [&](std::size_t, std::size_t) {
    // Every participant waits until all three blocks have started, so the
    // three blocks run on three different threads.
    arrived.fetch_add(1);
    while (arrived.load() < 3) std::this_thread::yield();
    std::lock_guard<std::mutex> lock(mu);
    seen.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(seen.size(), 3u);
}

TEST(WorkerPool, TheDefaultSizeIsWithinTheCpusTheProcessMayUse) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  // An AELITH_NUM_THREADS setting may override the default, so the bound against the affinity mask
  // is checked only when it is unset.
  if (std::getenv("AELITH_NUM_THREADS") == nullptr) {
    EXPECT_LE(par::default_num_threads(), CPU_COUNT(&set));
  }
  EXPECT_GE(par::default_num_threads(), 1);
}

TEST(WorkerPool, CallsBackToBackFromSeveralThreadsCoverEveryBlock) {
  // Callers that find the pool busy run their blocks themselves; late workers
  // of one call may help the next. Every block of every call runs once.
  ThreadCount tc(3);
  constexpr int kCallers = 3, kCalls = 200;
  std::atomic<long> total{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&] {
      for (int k = 0; k < kCalls; ++k) {
        std::vector<std::atomic<int>> hits(50);
        par::for_blocks(50, 3, [&](std::size_t b, std::size_t e) {
          for (std::size_t i = b; i < e; ++i) hits[i].fetch_add(1);
        });
        // A correct item adds 1 and a missed or repeated one adds a million, so any error shows up
        // in the total of 3 * 200 * 50 = 30000.
        for (auto& h : hits) total.fetch_add(h.load() == 1 ? 1 : 1000000);
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(total.load(), static_cast<long>(kCallers) * kCalls * 50);
}

TEST(WorkerPool, SizeControl) {
  par::set_num_threads(2);
  EXPECT_EQ(par::num_threads(), 2);
  // A negative size, like 0, restores the default.
  par::set_num_threads(-1);
  EXPECT_EQ(par::num_threads(), par::default_num_threads());
}

TEST(WorkerPool, RethrowsTheFirstExceptionAndStaysUsable) {
  ThreadCount tc(2);
  // Block 37 throws. The exception must reach the caller, and the next call must still run all 100
  // blocks.
  EXPECT_THROW(par::for_blocks(100, 1,
                               [](std::size_t b, std::size_t) {
                                 if (b == 37) throw std::runtime_error("block failed");
                               }),
               std::runtime_error);
  std::atomic<int> n{0};
  par::for_blocks(100, 1, [&](std::size_t, std::size_t) { n.fetch_add(1); });
  EXPECT_EQ(n.load(), 100);
}

TEST(WorkerPool, NestedCallsRunOnTheCallingThread) {
  ThreadCount tc(2);
  std::atomic<int> n{0};
  // Each of the 8 outer blocks runs an inner call over 10 items, so the total must be 80.
  par::for_blocks(8, 1, [&](std::size_t, std::size_t) {
    par::for_blocks(10, 3, [&](std::size_t b, std::size_t e) { n.fetch_add(static_cast<int>(e - b)); });
  });
  EXPECT_EQ(n.load(), 80);
}

#if !defined(__SANITIZE_THREAD__)
// The pool is started in the parent before fork. The child must still finish all 1000 items with a
// size of 2. _exit ends the child without running the test framework's exit handlers, and the exit
// code carries the result back to waitpid.
TEST(WorkerPool, IsRebuiltInAForkedChild) {
  ThreadCount tc(2);
  std::atomic<int> n{0};
  par::for_blocks(64, 1, [&](std::size_t, std::size_t) { n.fetch_add(1); });  // pool running in the parent
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::atomic<int> c{0};
    par::for_blocks(1000, 3, [&](std::size_t b, std::size_t e) { c.fetch_add(static_cast<int>(e - b)); });
    _exit(c.load() == 1000 && par::num_threads() == 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
