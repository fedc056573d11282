// Elementary functions on double lanes for the core's lane-parallel solvers:
// atan, atan2, exp, acos, and sine and cosine, written with the lane operators
// only.
//
// Every step is an IEEE operation (add, multiply, divide, square root,
// compare, integer bit manipulation) in a fixed order and the core never
// contracts a multiply and an add, so a function gives the same bits for the
// same argument in every build and in every dispatched clone; no library is
// called. The results are within a few units in the last place of the exact
// values (truncated series whose dropped terms are below 2^-55 relative),
// which the tests check against the C library.
//
// The functions are templates over the lane type (v4d with its v4i masks; a
// wider generic vector would be split into scalar compares by GCC) and always
// inlined into the kernel that uses them.
#pragma once

#include <cstdint>

#include "simd.hpp"

namespace aelith::simd {

template <class V>
struct LaneMask;
template <>
struct LaneMask<v4d> {
  using type = v4i;
};
template <class V>
using mask_t = typename LaneMask<V>::type;

template <class V>
AELITH_LANE_INLINE V vsplat(double v) {
  return V{} + v;
}
// m ? a : b per lane (m all ones or all zeros).
template <class V>
AELITH_LANE_INLINE V vselect(mask_t<V> m, V a, V b) {
  return (V)((m & (mask_t<V>)a) | (~m & (mask_t<V>)b));
}
template <class V>
AELITH_LANE_INLINE V vfabs(V a) {
  return (V)((mask_t<V>)a & (mask_t<V>{} + INT64_MAX));
}

// atan(a) for 0 <= a <= 1, reduced with atan(a) = atan(c) + atan((a - c)/(1 + a c))
// around c = 0, tan(pi/8) (rounded, with atan(c) to double-double precision)
// or 1 to |u| <= tan(pi/16), where the Taylor series of atan to the u^23 term
// leaves out less than 2^-60 of u. The series runs in Estrin's order (a short
// chain of dependent operations).
template <class V>
AELITH_LANE_INLINE V vatan_unit(V a) {
  using M = mask_t<V>;
  constexpr double pio4_hi = 0x1.921fb54442d18p-1, pio4_lo = 0x1.1a62633145c07p-55;
  constexpr double c1 = 0x1.a827999fcef32p-2;  // tan(pi/8) rounded
  constexpr double atan_c1_hi = 0x1.921fb54442d18p-2, atan_c1_lo = 0x1.c398861b78b55p-59;
  const M near_one = a > 0x1.561b82ab7f990p-1;               // tan(3 pi/16)
  const M middle = ~near_one & (a > 0x1.975f5e0553158p-3);  // tan(pi/16)
  const V c = vselect<V>(near_one, vsplat<V>(1.0), vselect<V>(middle, vsplat<V>(c1), V{}));
  const V base_hi = vselect<V>(near_one, vsplat<V>(pio4_hi), vselect<V>(middle, vsplat<V>(atan_c1_hi), V{}));
  const V base_lo = vselect<V>(near_one, vsplat<V>(pio4_lo), vselect<V>(middle, vsplat<V>(atan_c1_lo), V{}));
  const V u = (a - c) / (1.0 + a * c);
  const V z = u * u, z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
  // (-1)^k / (2k + 1), k = 1 to 11, in pairs.
  const V e0 = -1.0 / 3.0 + z * (1.0 / 5.0), e1 = -1.0 / 7.0 + z * (1.0 / 9.0);
  const V e2 = -1.0 / 11.0 + z * (1.0 / 13.0), e3 = -1.0 / 15.0 + z * (1.0 / 17.0);
  const V e4 = -1.0 / 19.0 + z * (1.0 / 21.0), e5 = vsplat<V>(-1.0 / 23.0);
  const V f0 = e0 + z2 * e1, f1 = e2 + z2 * e3, f2 = e4 + z2 * e5;
  const V p = (f0 + z4 * f1) + z8 * f2;
  return ((u * (z * p) + base_lo) + u) + base_hi;
}

// atan2(y, x) for x > 0 (a result in (-pi/2, pi/2)): atan of min(|y|, x) / max(|y|, x),
// and pi/2 minus it where |y| > x, with the sign of y.
template <class V>
AELITH_LANE_INLINE V vatan2_right(V y, V x) {
  using M = mask_t<V>;
  constexpr double pio2_hi = 0x1.921fb54442d18p+0, pio2_lo = 0x1.1a62633145c07p-54;
  const M sign = (M)y & (M{} + INT64_MIN);
  const V ay = vfabs(y);
  const M steep = ay > x;
  V r = vatan_unit(vselect<V>(steep, x, ay) / vselect<V>(steep, ay, x));
  r = vselect<V>(steep, (pio2_hi - r) + pio2_lo, r);
  return (V)((M)r | sign);
}

// exp(x) for -708 <= x <= 709 (NaN stays NaN; no other argument is handled).
//
// x = k ln 2 + r with k = round(x / ln 2) and |r| <= ln(2)/2 (ln 2 split so
// that k ln2_hi is exact), the Taylor series of exp(r) to r^13/13! (the next
// term is below 2^-57) in Estrin's order, times 2^k built from its bits.
template <class V>
AELITH_LANE_INLINE V vexp(V x) {
  using M = mask_t<V>;
  constexpr double log2e = 0x1.71547652b82fep+0;
  constexpr double ln2_hi = 0x1.62e42fee00000p-1, ln2_lo = 0x1.a39ef35793c76p-33;
  constexpr double shifter = 0x1.8p52;  // adding it rounds to an integer in the low bits
  const V shifted = x * log2e + shifter;
  const V k = shifted - shifter;
  const M ki = (M)shifted - (M)(V{} + shifter);
  const V r = (x - k * ln2_hi) - k * ln2_lo;
  const V r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  // 1/(j + 2)!, j = 0 to 11, in pairs.
  const V e0 = 0.5 + r * (1.0 / 6.0), e1 = 1.0 / 24.0 + r * (1.0 / 120.0);
  const V e2 = 1.0 / 720.0 + r * (1.0 / 5040.0), e3 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
  const V e4 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0), e5 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
  const V f0 = e0 + r2 * e1, f1 = e2 + r2 * e3, f2 = e4 + r2 * e5;
  const V q = (f0 + r4 * f1) + r8 * f2;
  const V e = 1.0 + (r + r2 * q);
  // 2^k from its bits (-1021 <= k <= 1023 over the range).
  return e * (V)((ki + 1023) << 52);
}

// acos(a) for 0 <= a <= 1, as 2 atan(sqrt((1 - a)/(1 + a))).
template <class V>
AELITH_LANE_INLINE V vacos_unit(V a) {
  return 2.0 * vatan_unit(vsqrt((1.0 - a) / (1.0 + a)));
}

// sin(x) and cos(x) for |x| <= pi/2 (an inflow angle). Above pi/4 the pair
// comes from y = pi/2 - |x| (exact but for the low part of pi/2: |x| is within
// a factor of two of pi/2), where sin and cos trade places; on |y| <= pi/4 the
// Taylor series of sin to the y^17 term and of cos to the y^18 term leave out
// less than 2^-60, in Estrin's order.
template <class V>
AELITH_LANE_INLINE void vsincos_half(V x, V& s, V& c) {
  using M = mask_t<V>;
  constexpr double pio2_hi = 0x1.921fb54442d18p+0, pio2_lo = 0x1.1a62633145c07p-54;
  const M sign = (M)x & (M{} + INT64_MIN);
  const V ax = vfabs(x);
  const M far = ax > 0x1.921fb54442d18p-1;  // pi/4
  const V y = vselect<V>(far, (pio2_hi - ax) + pio2_lo, ax);
  const V z = y * y, z2 = z * z, z4 = z2 * z2;
  // sin y = y + y z P(z), P's coefficients (-1)^(k+1) / (2k + 1)!, k = 1 to 8, in pairs.
  const V p0 = -1.0 / 6.0 + z * (1.0 / 120.0), p1 = -1.0 / 5040.0 + z * (1.0 / 362880.0);
  const V p2 = -1.0 / 39916800.0 + z * (1.0 / 6227020800.0);
  const V p3 = -1.0 / 1307674368000.0 + z * (1.0 / 355687428096000.0);
  const V sin_y = y + (y * z) * ((p0 + z2 * p1) + z4 * (p2 + z2 * p3));
  // cos y = 1 + z Q(z), Q's coefficients (-1)^k / (2k)!, k = 1 to 9.
  const V q0 = -0.5 + z * (1.0 / 24.0), q1 = -1.0 / 720.0 + z * (1.0 / 40320.0);
  const V q2 = -1.0 / 3628800.0 + z * (1.0 / 479001600.0);
  const V q3 = -1.0 / 87178291200.0 + z * (1.0 / 20922789888000.0);
  const V q4 = vsplat<V>(-1.0 / 6402373705728000.0);
  const V cos_y = 1.0 + z * (((q0 + z2 * q1) + z4 * (q2 + z2 * q3)) + (z4 * z4) * q4);
  s = (V)((M)vselect<V>(far, cos_y, sin_y) | sign);
  c = vselect<V>(far, sin_y, cos_y);
}

}  // namespace aelith::simd
