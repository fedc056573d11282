// A marched free-wake rotor state saved to disk, so that every variant of a
// benchmark evaluates the very same wake.
//
// File layout (native endianness): u64 particle count n, then the seven
// float arrays x, y, z, ax, ay, az, sg of n entries; u64 blade count B, u64
// element count e, then B*e doubles of circulation; one double azimuth.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "aelith/vpm/rotor.hpp"

namespace aelith::bench {

inline bool save_state(const std::string& path, const vpm::VpmRotorState& s) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const vpm::ParticleSet empty;
  const vpm::ParticleSet& p = s.wake ? *s.wake : empty;
  const std::uint64_t n = p.size();
  bool ok = std::fwrite(&n, sizeof n, 1, f) == 1;
  for (const vpm::FloatArray* a : {&p.x, &p.y, &p.z, &p.ax, &p.ay, &p.az, &p.sg})
    ok = ok && std::fwrite(a->data(), sizeof(float), n, f) == n;
  const std::uint64_t B = s.gamma_prev ? s.gamma_prev->size() : 0;
  const std::uint64_t e = B ? (*s.gamma_prev)[0].size() : 0;
  ok = ok && std::fwrite(&B, sizeof B, 1, f) == 1 && std::fwrite(&e, sizeof e, 1, f) == 1;
  for (std::uint64_t b = 0; b < B; ++b) ok = ok && std::fwrite((*s.gamma_prev)[b].data(), sizeof(double), e, f) == e;
  ok = ok && std::fwrite(&s.psi, sizeof s.psi, 1, f) == 1;
  return std::fclose(f) == 0 && ok;
}

inline std::optional<vpm::VpmRotorState> load_state(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  vpm::VpmRotorState s;
  std::uint64_t n = 0, B = 0, e = 0;
  bool ok = std::fread(&n, sizeof n, 1, f) == 1 && n < (1ull << 32);
  vpm::ParticleSet p;
  for (vpm::FloatArray* a : {&p.x, &p.y, &p.z, &p.ax, &p.ay, &p.az, &p.sg}) {
    if (!ok) break;
    a->resize(n);
    ok = std::fread(a->data(), sizeof(float), n, f) == n;
  }
  ok = ok && std::fread(&B, sizeof B, 1, f) == 1 && std::fread(&e, sizeof e, 1, f) == 1 && B < 64 && e < 100000;
  if (ok && B > 0) {
    s.gamma_prev.emplace(B, std::vector<double>(e));
    for (std::uint64_t b = 0; b < B && ok; ++b) ok = std::fread((*s.gamma_prev)[b].data(), sizeof(double), e, f) == e;
  }
  ok = ok && std::fread(&s.psi, sizeof s.psi, 1, f) == 1;
  std::fclose(f);
  if (!ok) return std::nullopt;
  s.wake = std::move(p);
  return s;
}

}  // namespace aelith::bench
