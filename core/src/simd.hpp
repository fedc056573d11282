// The core's vector arithmetic, private to its sources: the lane types (GCC
// vector extensions, which GCC lowers to whatever the target offers), the
// always-inlined lane helpers, and the one run-time dispatch policy.
//
// A kernel marked AELITH_CLONES is compiled twice, for baseline x86-64 and
// for x86-64-v3 (AVX2), and the loader picks one. The build never contracts
// a multiply and an add (-ffp-contract=off) and the kernels use only
// IEEE-exact operations in a fixed order, so both clones give the same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// No dispatch where it cannot be used: a build forced to the baseline code
// (the reference for bit-for-bit comparisons), and the sanitizer builds, where
// the instrumented load-time resolver of the clones would run before the
// sanitizer's runtime is up.
#if defined(AELITH_BASELINE_ONLY) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define AELITH_CLONES
#else
#define AELITH_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

// Lane helpers are always inlined into the (cloned) kernel that calls them, so
// the vector calling convention they would have without AVX never applies
// (GCC warns about it at every use, hence the pragma for the including file).
#pragma GCC diagnostic ignored "-Wpsabi"
#define AELITH_LANE_INLINE inline __attribute__((always_inline))

namespace aelith::simd {

// Four double lanes and their 64-bit masks.
typedef double v4d __attribute__((vector_size(32)));
typedef std::int64_t v4i __attribute__((vector_size(32)));
// Eight float lanes and their 32-bit masks and counters.
typedef float v8f __attribute__((vector_size(32)));
typedef std::int32_t v8i __attribute__((vector_size(32)));
typedef std::uint32_t v8u __attribute__((vector_size(32)));

AELITH_LANE_INLINE v4d splat(double v) { return v4d{v, v, v, v}; }
AELITH_LANE_INLINE v4d load4(const double* p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
AELITH_LANE_INLINE v4i load4(const std::int64_t* p) {
  v4i v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
AELITH_LANE_INLINE void store4(double* p, v4d v) { std::memcpy(p, &v, sizeof v); }
AELITH_LANE_INLINE void store4(std::int64_t* p, v4i v) { std::memcpy(p, &v, sizeof v); }
// m ? a : b per lane (m all ones or all zeros).
AELITH_LANE_INLINE v4d select(v4i m, v4d a, v4d b) { return (v4d)((m & (v4i)a) | (~m & (v4i)b)); }
AELITH_LANE_INLINE v4d vabs(v4d a) { return (v4d)((v4i)a & ~(v4i){INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN}); }
// std::max(a, b) and std::min(a, b) per lane, NaN handling included.
AELITH_LANE_INLINE v4d vmax(v4d a, v4d b) { return select(a < b, b, a); }
AELITH_LANE_INLINE v4d vmin(v4d a, v4d b) { return select(b < a, b, a); }
AELITH_LANE_INLINE bool any(v4i m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }
AELITH_LANE_INLINE v4d vsqrt(v4d a) {
  v4d r;
  for (int i = 0; i < 4; ++i) r[i] = std::sqrt(a[i]);
  return r;
}

}  // namespace aelith::simd
