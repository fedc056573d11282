// Shared helpers for the particle wake tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "aelith/parallel.hpp"
#include "aelith/vpm/particles.hpp"

namespace aelith::vpm::testing {

// n particles in a cube; strengths of random direction, or (coherent) mostly
// along z as in a wake sheet.
inline ParticleSet random_particles(std::size_t n, std::uint32_t seed, float extent = 1.0f, bool coherent = false) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-extent, extent), str(-0.1f, 0.1f), core(0.05f, 0.2f);
  ParticleSet p(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float x = pos(rng), y = pos(rng), z = pos(rng);
    const float ax = str(rng), ay = str(rng), az = coherent ? 0.2f + str(rng) : str(rng);
    p.push(x, y, z, ax, ay, az, core(rng));
  }
  return p;
}

struct Points {
  std::vector<float> x, y, z;
  std::span<const float> sx() const { return x; }
  std::span<const float> sy() const { return y; }
  std::span<const float> sz() const { return z; }
};

inline Points random_points(std::size_t m, std::uint32_t seed, float extent = 1.2f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-extent, extent);
  Points t;
  for (std::size_t i = 0; i < m; ++i) {
    t.x.push_back(pos(rng));
    t.y.push_back(pos(rng));
    t.z.push_back(pos(rng));
  }
  return t;
}

inline Points positions_of(const ParticleSet& p) {
  return {std::vector<float>(p.x.begin(), p.x.end()), std::vector<float>(p.y.begin(), p.y.end()),
          std::vector<float>(p.z.begin(), p.z.end())};
}

inline std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// The same kernel written lane by lane in scalar code: the result the vector
// code must reproduce bit for bit.
struct LaneSums {
  float u[8] = {}, v[8] = {}, w[8] = {};

  void add(std::size_t lane, float tx, float ty, float tz, float px, float py, float pz, float ax, float ay, float az,
           float sg) {
    const float dx = tx - px, dy = ty - py, dz = tz - pz;
    const float ss = sg * sg;
    const float r2 = (dx * dx + dy * dy + dz * dz) / ss;
    const float r2p1 = r2 + 1.0f;
    const float k = (r2 + 2.5f) / (sg * ss * (r2p1 * r2p1) * std::sqrt(r2p1));
    u[lane] += (ay * dz - az * dy) * k;
    v[lane] += (az * dx - ax * dz) * k;
    w[lane] += (ax * dy - ay * dx) * k;
  }
  static float finish(const float* s) {
    float t[8];
    for (int j = 0; j < 8; ++j) t[j] = s[j] * 0.07957747f;
    return ((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]));
  }
  Velocity3f result() const { return {finish(u), finish(v), finish(w)}; }
};

// Direct sum in the lane order of the vector kernel (fillers contribute 0
// exactly, so they are skipped).
inline Velocity3f scalar_direct(const ParticleSet& p, float tx, float ty, float tz) {
  LaneSums s;
  for (std::size_t i = 0; i < p.size(); ++i) {
    s.add(i % 8, tx, ty, tz, p.x[i], p.y[i], p.z[i], p.ax[i], p.ay[i], p.az[i], p.sg[i]);
  }
  return s.result();
}

// Double-precision value of the regularised kernel for accuracy checks.
inline void exact_direct(const ParticleSet& p, double tx, double ty, double tz, double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double dx = tx - p.x[i], dy = ty - p.y[i], dz = tz - p.z[i];
    const double s = p.sg[i];
    const double r2 = (dx * dx + dy * dy + dz * dz) / (s * s);
    const double k = (r2 + 2.5) / (s * s * s * (r2 + 1) * (r2 + 1) * std::sqrt(r2 + 1));
    out[0] += (p.ay[i] * dz - p.az[i] * dy) * k;
    out[1] += (p.az[i] * dx - p.ax[i] * dz) * k;
    out[2] += (p.ax[i] * dy - p.ay[i] * dx) * k;
  }
  for (int c = 0; c < 3; ++c) out[c] /= 4.0 * 3.14159265358979323846;
}

// Sets the pool size for a scope and restores the default afterwards.
struct ThreadCount {
  explicit ThreadCount(int n) { aelith::parallel::set_num_threads(n); }
  ~ThreadCount() { aelith::parallel::set_num_threads(0); }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;
};

}  // namespace aelith::vpm::testing
