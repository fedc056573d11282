// The process-wide worker pool.
//
// One pool serves the whole process. It is started lazily on the first
// parallel call with one thread per CPU the process may use (its affinity
// mask and its cgroup's CPU quota; the calling thread counts as one of them),
// is rebuilt in the child after a fork, and its size can be changed at any
// time between calls. A call never waits for a worker that has not joined
// it (the caller runs the blocks left), and idle threads block rather than
// spin, so cores busy with other processes slow a call by what they take.
//
// Work is always cut into fixed blocks of consecutive indices whose boundaries
// depend only on the item count and the block size, never on the number of
// threads; every block is run by exactly one thread. A body that writes only
// the output slots of its own block therefore gives the same bits for any
// number of threads.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace aelith::parallel {

// Sets the number of threads used by parallel calls (the calling thread
// included). n < 1 restores the default, default_num_threads().
void set_num_threads(int n);

// The number of threads parallel calls use (1 means everything runs on the
// calling thread).
int num_threads();

// The default thread count: the number of CPUs the process may use, the
// smallest of the logical processors, its affinity mask (sched_getaffinity)
// and its cgroup's CPU quota rounded up (cgroup v2 cpu.max, v1
// cpu.cfs_quota_us over cpu.cfs_period_us); at least 1. The environment
// variable AELITH_NUM_THREADS (a positive integer) replaces it. Read once.
int default_num_threads();

using BlockFn = void (*)(void* ctx, std::size_t begin, std::size_t end);

// Type-erased form of for_blocks.
void for_blocks_erased(std::size_t count, std::size_t block_size, BlockFn fn, void* ctx);

// Calls body(begin, end) once for each block [k*block_size, min(count,
// (k+1)*block_size)), k = 0, 1, ..., spread over the pool, and returns when
// all blocks are done. The calling thread takes part. If a body throws, the
// remaining blocks are skipped and the first exception is rethrown here.
// A call made from inside a body, or while another thread's call is running,
// runs its blocks on the calling thread.
template <class Body>
void for_blocks(std::size_t count, std::size_t block_size, Body&& body) {
  using B = std::remove_reference_t<Body>;
  for_blocks_erased(
      count, block_size,
      [](void* ctx, std::size_t begin, std::size_t end) { (*static_cast<B*>(ctx))(begin, end); },
      const_cast<void*>(static_cast<const void*>(&body)));
}

}  // namespace aelith::parallel
