// Particle wake engine: direct and tree velocity evaluation, beside a
// hand-written AVX2 loop of the same kernel (exact division and square root),
// which is the machine's bound for this formula.
//
// Counters: interactions/s is the rate per wall-clock second; divide by the
// thread count for the rate per thread. The tree cases report the median and
// maximum relative velocity error against the direct sum (on a sample of
// targets) and the direct time at the same size.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "aelith/parallel.hpp"
#include "aelith/vpm/advection.hpp"
#include "aelith/vpm/velocity.hpp"

namespace {

using namespace aelith::vpm;
namespace par = aelith::parallel;

// A rotor-like wake in shedding order: a two-bladed rotor of radius 1 m
// sheds, every step of 5 degrees, one particle per element edge (21 edges
// from r = 0.2 m to the tip) per blade; the wake descends and contracts as it
// ages. Tip and root vortices carry the strong trailing strength, the sheet
// between them a weak one; strengths lie along the local vortex lines. The
// newest particles come last, as in the wake store.
ParticleSet helical_wake(std::size_t n) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> jitter(-0.002f, 0.002f), u01(0.0f, 1.0f);
  const int n_edges = 21, n_blades = 2;
  const float dpsi = 5.0f * 3.14159265f / 180.0f, descent_per_rad = 0.15f / 6.2831853f;
  const std::size_t per_step = static_cast<std::size_t>(n_edges * n_blades);
  const std::size_t steps = (n + per_step - 1) / per_step;
  ParticleSet p(n);
  for (std::size_t s = 0; s < steps && p.size() < n; ++s) {
    const float age = dpsi * static_cast<float>(steps - 1 - s);  // azimuth travelled since shedding
    const float contraction = 1.0f - 0.15f * (1.0f - std::exp(-age / 3.0f));
    for (int b = 0; b < n_blades && p.size() < n; ++b) {
      const float a = dpsi * static_cast<float>(s) + 3.14159265f * static_cast<float>(b);
      for (int e = 0; e < n_edges && p.size() < n; ++e) {
        const float r = (0.2f + 0.8f * static_cast<float>(e) / (n_edges - 1)) * contraction;
        const float g = e == n_edges - 1 ? 0.02f : (e == 0 ? -0.02f : 0.001f);
        const float tx = -std::sin(a), ty = std::cos(a), tz = -descent_per_rad / std::max(r, 0.05f);
        p.push(r * std::cos(a) + jitter(rng), r * std::sin(a) + jitter(rng), -descent_per_rad * age + jitter(rng),
               g * tx, g * ty, g * tz, 0.03f + 0.05f * u01(rng));
      }
    }
  }
  return p;
}

const ParticleSet& wake(std::size_t n) {
  static std::map<std::size_t, ParticleSet> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, helical_wake(n)).first;
  return it->second;
}

struct Span3 {
  std::span<const float> x, y, z;
};
Span3 targets_of(const ParticleSet& p) { return {p.x, p.y, p.z}; }

// ---- the hand-written reference loop -------------------------------------

__attribute__((target("avx2"))) void hand_avx2_range(const SourceBlocks& s, const float* tx, const float* ty,
                                                     const float* tz, std::size_t begin, std::size_t end,
                                                     Velocity3f* out) {
  const std::size_t nb = s.n_blocks();
  const __m256 one = _mm256_set1_ps(1.0f), two5 = _mm256_set1_ps(2.5f);
  for (std::size_t i = begin; i < end; ++i) {
    const __m256 X = _mm256_set1_ps(tx[i]), Y = _mm256_set1_ps(ty[i]), Z = _mm256_set1_ps(tz[i]);
    __m256 su = _mm256_setzero_ps(), sv = su, sw = su;
    for (std::size_t b = 0; b < nb; ++b) {
      const std::size_t o = 8 * b;
      const __m256 dx = _mm256_sub_ps(X, _mm256_load_ps(s.x.data() + o));
      const __m256 dy = _mm256_sub_ps(Y, _mm256_load_ps(s.y.data() + o));
      const __m256 dz = _mm256_sub_ps(Z, _mm256_load_ps(s.z.data() + o));
      const __m256 ax = _mm256_load_ps(s.ax.data() + o), ay = _mm256_load_ps(s.ay.data() + o),
                   az = _mm256_load_ps(s.az.data() + o), sg = _mm256_load_ps(s.sg.data() + o);
      const __m256 ss = _mm256_mul_ps(sg, sg);
      const __m256 d2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
      const __m256 r2 = _mm256_div_ps(d2, ss);
      const __m256 p = _mm256_add_ps(r2, one);
      const __m256 den = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(sg, ss), _mm256_mul_ps(p, p)), _mm256_sqrt_ps(p));
      const __m256 k = _mm256_div_ps(_mm256_add_ps(r2, two5), den);
      su = _mm256_add_ps(su, _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(ay, dz), _mm256_mul_ps(az, dy)), k));
      sv = _mm256_add_ps(sv, _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(az, dx), _mm256_mul_ps(ax, dz)), k));
      sw = _mm256_add_ps(sw, _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(ax, dy), _mm256_mul_ps(ay, dx)), k));
    }
    alignas(32) float u[8], v[8], w[8];
    _mm256_store_ps(u, su);
    _mm256_store_ps(v, sv);
    _mm256_store_ps(w, sw);
    Velocity3f r{};
    for (int j = 0; j < 8; ++j) {
      r.u += u[j] * kInvFourPi;
      r.v += v[j] * kInvFourPi;
      r.w += w[j] * kInvFourPi;
    }
    out[i] = r;
  }
}

// The same loop on 16 lanes (AVX-512), to see whether wider vectors would pay.
__attribute__((target("avx512f"))) void hand_avx512_range(const SourceBlocks& s, const float* tx, const float* ty,
                                                         const float* tz, std::size_t begin, std::size_t end,
                                                         Velocity3f* out) {
  const std::size_t nb16 = s.n_blocks() / 2;  // sizes used here are multiples of 16
  const __m512 one = _mm512_set1_ps(1.0f), two5 = _mm512_set1_ps(2.5f);
  for (std::size_t i = begin; i < end; ++i) {
    const __m512 X = _mm512_set1_ps(tx[i]), Y = _mm512_set1_ps(ty[i]), Z = _mm512_set1_ps(tz[i]);
    __m512 su = _mm512_setzero_ps(), sv = su, sw = su;
    for (std::size_t b = 0; b < nb16; ++b) {
      const std::size_t o = 16 * b;
      const __m512 dx = _mm512_sub_ps(X, _mm512_load_ps(s.x.data() + o));
      const __m512 dy = _mm512_sub_ps(Y, _mm512_load_ps(s.y.data() + o));
      const __m512 dz = _mm512_sub_ps(Z, _mm512_load_ps(s.z.data() + o));
      const __m512 ax = _mm512_load_ps(s.ax.data() + o), ay = _mm512_load_ps(s.ay.data() + o),
                   az = _mm512_load_ps(s.az.data() + o), sg = _mm512_load_ps(s.sg.data() + o);
      const __m512 ss = _mm512_mul_ps(sg, sg);
      const __m512 d2 = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(dx, dx), _mm512_mul_ps(dy, dy)), _mm512_mul_ps(dz, dz));
      const __m512 r2 = _mm512_div_ps(d2, ss);
      const __m512 p = _mm512_add_ps(r2, one);
      const __m512 den = _mm512_mul_ps(_mm512_mul_ps(_mm512_mul_ps(sg, ss), _mm512_mul_ps(p, p)), _mm512_maskz_sqrt_ps(0xFFFF, p));
      const __m512 k = _mm512_div_ps(_mm512_add_ps(r2, two5), den);
      su = _mm512_add_ps(su, _mm512_mul_ps(_mm512_sub_ps(_mm512_mul_ps(ay, dz), _mm512_mul_ps(az, dy)), k));
      sv = _mm512_add_ps(sv, _mm512_mul_ps(_mm512_sub_ps(_mm512_mul_ps(az, dx), _mm512_mul_ps(ax, dz)), k));
      sw = _mm512_add_ps(sw, _mm512_mul_ps(_mm512_sub_ps(_mm512_mul_ps(ax, dy), _mm512_mul_ps(ay, dx)), k));
    }
    alignas(64) float u[16], v[16], w[16];
    _mm512_store_ps(u, su);
    _mm512_store_ps(v, sv);
    _mm512_store_ps(w, sw);
    Velocity3f r{};
    for (int j = 0; j < 16; ++j) {
      r.u += u[j] * kInvFourPi;
      r.v += v[j] * kInvFourPi;
      r.w += w[j] * kInvFourPi;
    }
    out[i] = r;
  }
}

template <class Range>
std::vector<Velocity3f> hand_direct(const ParticleSet& p, Range range) {
  const SourceBlocks s = SourceBlocks::from_particles(p);
  std::vector<Velocity3f> out(p.size());
  par::for_blocks(p.size(), kDirectChunk, [&](std::size_t b, std::size_t e) {
    range(s, p.x.data(), p.y.data(), p.z.data(), b, e, out.data());
  });
  return out;
}

double process_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// interactions/s: per wall-clock second, all threads together.
// per_thread_cpu: per second of CPU time used by the process, that is per
// thread while it runs; unlike the wall-clock rate it stays meaningful on a
// machine shared with other work.
void set_rate(benchmark::State& st, double interactions_per_iter, double cpu_s) {
  const double total = interactions_per_iter * static_cast<double>(st.iterations());
  st.counters["interactions/s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  st.counters["per_thread_cpu"] = total / cpu_s;
  st.counters["threads"] = par::num_threads();
}

// Arguments: particle count, thread count.
void BM_DirectKernel(benchmark::State& st) {
  par::set_num_threads(static_cast<int>(st.range(1)));
  const ParticleSet& p = wake(static_cast<std::size_t>(st.range(0)));
  const Span3 t = targets_of(p);
  const double c0 = process_cpu_s();
  for (auto _ : st) benchmark::DoNotOptimize(induced_velocity_direct(p, t.x, t.y, t.z));
  set_rate(st, double(p.size()) * double(p.size()), process_cpu_s() - c0);
}

void BM_DirectKernelBaselineBuild(benchmark::State& st) {
  par::set_num_threads(static_cast<int>(st.range(1)));
  const ParticleSet& p = wake(static_cast<std::size_t>(st.range(0)));
  const Span3 t = targets_of(p);
  const double c0 = process_cpu_s();
  for (auto _ : st) benchmark::DoNotOptimize(induced_velocity_direct(p, t.x, t.y, t.z, KernelPath::baseline));
  set_rate(st, double(p.size()) * double(p.size()), process_cpu_s() - c0);
}

void BM_HandAvx2Loop(benchmark::State& st) {
  par::set_num_threads(static_cast<int>(st.range(1)));
  const ParticleSet& p = wake(static_cast<std::size_t>(st.range(0)));
  const double c0 = process_cpu_s();
  for (auto _ : st) benchmark::DoNotOptimize(hand_direct(p, hand_avx2_range));
  set_rate(st, double(p.size()) * double(p.size()), process_cpu_s() - c0);
}

void BM_HandAvx512Loop(benchmark::State& st) {
  if (!__builtin_cpu_supports("avx512f")) {
    st.SkipWithError("no AVX-512 on this processor");
    return;
  }
  par::set_num_threads(static_cast<int>(st.range(1)));
  const ParticleSet& p = wake(static_cast<std::size_t>(st.range(0)));
  const double c0 = process_cpu_s();
  for (auto _ : st) benchmark::DoNotOptimize(hand_direct(p, hand_avx512_range));
  set_rate(st, double(p.size()) * double(p.size()), process_cpu_s() - c0);
}

// Arguments: particle count, thread count. Theta = 0.5.
void BM_Tree(benchmark::State& st) {
  par::set_num_threads(static_cast<int>(st.range(1)));
  const ParticleSet& p = wake(static_cast<std::size_t>(st.range(0)));
  const Span3 t = targets_of(p);
  const double c0 = process_cpu_s();
  for (auto _ : st) benchmark::DoNotOptimize(induced_velocity_tree(p, t.x, t.y, t.z, 0.5f));
  const double tree_cpu_s = (process_cpu_s() - c0) / static_cast<double>(st.iterations());

  // Accuracy on every 25th particle against the direct sum, and the direct
  // time for the whole set (measured once, outside the timed loop).
  std::vector<float> sx, sy, sz;
  for (std::size_t i = 0; i < p.size(); i += 25) {
    sx.push_back(p.x[i]);
    sy.push_back(p.y[i]);
    sz.push_back(p.z[i]);
  }
  const auto vt = induced_velocity_tree(p, sx, sy, sz, 0.5f);
  const auto t0 = std::chrono::steady_clock::now();
  const double c1 = process_cpu_s();
  const auto vd = induced_velocity_direct(p, sx, sy, sz);
  const double direct_sample_cpu_s = process_cpu_s() - c1;
  const double direct_sample_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::vector<double> err;
  for (std::size_t i = 0; i < vt.size(); ++i) {
    const double du = vt[i].u - vd[i].u, dv = vt[i].v - vd[i].v, dw = vt[i].w - vd[i].w;
    const double m = std::sqrt(double(vd[i].u) * vd[i].u + double(vd[i].v) * vd[i].v + double(vd[i].w) * vd[i].w);
    err.push_back(std::sqrt(du * du + dv * dv + dw * dw) / m);
  }
  std::sort(err.begin(), err.end());
  st.counters["err_median"] = err[err.size() / 2];
  st.counters["err_max"] = err.back();
  const double scale = double(p.size()) / double(sx.size());
  st.counters["direct_s_est"] = direct_sample_s * scale;
  st.counters["tree_cpu_s"] = tree_cpu_s;
  st.counters["direct_cpu_s_est"] = direct_sample_cpu_s * scale;
  st.counters["speedup_cpu"] = direct_sample_cpu_s * scale / tree_cpu_s;
  st.counters["threads"] = par::num_threads();
}

void BM_AdvectStepDirect4800(benchmark::State& st) {
  par::set_num_threads(static_cast<int>(st.range(0)));
  ParticleSet p = wake(4800);
  for (auto _ : st) advect_wake(p, 0.0f, 0.0f, -1.0f, 1e-3f, VelocityEvaluator::direct());
  st.counters["threads"] = par::num_threads();
}

}  // namespace

BENCHMARK(BM_DirectKernel)->Args({4800, 1})->Args({20000, 1})->Args({4800, 2})->Args({20000, 2})
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectKernelBaselineBuild)->Args({4800, 1})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandAvx2Loop)->Args({4800, 1})->Args({20000, 1})->Args({4800, 2})->Args({20000, 2})
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandAvx512Loop)->Args({4800, 1})->Args({20000, 1})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree)->Args({20000, 1})->Args({50000, 1})->Args({100000, 1})->Args({50000, 2})
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdvectStepDirect4800)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
