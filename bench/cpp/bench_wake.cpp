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

// A rotor-like wake: particles along the helical tip and root vortices and
// the sheet between them of a two-bladed rotor of radius 1 m, over several
// revolutions, with strengths along the local vortex lines.
ParticleSet helical_wake(std::size_t n) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> u01(0.0f, 1.0f);
  ParticleSet p(n);
  const float revs = 6.0f, pitch = 0.15f;  // descent per revolution [m]
  for (std::size_t i = 0; i < n; ++i) {
    const int blade = static_cast<int>(i % 2);
    const float psi = revs * 6.2831853f * u01(rng);
    const float kind = u01(rng);
    const float r = kind < 0.4f ? 1.0f : (kind < 0.55f ? 0.2f : 0.2f + 0.8f * u01(rng));
    const float a = psi + 3.14159265f * blade;
    const float contraction = 1.0f - 0.15f * (1.0f - std::exp(-psi / 3.0f));
    const float rr = r * contraction;
    const float x = rr * std::cos(a), y = rr * std::sin(a), z = -pitch * psi / 6.2831853f;
    // Tip vortex strength along the helix, root vortex opposite, sheet weaker.
    const float g = kind < 0.4f ? 0.02f : (kind < 0.55f ? -0.02f : 0.004f);
    const float tx = -std::sin(a), ty = std::cos(a), tz = -pitch / (6.2831853f * std::max(rr, 0.05f));
    p.push(x, y, z, g * tx, g * ty, g * tz, 0.03f + 0.05f * u01(rng));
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

void set_rate(benchmark::State& st, double interactions_per_iter) {
  st.counters["interactions/s"] =
      benchmark::Counter(interactions_per_iter * static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["threads"] = par::num_threads();
}

// Arguments: particle count, thread count.
void BM_DirectKernel(benchmark::State& st) {
  par::set_num_threads(static_cast<int>(st.range(1)));
  const ParticleSet& p = wake(static_cast<std::size_t>(st.range(0)));
  const Span3 t = targets_of(p);
  for (auto _ : st) benchmark::DoNotOptimize(induced_velocity_direct(p, t.x, t.y, t.z));
  set_rate(st, double(p.size()) * double(p.size()));
}

void BM_DirectKernelBaselineBuild(benchmark::State& st) {
  par::set_num_threads(static_cast<int>(st.range(1)));
  const ParticleSet& p = wake(static_cast<std::size_t>(st.range(0)));
  const Span3 t = targets_of(p);
  for (auto _ : st) benchmark::DoNotOptimize(induced_velocity_direct(p, t.x, t.y, t.z, KernelPath::baseline));
  set_rate(st, double(p.size()) * double(p.size()));
}

void BM_HandAvx2Loop(benchmark::State& st) {
  par::set_num_threads(static_cast<int>(st.range(1)));
  const ParticleSet& p = wake(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(hand_direct(p, hand_avx2_range));
  set_rate(st, double(p.size()) * double(p.size()));
}

void BM_HandAvx512Loop(benchmark::State& st) {
  if (!__builtin_cpu_supports("avx512f")) {
    st.SkipWithError("no AVX-512 on this processor");
    return;
  }
  par::set_num_threads(static_cast<int>(st.range(1)));
  const ParticleSet& p = wake(static_cast<std::size_t>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(hand_direct(p, hand_avx512_range));
  set_rate(st, double(p.size()) * double(p.size()));
}

// Arguments: particle count, thread count. Theta = 0.5.
void BM_Tree(benchmark::State& st) {
  par::set_num_threads(static_cast<int>(st.range(1)));
  const ParticleSet& p = wake(static_cast<std::size_t>(st.range(0)));
  const Span3 t = targets_of(p);
  for (auto _ : st) benchmark::DoNotOptimize(induced_velocity_tree(p, t.x, t.y, t.z, 0.5f));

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
  const auto vd = induced_velocity_direct(p, sx, sy, sz);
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
  st.counters["direct_s_est"] = direct_sample_s * double(p.size()) / double(sx.size());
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
