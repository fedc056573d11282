// The process-wide worker pool (see parallel.hpp).
//
// Workers sleep on a generation counter. A parallel call publishes a job,
// bumps the generation, runs blocks itself, and waits until every worker has
// left the job (the job lives on the caller's stack; the count of workers
// still inside it belongs to the pool, so the last worker's wake-up call never
// touches a finished job). Blocks are claimed with
// one atomic counter, so each block runs exactly once.
#include "aelith/parallel.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace aelith::parallel {
namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Short busy waits before sleeping keep back-to-back calls cheap without
// holding a core for long on a shared machine.
constexpr int kSpinRounds = 256;

struct Job {
  BlockFn fn = nullptr;
  void* ctx = nullptr;
  std::size_t count = 0;
  std::size_t block_size = 1;
  std::size_t n_blocks = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // written once, by the thread that set `failed`

  void run() noexcept {
    for (;;) {
      if (failed.load(std::memory_order_relaxed)) return;
      const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
      if (k >= n_blocks) return;
      const std::size_t begin = k * block_size;
      const std::size_t end = std::min(count, begin + block_size);
      try {
        fn(ctx, begin, end);
      } catch (...) {
        if (!failed.exchange(true)) error = std::current_exception();
        return;
      }
    }
  }
};

thread_local bool t_in_worker = false;

class Pool {
 public:
  explicit Pool(int n_threads) {
    const int n_workers = std::max(0, n_threads - 1);
    threads_.reserve(static_cast<std::size_t>(n_workers));
    for (int i = 0; i < n_workers; ++i) {
      // When the system refuses another thread (process or memory limits),
      // run with the workers already started: the blocks and therefore the
      // results do not depend on how many there are.
      try {
        threads_.emplace_back([this] { worker_loop(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  ~Pool() {
    stop_.store(true, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (auto& t : threads_) t.join();
  }

  int n_workers() const { return static_cast<int>(threads_.size()); }

  // Runs the job on the workers and the calling thread; returns when done.
  void run(Job& job) {
    pending_.store(n_workers(), std::memory_order_relaxed);
    job_.store(&job, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    job.run();
    for (int spin = 0;; ++spin) {
      const int left = pending_.load(std::memory_order_acquire);
      if (left == 0) break;
      if (spin < kSpinRounds) {
        cpu_relax();
      } else {
        pending_.wait(left, std::memory_order_acquire);
      }
    }
    job_.store(nullptr, std::memory_order_relaxed);
  }

 private:
  void worker_loop() {
    t_in_worker = true;
    std::uint64_t seen = 0;
    for (;;) {
      std::uint64_t g = generation_.load(std::memory_order_acquire);
      for (int spin = 0; g == seen; ++spin) {
        if (spin < kSpinRounds) {
          cpu_relax();
        } else {
          generation_.wait(seen, std::memory_order_acquire);
        }
        g = generation_.load(std::memory_order_acquire);
      }
      seen = g;
      if (stop_.load(std::memory_order_relaxed)) return;
      Job* job = job_.load(std::memory_order_relaxed);
      job->run();
      // The job may end as soon as the count reaches zero: touch only pool
      // members from here on.
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    }
  }

  std::vector<std::thread> threads_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<Job*> job_{nullptr};
  std::atomic<int> pending_{0};  // workers still inside the current job
  std::atomic<bool> stop_{false};
};

// The one process-wide facility. g_mutex guards the pool pointer and the
// configured size, and is held for the duration of each parallel call.
std::mutex g_mutex;
Pool* g_pool = nullptr;
int g_requested = 0;  // 0: default size
std::atomic<int> g_effective{0};
std::once_flag g_atfork_once;

int effective_threads_locked() { return g_requested > 0 ? g_requested : default_num_threads(); }

// Fork handling: the child has only the forking thread, so the parent's
// workers do not exist there. The child abandons the old pool (it cannot be
// joined) and starts a new one on its next parallel call.
void atfork_prepare() { g_mutex.lock(); }
void atfork_parent() { g_mutex.unlock(); }
void atfork_child() {
  g_pool = nullptr;  // deliberately leaked: its threads are gone
  g_mutex.unlock();
}

}  // namespace

int default_num_threads() {
  const unsigned hc = std::thread::hardware_concurrency();
  return hc == 0 ? 1 : static_cast<int>(std::min<unsigned>(hc, 1024));
}

void set_num_threads(int n) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_requested = n < 1 ? 0 : std::min(n, 1024);
  const int want = effective_threads_locked();
  if (g_pool != nullptr && g_pool->n_workers() != want - 1) {
    delete g_pool;
    g_pool = nullptr;
  }
  g_effective.store(want, std::memory_order_relaxed);
}

int num_threads() {
  const int n = g_effective.load(std::memory_order_relaxed);
  if (n > 0) return n;
  std::lock_guard<std::mutex> lock(g_mutex);
  return effective_threads_locked();
}

void for_blocks_erased(std::size_t count, std::size_t block_size, BlockFn fn, void* ctx) {
  if (count == 0) return;
  if (block_size == 0) block_size = 1;
  const std::size_t n_blocks = (count - 1) / block_size + 1;

  auto run_here = [&] {
    for (std::size_t k = 0; k < n_blocks; ++k) {
      const std::size_t begin = k * block_size;
      fn(ctx, begin, std::min(count, begin + block_size));
    }
  };

  if (t_in_worker) {
    run_here();
    return;
  }
  std::unique_lock<std::mutex> lock(g_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    // Another thread's parallel call is running (or the size is being
    // changed): do this one here rather than wait.
    run_here();
    return;
  }
  std::call_once(g_atfork_once, [] { pthread_atfork(atfork_prepare, atfork_parent, atfork_child); });
  if (g_pool == nullptr) g_pool = new Pool(effective_threads_locked());
  // The pool may hold fewer workers than asked for when the system refused
  // threads; report what runs.
  g_effective.store(g_pool->n_workers() + 1, std::memory_order_relaxed);
  if (n_blocks == 1 || g_pool->n_workers() == 0) {
    lock.unlock();
    run_here();
    return;
  }
  Job job;
  job.fn = fn;
  job.ctx = ctx;
  job.count = count;
  job.block_size = block_size;
  job.n_blocks = n_blocks;
  g_pool->run(job);
  if (job.failed.load(std::memory_order_acquire)) std::rethrow_exception(job.error);
}

}  // namespace aelith::parallel
