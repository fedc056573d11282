// The Prandtl tip x root loss factor of many elements at once, four lanes side
// by side with the lane exponential and arc cosine: the element recorders
// report it for every station of an evaluation, where calling exp and acos per
// element would cost more than the evaluation's own loss factors.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "aelith/bem_common.hpp"
#include "simd.hpp"
#include "vector_math.hpp"

namespace aelith {
namespace {

using namespace simd;

// (2/pi) acos(min(exp(e), 1)) where `on`, else 1; exponents below the floor
// give the saturated factor without the functions. Most exponents are well below
// zero (inboard for the tip factor, outboard for the root factor): a block whose
// t = exp(e) are all below 0.1 takes acos t = pi/2 - asin t from the series of
// asin to its t^15 term (the next term is below 1e-17 of pi/2) and skips the
// arc cosine.
AELITH_LANE_INLINE v4d prandtl_lanes(v4i on, v4d e) {
  const v4i live = on & (e >= PRANDTL_EXPONENT_FLOOR);
  if (!any(live)) return select(on, splat(PRANDTL_FACTOR_SATURATED), splat(1.0));
  const v4d e_safe = select(live, e, splat(0.0));  // never -inf or NaN into vexp
  const v4d t = vmin(vexp(e_safe), splat(1.0));
  constexpr double pio2_hi = 0x1.921fb54442d18p0, pio2_lo = 0x1.1a62633145c07p-54;
  v4d acos_t;
  if (any(live & (t >= 0.1))) {
    acos_t = vacos_unit(t);
  } else {
    // asin t = t (1 + t^2/6 + 3 t^4/40 + 5 t^6/112 + 35 t^8/1152 + 63 t^10/2816
    //            + 231 t^12/13312 + 143 t^14/10240)
    const v4d u = t * t;
    const v4d q = 1.0 / 6.0 + u * (3.0 / 40.0 + u * (5.0 / 112.0 + u * (35.0 / 1152.0 + u * (63.0 / 2816.0 +
                  u * (231.0 / 13312.0 + u * (143.0 / 10240.0))))));
    acos_t = pio2_hi + (pio2_lo - (t + t * u * q));
  }
  const v4d f = 0.6366197723675814 * acos_t;
  return select(on, select(live, f, splat(PRANDTL_FACTOR_SATURATED)), splat(1.0));
}

AELITH_CLONES
void loss_factor_blocks(const double* c_tip, const double* c_root, double* F, std::size_t n) {
  for (std::size_t m = 0; m + 4 <= n; m += 4) {
    const v4d ct = load4(c_tip + m), cr = load4(c_root + m), sin_phi = load4(F + m);
    const v4d s = vfabs(sin_phi);
    const v4i turning = s >= 1e-9;  // false for NaN
    const v4d inv_s = 1.0 / s;
    const v4d F_tip = prandtl_lanes(turning & (ct == ct), ct * inv_s);
    const v4d F_root = prandtl_lanes(turning & (cr == cr), cr * inv_s);
    const v4d f = vmax(F_tip * F_root, splat(1e-4));
    store4(F + m, select(sin_phi == sin_phi, f, sin_phi));
  }
}

}  // namespace

void loss_factors(double B, double x0, bool tip_loss, std::span<const double> x, std::span<double> F) {
  const std::size_t n_x = x.size();
  if (n_x == 0) return;
  if (!tip_loss) {
    for (double& f : F) f = std::isnan(f) ? f : 1.0;
    return;
  }
  // Each element's exponents times |sin phi| (as in loss_factor; NaN where the
  // factor is 1), padded to whole lanes; then each station's elements through the
  // lanes in a buffer of that length (the padding lanes NaN, their results unused).
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::size_t n_pad = (n_x + 3) / 4 * 4;
  std::vector<double> tip(n_pad, kNaN), root(n_pad, kNaN), station(n_pad, kNaN);
  for (std::size_t j = 0; j < n_x; ++j) {
    if (x[j] < 1.0) tip[j] = -(B / 2.0) * (1.0 - x[j]) / x[j];
    if (x0 > 0.0 && x[j] > x0) root[j] = -(B / 2.0) * (x[j] - x0) / x0;
  }
  std::size_t k = 0;
  for (; k + n_x <= F.size(); k += n_x) {
    std::copy_n(F.data() + k, n_x, station.data());
    loss_factor_blocks(tip.data(), root.data(), station.data(), n_pad);
    std::copy_n(station.data(), n_x, F.data() + k);
  }
  for (; k < F.size(); ++k) {  // a last partial station
    if (!std::isnan(F[k])) F[k] = loss_factor(B, x[k % n_x], x0, F[k], true) / 4.0;
  }
}

}  // namespace aelith
