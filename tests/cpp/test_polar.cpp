/*
 * Checks the two airfoil polars. LinearPolar has an attached branch (lift CL0 + slope*alpha, drag
 * CD0) and a stalled branch that holds lift at its stall-angle magnitude and adds drag; its array
 * routine must match the scalar one bit for bit, except that NaN angles take different branches.
 * TabulatedPolar interpolates linearly between rows, clamps outside the table, propagates NaN and
 * rejects empty or unequal-length tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "aelith/polar.hpp"

using namespace aelith;

namespace {
// CL0 0.2, slope 5.7 per rad, CD0 0.01, stall at 0.25 rad; stalled lift magnitude is 0.2 +
// 0.25*5.7 = 1.625.
const LinearPolar kLin{0.2, 5.7, 0.01, 0.25};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(LinearPolar, Branches) {
  struct Case { double alpha, cl, cd; };
  // At 0.5 rad the stalled drag is 0.26; just inside -stall the attached lift is 0.2 - 1.424 =
  // -1.224, then it jumps to -1.625 at -0.25.
  const Case cases[] = {
      {0.1, 0.77, 0.01},      {0.25, 1.625, 0.01},     // at the stall angle: stalled branch
      {0.5, 1.625, 0.26},     {-0.5, -1.625, 0.26},
      {-0.2499, 0.2 - 0.2499 * 5.7, 0.01},             // just inside: lift jumps at -stall
      {-0.25, -1.625, 0.01},
  };
  for (const Case& c : cases) {
    const ClCd r = kLin.cl_cd(c.alpha);
    EXPECT_NEAR(r.cl, c.cl, 1e-12) << c.alpha;
    EXPECT_NEAR(r.cd, c.cd, 1e-12) << c.alpha;
  }
}

TEST(LinearPolar, FromParametersUsesProduct) {
  const LinearPolar p = LinearPolar::from_parameters({0.2, 5.7, 0.01, 15.0});
  // Compared exactly: the stall angle must be the single product of the fourth parameter and this
  // constant.
  EXPECT_EQ(p.alpha_stall_rad, 15.0 * 0.017453292519943295);
  EXPECT_EQ(p.CL0, 0.2);
  EXPECT_EQ(p.CL_alpha_per_rad, 5.7);
  EXPECT_EQ(p.CD0, 0.01);
}

TEST(LinearPolar, ArrayMatchesScalarBitForBit) {
  // Lengths not a multiple of the lane count exercise the tail; values straddle
  // both stall boundaries, signed zeros and infinities.
  std::vector<double> a;
  // 801 angles from -0.52 to 0.52 rad in steps of 0.0013, then the special values.
  for (int k = -400; k <= 400; ++k) a.push_back(0.0013 * k);
  a.insert(a.end(), {0.25, -0.25, 0.0, -0.0, INFINITY, -INFINITY, 1e300});
  for (std::size_t n : {a.size(), std::size_t{3}, std::size_t{0}}) {
    std::vector<double> cl(n, -1.0), cd(n, -1.0);
    kLin.cl_cd_arr(a.data(), n, cl.data(), cd.data());
    for (std::size_t k = 0; k < n; ++k) {
      const ClCd s = kLin.cl_cd(a[k]);
      // The sign bit is checked separately because equality treats -0.0 and 0.0 as equal.
      EXPECT_EQ(std::signbit(cl[k]), std::signbit(s.cl)) << a[k];
      EXPECT_EQ(cl[k], s.cl) << a[k];
      EXPECT_EQ(cd[k], s.cd) << a[k];
    }
  }
}

TEST(LinearPolar, NaNAngleScalarStalledArrayAttached) {
  const ClCd s = kLin.cl_cd(kNaN);
  // The scalar routine sends a NaN angle to the stalled branch: lift magnitude 1.625 with the
  // NaN's sign, and NaN drag.
  EXPECT_EQ(std::fabs(s.cl), 1.625);
  EXPECT_TRUE(std::isnan(s.cd));
  EXPECT_EQ(kLin.cl_cd(-kNaN).cl, -1.625);  // sign bit of the NaN
  // NaN in vector lanes and in the scalar tail alike.
  for (std::size_t pos : {std::size_t{1}, std::size_t{4}, std::size_t{5}}) {
    std::vector<double> a(6, 0.1), cl(6), cd(6);
    a[pos] = kNaN;
    kLin.cl_cd_arr(a.data(), a.size(), cl.data(), cd.data());
    // The array routine gives the same NaN NaN lift but attached drag 0.01; neighbours at 0.1 rad
    // keep 0.2 + 0.57 = 0.77.
    EXPECT_TRUE(std::isnan(cl[pos])) << pos;
    EXPECT_EQ(cd[pos], 0.01) << pos;
    EXPECT_NEAR(cl[0], 0.77, 1e-12);
  }
}

TEST(TabulatedPolar, Lookup) {
  // Rows at -0.2, 0 and 0.2: 0.1 rad interpolates to cl 0.5, cd 0.015, -0.05 gives cl -0.25, cd
  // 0.0125, and angles beyond ±0.2 take the end rows.
  auto p = TabulatedPolar::create({-0.2, 0.0, 0.2}, {-1.0, 0.0, 1.0}, {0.02, 0.01, 0.02});
  ASSERT_TRUE(p.ok());
  struct Case { double alpha, cl, cd; };
  for (const Case& c : {Case{0.1, 0.5, 0.015}, Case{1.0, 1.0, 0.02}, Case{-1.0, -1.0, 0.02},
                        Case{0.0, 0.0, 0.01}, Case{-0.05, -0.25, 0.0125}}) {
    const ClCd r = p->cl_cd(c.alpha);
    EXPECT_DOUBLE_EQ(r.cl, c.cl) << c.alpha;
    EXPECT_DOUBLE_EQ(r.cd, c.cd) << c.alpha;
  }
  const ClCd n = p->cl_cd(kNaN);
  EXPECT_TRUE(std::isnan(n.cl) && std::isnan(n.cd));
  const double a[] = {0.1, kNaN, -3.0};
  double cl[3], cd[3];
  p->cl_cd_arr(a, 3, cl, cd);
  EXPECT_DOUBLE_EQ(cl[0], 0.5);
  EXPECT_TRUE(std::isnan(cl[1]) && std::isnan(cd[1]));
  EXPECT_EQ(cl[2], -1.0);
}

TEST(TabulatedPolar, InteriorRowsExactOnLongTable) {
  std::vector<double> a, cl, cd;
  // 37 rows 0.01 apart: cl is exact at each row, midpoints give cd i + 0.5, and past the last row
  // cd clamps at 36.
  for (int i = 0; i < 37; ++i) { a.push_back(0.01 * i - 0.1); cl.push_back(i * 0.3); cd.push_back(i); }
  auto p = TabulatedPolar::create(a, cl, cd);
  ASSERT_TRUE(p.ok());
  for (int i = 0; i < 37; ++i) {
    EXPECT_EQ(p->cl_cd(a[i]).cl, cl[i]);
    EXPECT_NEAR(p->cl_cd(a[i] + 0.005).cd, i == 36 ? 36.0 : i + 0.5, 1e-9);
  }
}

TEST(TabulatedPolar, SingleRowAndValidation) {
  auto one = TabulatedPolar::create({0.0}, {0.3}, {0.02});
  ASSERT_TRUE(one.ok());
  // A single row gives the same coefficients at any angle.
  EXPECT_EQ(one->cl_cd(-5.0).cl, 0.3);
  EXPECT_EQ(one->cl_cd(5.0).cd, 0.02);

  auto bad = TabulatedPolar::create({0.0, 1.0, 2.0}, {0.0, 1.0, 2.0}, {0.0, 1.0});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.failure().kind, ErrorKind::Value);
  EXPECT_EQ(bad.failure().message, "alpha, cl, cd must have the same length");
  auto empty = TabulatedPolar::create({}, {}, {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.failure().kind, ErrorKind::Value);
  EXPECT_EQ(empty.failure().message, "polar table is empty");
}
