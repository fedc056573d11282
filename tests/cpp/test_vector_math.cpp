// The lane functions against the C library: atan, atan2 on the right half
// plane, exp over the range the solvers use and beyond, acos on [0, 1], each
// within a few units in the last place, and the signs and end points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vector_math.hpp"

using namespace aelith::simd;

namespace {

// Largest error of f (four lanes at a time, f(x, result)) against g over xs, in units of 2^-52 of |g|.
template <class F, class G>
double max_ulps(const std::vector<double>& xs, F f, G g) {
  double worst = 0.0;
  for (std::size_t i = 0; i + 4 <= xs.size(); i += 4) {
    double r[4];
    f(&xs[i], r);
    for (int k = 0; k < 4; ++k) {
      const double want = g(xs[i + k]);
      const double err = want == 0.0 ? std::fabs(r[k]) : std::fabs(r[k] - want) / (std::fabs(want) * 0x1p-52);
      worst = std::max(worst, err);
    }
  }
  return worst;
}

std::vector<double> grid(double lo, double hi, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(lo + (hi - lo) * (i + 0.37) / n);
  return v;
}

}  // namespace

TEST(VectorMath, ExpWithinFourUlps) {
  EXPECT_LE(max_ulps(grid(-40.0, 0.0, 40000), [](const double* x, double* r) { store4(r, vexp(load4(x))); }, [](double x) { return std::exp(x); }),
            4.0);
  EXPECT_LE(max_ulps(grid(-700.0, 700.0, 40000), [](const double* x, double* r) { store4(r, vexp(load4(x))); }, [](double x) { return std::exp(x); }),
            4.0);
  const v4d e = vexp(v4d{0.0, -0.0, -1e-300, 1.0});
  EXPECT_EQ(e[0], 1.0);
  EXPECT_EQ(e[1], 1.0);
  EXPECT_EQ(e[2], 1.0);
  EXPECT_NEAR(e[3], std::exp(1.0), 4e-16 * std::exp(1.0));
}

TEST(VectorMath, AtanAndAcosOnTheUnitIntervalWithinFourUlps) {
  EXPECT_LE(max_ulps(grid(0.0, 1.0, 40000), [](const double* x, double* r) { store4(r, vatan_unit(load4(x))); },
                     [](double x) { return std::atan(x); }),
            4.0);
  EXPECT_LE(max_ulps(grid(0.0, 1.0, 40000), [](const double* x, double* r) { store4(r, vacos_unit(load4(x))); },
                     [](double x) { return std::acos(x); }),
            4.0);
  // Close to 1, where acos is small and steep.
  EXPECT_LE(max_ulps(grid(1.0 - 1e-6, 1.0, 4000), [](const double* x, double* r) { store4(r, vacos_unit(load4(x))); },
                     [](double x) { return std::acos(x); }),
            4.0);
  const v4d ends = vacos_unit(v4d{1.0, 0.0, 0.5, 1.0});
  EXPECT_EQ(ends[0], 0.0);
  EXPECT_NEAR(ends[1], std::acos(0.0), 4e-16);
}

TEST(VectorMath, Atan2OnTheRightHalfPlaneWithinFourUlps) {
  // y over several decades and both signs against x from 1e-9 to 300.
  std::vector<double> ys;
  for (double m = 1e-12; m < 1e4; m *= 1.07) {
    ys.push_back(m);
    ys.push_back(-m);
  }
  for (const double x : {1e-9, 0.3, 1.0, 47.0, 300.0}) {
    const double w = max_ulps(ys, [x](const double* y, double* r) { store4(r, vatan2_right(load4(y), splat(x))); },
                              [x](double y) { return std::atan2(y, x); });
    EXPECT_LE(w, 4.0) << x;
  }
  const v4d z = vatan2_right(v4d{0.0, -0.0, 1.0, -1.0}, v4d{1.0, 1.0, 1.0, 1.0});
  EXPECT_EQ(z[0], 0.0);
  EXPECT_TRUE(std::signbit(z[1]));
  EXPECT_NEAR(z[2], std::atan(1.0), 2e-16);
  EXPECT_EQ(z[3], -z[2]);
}

// Sine and cosine of an inflow angle, |x| <= pi/2: within a few units in the
// last place of the C library (the cosine to pi/2 itself, where it is the low
// part of pi/2), odd and even, exact at 0.
TEST(VectorMath, SinCosOfAnInflowAngleWithinFourUlps) {
  auto sin_lanes = [](const double* x, double* r) {
    v4d s, c;
    vsincos_half(load4(x), s, c);
    store4(r, s);
  };
  auto cos_lanes = [](const double* x, double* r) {
    v4d s, c;
    vsincos_half(load4(x), s, c);
    store4(r, c);
  };
  const double half_pi = 1.5707963267948966;
  for (const auto& xs : {grid(-half_pi, half_pi, 40000), grid(-1e-3, 1e-3, 4000), grid(0.78, 0.79, 4000),
                         grid(half_pi - 1e-4, half_pi, 4000), grid(-half_pi, -half_pi + 1e-9, 400)}) {
    EXPECT_LE(max_ulps(xs, sin_lanes, [](double x) { return std::sin(x); }), 4.0);
    EXPECT_LE(max_ulps(xs, cos_lanes, [](double x) { return std::cos(x); }), 4.0);
  }
  v4d s, c;
  vsincos_half(v4d{0.0, -0.0, 0.5, half_pi}, s, c);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(c[0], 1.0);
  EXPECT_TRUE(std::signbit(s[1]));
  EXPECT_EQ(c[1], 1.0);
  vsincos_half(v4d{-0.5, -0.25, -1.2, -half_pi}, s, c);
  v4d s2, c2;
  vsincos_half(v4d{0.5, 0.25, 1.2, half_pi}, s2, c2);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s[k], -s2[k]) << k;
    EXPECT_EQ(c[k], c2[k]) << k;
  }
  EXPECT_EQ(c2[3], std::cos(half_pi));
}
