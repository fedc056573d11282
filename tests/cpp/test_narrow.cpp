/*
 * Checks that narrow_to_float rounds to nearest, keeps NaN and signed zero, flushes tiny values to
 * zero and turns overflow into signed infinity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aelith/narrow.hpp"

namespace {

TEST(NarrowToFloat, RoundsLikeIeeeAndOverflowsToInfinity) {
  using aelith::narrow_to_float;
  const float fmax = std::numeric_limits<float>::max();
  // Halfway between fmax = 2^128 - 2^104 and 2^128: the tie rounds to infinity, and the next
  // double below rounds to fmax.
  const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  EXPECT_EQ(narrow_to_float(0.1), 0.1f);
  EXPECT_EQ(narrow_to_float(static_cast<double>(fmax)), fmax);
  EXPECT_EQ(narrow_to_float(std::nextafter(overflow, 0.0)), fmax);
  EXPECT_EQ(narrow_to_float(overflow), std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_to_float(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_to_float(1e-50), 0.0f);
  EXPECT_TRUE(std::isnan(narrow_to_float(std::nan(""))));
  EXPECT_TRUE(std::signbit(narrow_to_float(-0.0)));
}

}  // namespace
