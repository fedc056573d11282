/*
 * Checks the blade geometry helpers: quantities derived from a constant-chord blade,
 * piecewise-linear interpolation of chord and twist over radial stations with clamping outside
 * them, and the fall back to the constant chord and twist when the station lists cannot be used.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "aelith/blade.hpp"

using namespace aelith;

namespace {

BladeGeometry plain_blade() {
  BladeGeometry b;
  b.n_blades = 2;
  b.radius_m = 1.0;
  b.root_cutout_m = 0.2;
  b.chord_m = 0.05;
  b.twist_deg = -4.0;
  b.n_elements = 10;
  return b;
}

}  // namespace

TEST(BladeGeometry, DerivedQuantities) {
  const BladeGeometry b = plain_blade();
  EXPECT_DOUBLE_EQ(span_m(b), 0.8);
  // Compared exactly, so the expected value is written as root cutout plus span times two thirds:
  // 0.2 + 0.8 · 0.6667 ≈ 0.7333 m.
  EXPECT_EQ(r_cp_m(b), 0.2 + 0.8 * 0.6666666666666666);
  // The area is an annulus, π(1² − 0.2²) = 0.96π, and the solidity is 2 · 0.05 / (π · 1) = 0.1/π.
  EXPECT_DOUBLE_EQ(disk_area_m2(b), 0.96 * std::numbers::pi);
  EXPECT_DOUBLE_EQ(solidity(b), 0.1 / std::numbers::pi);
  EXPECT_FALSE(has_radial_stations(b));
}

TEST(BladeGeometry, StationInterpolation) {
  BladeGeometry b = plain_blade();
  b.r_stations_m = {0.2, 0.6, 1.0};
  b.chord_stations_m = {0.06, 0.05, 0.03};
  b.twist_stations_deg = {10.0, 5.0, 0.0};
  ASSERT_TRUE(has_radial_stations(b));
  EXPECT_EQ(chord_at(b, 0.1), 0.06);
  // Radius 0.4 lies halfway between stations 0.2 and 0.6, so the chord is halfway between 0.06 and
  // 0.05; the twist at 0.8 lies halfway between 5 and 0.
  EXPECT_DOUBLE_EQ(chord_at(b, 0.4), 0.055);
  EXPECT_EQ(chord_at(b, 0.6), 0.05);  // interior station returns its value exactly
  EXPECT_EQ(chord_at(b, 1.2), 0.03);
  EXPECT_DOUBLE_EQ(twist_at(b, 0.8), 2.5);  // degrees
  EXPECT_DOUBLE_EQ(solidity(b), 0.1 / std::numbers::pi);  // ignores the stations
}

TEST(BladeGeometry, StationsOnEveryInterval) {
  // Many stations: the bisection must pick the bracketing pair everywhere.
  std::vector<double> r, v;
  // There are 21 stations 0.1 m apart with value 3i, a slope of 30 per metre up to r = 2.0.
  for (int i = 0; i <= 20; ++i) { r.push_back(0.1 * i); v.push_back(3.0 * i); }
  for (int k = 0; k < 200; ++k) {
    // The samples run to 0.0105 · 199 ≈ 2.09, past the last station, where the value is clamped to
    // 60.
    const double x = 0.0105 * k;
    EXPECT_NEAR(interpolate_station(x, r, v), x < 2.0 ? 30.0 * x : 60.0, 1e-9) << x;
  }
  for (int i = 0; i <= 20; ++i) EXPECT_EQ(interpolate_station(r[i], r, v), v[i]);
}

TEST(BladeGeometry, UnusableStationsFallBackToConstants) {
  BladeGeometry one = plain_blade();
  // One case has a single station and the other has station lists of unequal length.
  one.r_stations_m = {0.5};
  one.chord_stations_m = {0.1};
  one.twist_stations_deg = {1.0};
  BladeGeometry unequal = plain_blade();
  unequal.r_stations_m = {0.2, 1.0};
  unequal.chord_stations_m = {0.1, 0.2};
  unequal.twist_stations_deg = {1.0};
  for (const BladeGeometry& b : {one, unequal}) {
    EXPECT_FALSE(has_radial_stations(b));
    EXPECT_EQ(chord_at(b, 0.7), 0.05);
    EXPECT_EQ(twist_at(b, 0.7), -4.0);
  }
}
