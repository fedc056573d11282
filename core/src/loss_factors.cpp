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
// give the saturated factor without the functions.
AELITH_LANE_INLINE v4d prandtl_lanes(v4i on, v4d e) {
  const v4i live = on & (e >= PRANDTL_EXPONENT_FLOOR);
  if (!any(live)) return select(on, splat(PRANDTL_FACTOR_SATURATED), splat(1.0));  // most root factors
  const v4d e_safe = select(live, e, splat(0.0));  // never -inf or NaN into vexp
  const v4d f = 0.6366197723675814 * vacos_unit(vmin(vexp(e_safe), splat(1.0)));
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
  // factor is 1), then the lanes over the stations, which repeat the elements;
  // the last values (fewer than four) one at a time.
  constexpr double kOff = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> tip(n_x), root(n_x);
  for (std::size_t j = 0; j < n_x; ++j) {
    tip[j] = x[j] >= 1.0 ? kOff : -(B / 2.0) * (1.0 - x[j]) / x[j];
    root[j] = x0 <= 0.0 || x[j] <= x0 ? kOff : -(B / 2.0) * (x[j] - x0) / x0;
  }
  constexpr std::size_t kBlock = 256;
  alignas(32) double block_tip[kBlock], block_root[kBlock];
  const std::size_t whole = F.size() / 4 * 4;
  std::size_t k = 0;
  while (k < whole) {
    const std::size_t len = std::min(kBlock, whole - k);
    for (std::size_t i = 0, j = k % n_x; i < len; ++i) {
      block_tip[i] = tip[j];
      block_root[i] = root[j];
      j = j + 1 == n_x ? 0 : j + 1;
    }
    loss_factor_blocks(block_tip, block_root, F.data() + k, len);
    k += len;
  }
  for (; k < F.size(); ++k) {
    if (!std::isnan(F[k])) F[k] = loss_factor(B, x[k % n_x], x0, F[k], true) / 4.0;
  }
}

}  // namespace aelith
