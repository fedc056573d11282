// The process-wide worker pool (see parallel.hpp).
//
// Workers sleep on a generation counter. A parallel call publishes a job,
// bumps the generation, wakes the workers and runs blocks itself; blocks are
// claimed with one atomic counter, so each block runs exactly once, by
// whoever comes first. The caller never waits for a worker that has not
// joined: on a machine whose cores are busy with other processes a worker may
// be woken late, and the caller then runs the blocks itself. When every block
// is claimed the caller withdraws the job and waits only for the workers
// inside it (the job lives on the caller's stack). A worker announces itself
// (`inside_`) before it reads the job; the caller withdraws the job before it
// reads that count; both sequentially consistent, so either the worker sees
// no job or the caller sees the worker and waits for it.
//
// Waiting threads spin only briefly (a few microseconds), then block on a
// futex: against busy cores a spinning thread would take the time of the
// thread it waits for.
//
// The default size is the number of CPUs the process may use: its affinity
// mask (sched_getaffinity) and its cgroup's CPU quota (cgroup v2 cpu.max,
// or v1 cpu.cfs_quota_us / cpu.cfs_period_us), whichever is smaller; the
// environment variable AELITH_NUM_THREADS overrides it.
#include "aelith/parallel.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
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

// Short busy waits before blocking keep back-to-back calls cheap without
// holding a core for long on a shared machine (64 pauses: 1 to 10 us).
constexpr int kSpinRounds = 64;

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
    stop_.store(true, std::memory_order_seq_cst);
    generation_.fetch_add(1, std::memory_order_seq_cst);
    generation_.notify_all();
    for (auto& t : threads_) t.join();
  }

  int n_workers() const { return static_cast<int>(threads_.size()); }

  // Runs the job on the calling thread and whichever workers join; returns
  // when every block has run.
  void run(Job& job) {
    job_.store(&job, std::memory_order_seq_cst);
    generation_.fetch_add(1, std::memory_order_seq_cst);
    generation_.notify_all();
    job.run();
    // Every block is claimed; late workers must not enter any more.
    job_.store(nullptr, std::memory_order_seq_cst);
    for (int spin = 0;; ++spin) {
      const int inside = inside_.load(std::memory_order_seq_cst);
      if (inside == 0) break;
      if (spin < kSpinRounds) {
        cpu_relax();
      } else {
        inside_.wait(inside, std::memory_order_seq_cst);
      }
    }
  }

 private:
  void worker_loop() {
    t_in_worker = true;
    std::uint64_t seen = 0;
    for (;;) {
      std::uint64_t g = generation_.load(std::memory_order_seq_cst);
      for (int spin = 0; g == seen; ++spin) {
        if (spin < kSpinRounds) {
          cpu_relax();
        } else {
          generation_.wait(seen, std::memory_order_seq_cst);
        }
        g = generation_.load(std::memory_order_seq_cst);
      }
      seen = g;
      if (stop_.load(std::memory_order_seq_cst)) return;
      inside_.fetch_add(1, std::memory_order_seq_cst);
      if (Job* job = job_.load(std::memory_order_seq_cst)) job->run();
      // The job may end as soon as the count falls: touch only pool members
      // from here on.
      if (inside_.fetch_sub(1, std::memory_order_seq_cst) == 1) inside_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<Job*> job_{nullptr};
  std::atomic<int> inside_{0};  // workers that may be reading the current job
  std::atomic<bool> stop_{false};
};

// The CPU quota of the process's cgroup, in CPUs (rounded up), or 0 when
// there is none. cgroup v2 first (cpu.max: "max 100000" or "200000 100000"),
// then v1 (cpu.cfs_quota_us, -1 for none, over cpu.cfs_period_us).
int cgroup_cpu_limit() {
  std::string path;
  bool v2 = false;
  {
    std::ifstream cg("/proc/self/cgroup");
    std::string line;
    while (std::getline(cg, line)) {
      // "0::/path" (v2) or "N:cpu,cpuacct:/path" (v1)
      const std::size_t a = line.find(':');
      const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      const std::string controllers = line.substr(a + 1, b - a - 1);
      if (controllers.empty()) {
        path = line.substr(b + 1);
        v2 = true;
      } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
        path = line.substr(b + 1);
        v2 = false;
        break;
      }
    }
  }
  auto limit_of = [](double quota, double period) -> int {
    if (!(quota > 0.0) || !(period > 0.0)) return 0;
    return std::max(1, static_cast<int>(std::ceil(quota / period)));
  };
  if (v2) {
    // The quota may be set on this group or on any group above it.
    int best = 0;
    for (std::string p = path;; p = p.substr(0, p.rfind('/'))) {
      std::ifstream f("/sys/fs/cgroup" + p + "/cpu.max");
      std::string quota;
      double period = 0.0;
      if (f >> quota >> period && quota != "max") {
        const int n = limit_of(std::strtod(quota.c_str(), nullptr), period);
        if (n > 0 && (best == 0 || n < best)) best = n;
      }
      if (p.empty() || p == "/") break;
    }
    return best;
  }
  if (path.empty()) return 0;
  for (const std::string root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
    std::ifstream q(root + path + "/cpu.cfs_quota_us"), r(root + path + "/cpu.cfs_period_us");
    double quota = 0.0, period = 0.0;
    if (q >> quota && r >> period) return limit_of(quota, period);
    std::ifstream q0(root + "/cpu.cfs_quota_us"), r0(root + "/cpu.cfs_period_us");
    if (q0 >> quota && r0 >> period) return limit_of(quota, period);
  }
  return 0;
}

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

namespace {

int usable_cpus() {
  int n = static_cast<int>(std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int allowed = CPU_COUNT(&set);
    if (allowed > 0) n = n > 0 ? std::min(n, allowed) : allowed;
  }
  const int quota = cgroup_cpu_limit();
  if (quota > 0) n = n > 0 ? std::min(n, quota) : quota;
  return std::clamp(n, 1, 1024);
}

}  // namespace

int default_num_threads() {
  // Read once: the affinity and the quota of a process seldom change, and
  // reading the cgroup files at every call would cost more than the call.
  static const int n = [] {
    // AELITH_NUM_THREADS, a positive integer, sets the default of a process
    // (for example of each Dask worker) without code.
    if (const char* env = std::getenv("AELITH_NUM_THREADS")) {
      char* end = nullptr;
      const long v = std::strtol(env, &end, 10);
      if (end != env && *end == '\0' && v >= 1) return static_cast<int>(std::min<long>(v, 1024));
    }
    return usable_cpus();
  }();
  return n;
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
