// The regularised particle kernel on eight lanes, for the tree walks.
//
// Written over GCC vector extensions and always inlined, so that each
// compiled form of a caller (baseline x86-64 or x86-64-v3) gets its own
// vector code. Only IEEE-exact operations (+, -, *, /, sqrt) in the order of
// the direct kernel in velocity.cpp are used, so every form gives the same
// bits as that kernel. Files that include this header are compiled with
// -fno-math-errno so the per-lane square roots become one vector instruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aelith/vpm/particles.hpp"
#include "aelith/vpm/velocity.hpp"

#define AELITH_INLINE8 inline __attribute__((always_inline))

// Vectors are passed and returned by value only between always-inlined
// functions, so the baseline form's different vector ABI never shows; the
// warning about it is off for the (private) files that include this header.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace aelith::vpm::k8 {

typedef float v8f __attribute__((vector_size(32)));
typedef std::int32_t v8i __attribute__((vector_size(32)));
typedef std::uint32_t v8u __attribute__((vector_size(32)));

// Raw pointers to seven 128-byte-aligned arrays of whole 8-lane blocks.
struct Blocks {
  const float* x;
  const float* y;
  const float* z;
  const float* ax;
  const float* ay;
  const float* az;
  const float* sg;
};

inline Blocks blocks_of(const SourceBlocks& s) {
  return {s.x.data(), s.y.data(), s.z.data(), s.ax.data(), s.ay.data(), s.az.data(), s.sg.data()};
}

AELITH_INLINE8 v8f splat(float a) { return v8f{} + a; }

AELITH_INLINE8 v8f load8(const float* base, std::size_t block) {
  v8f dst;
  const float* p = static_cast<const float*>(__builtin_assume_aligned(base + block * kLanes, 32));
  __builtin_memcpy(&dst, p, sizeof(v8f));
  return dst;
}

AELITH_INLINE8 v8f sqrt8(const v8f& a) {
  v8f r;
  for (std::size_t j = 0; j < kLanes; ++j) r[j] = __builtin_sqrtf(a[j]);
  return r;
}

// Eight sources (one per lane) at one target (broadcast in txv, tyv, tzv):
// their contributions added to the lane sums.
AELITH_INLINE8 void add_sources(const v8f& txv, const v8f& tyv, const v8f& tzv, const v8f& px, const v8f& py,
                                const v8f& pz, const v8f& ax, const v8f& ay, const v8f& az, const v8f& sg, v8f& su,
                                v8f& sv, v8f& sw) {
  const v8f dx = txv - px;
  const v8f dy = tyv - py;
  const v8f dz = tzv - pz;
  const v8f ss = sg * sg;
  const v8f r2 = (dx * dx + dy * dy + dz * dz) / ss;
  const v8f r2p1 = r2 + 1.0f;
  const v8f root = sqrt8(r2p1);
  const v8f k = (r2 + 2.5f) / (sg * ss * (r2p1 * r2p1) * root);
  su += (ay * dz - az * dy) * k;
  sv += (az * dx - ax * dz) * k;
  sw += (ax * dy - ay * dx) * k;
}

// Blocks [b0, b1) of s into the lane sums of the target (tx, ty, tz).
AELITH_INLINE8 void accumulate(const Blocks& s, std::size_t b0, std::size_t b1, float tx, float ty, float tz, v8f& su,
                               v8f& sv, v8f& sw) {
  const v8f txv = splat(tx), tyv = splat(ty), tzv = splat(tz);
  for (std::size_t b = b0; b < b1; ++b) {
    add_sources(txv, tyv, tzv, load8(s.x, b), load8(s.y, b), load8(s.z, b), load8(s.ax, b), load8(s.ay, b),
                load8(s.az, b), load8(s.sg, b), su, sv, sw);
  }
}

// 1/(4 pi) on every lane, then the eight lanes added pairwise.
AELITH_INLINE8 float finish_lanes(const v8f& s) {
  const v8f t = s * kInvFourPi;
  return ((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7]));
}

AELITH_INLINE8 Velocity3f finish(const v8f& su, const v8f& sv, const v8f& sw) {
  return {finish_lanes(su), finish_lanes(sv), finish_lanes(sw)};
}

AELITH_INLINE8 bool lane_any(const v8i& m) {
  std::int32_t r = 0;
  for (std::size_t j = 0; j < kLanes; ++j) r |= m[j];
  return r != 0;
}

AELITH_INLINE8 std::uint32_t lane_min(const v8u& v) {
  std::uint32_t m = v[0];
  for (std::size_t j = 1; j < kLanes; ++j) m = v[j] < m ? v[j] : m;
  return m;
}

typedef float v4f __attribute__((vector_size(16)));

AELITH_INLINE8 v4f load4(const float* p) {
  v4f dst;
  __builtin_memcpy(&dst, __builtin_assume_aligned(p, 16), sizeof(v4f));
  return dst;
}

// Two 16-byte halves (rows k and k + 4 of a block of eight records) as one
// vector: one load and one insert, no lane-crossing permute.
AELITH_INLINE8 v8f halves(const float* lo, const float* hi) {
  return __builtin_shufflevector(load4(lo), load4(hi), 0, 1, 2, 3, 4, 5, 6, 7);
}

// A 4 x 4 transpose within each 128-bit half: c[j] lane 4h + k is x[k]
// lane 4h + j (h = 0, 1).
AELITH_INLINE8 void transpose_halves(const v8f (&x)[4], v8f (&c)[4]) {
  const v8f t0 = __builtin_shufflevector(x[0], x[1], 0, 8, 1, 9, 4, 12, 5, 13);
  const v8f t1 = __builtin_shufflevector(x[2], x[3], 0, 8, 1, 9, 4, 12, 5, 13);
  const v8f t2 = __builtin_shufflevector(x[0], x[1], 2, 10, 3, 11, 6, 14, 7, 15);
  const v8f t3 = __builtin_shufflevector(x[2], x[3], 2, 10, 3, 11, 6, 14, 7, 15);
  c[0] = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
  c[1] = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
  c[2] = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  c[3] = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Eight 32-byte records of eight floats (rec[k] the address of record k,
// 32-byte aligned) turned into columns: c[f] lane k is field f of record k,
// for f = 0..6. Each 128-bit half is transposed on its own (records 0-3 in
// the low half, 4-7 in the high half), so every shuffle stays in its lane.
AELITH_INLINE8 void gather_columns8x7(const float* const (&rec)[8], v8f (&c)[7]) {
  v8f a[4], b[4];
  for (std::size_t k = 0; k < 4; ++k) {
    a[k] = halves(rec[k], rec[k + 4]);
    b[k] = halves(rec[k] + 4, rec[k + 4] + 4);
  }
  v8f lo[4], hi[4];
  transpose_halves(a, lo);
  transpose_halves(b, hi);
  for (std::size_t f = 0; f < 4; ++f) c[f] = lo[f];
  for (std::size_t f = 0; f < 3; ++f) c[4 + f] = hi[f];
}


}  // namespace aelith::vpm::k8
