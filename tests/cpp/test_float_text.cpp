/*
 * Checks two text forms of a double. The debug form adds ".0" to integral values and switches to
 * exponent notation for small or very large magnitudes, while the plain form writes the same
 * digits positionally. Both must read back to the same value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aelith/float_text.hpp"

namespace {

using aelith::format_debug;
using aelith::format_plain;

struct Case {
  double value;
  const char* debug;
  // A null plain form skips that check in the table; those extremes are covered by the next test.
  const char* plain;
};

TEST(FloatText, DebugAndPlainForms) {
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.0, "0.0", "0"},
      {-0.0, "-0.0", "-0"},
      {250.0, "250.0", "250"},
      {-1.5, "-1.5", "-1.5"},
      {12.5, "12.5", "12.5"},
      {3.0, "3.0", "3"},
      {1e-4, "0.0001", "0.0001"},
      {1e-5, "1e-5", "0.00001"},
      {1.5e-7, "1.5e-7", "0.00000015"},
      {-2e-5, "-2e-5", "-0.00002"},
      {1e16, "1e16", "10000000000000000"},
      {2e16, "2e16", "20000000000000000"},
      {9999999999999998.0, "9999999999999998.0", "9999999999999998"},
      {0.1, "0.1", "0.1"},
      {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
      {123456.789, "123456.789", "123456.789"},
      {1.7976931348623157e308, "1.7976931348623157e308", nullptr},
      {5e-324, "5e-324", nullptr},
      {std::nan(""), "NaN", "NaN"},
      {inf, "inf", "inf"},
      {-inf, "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_debug(c.value), c.debug) << c.debug;
    if (c.plain) {
      EXPECT_EQ(format_plain(c.value), c.plain) << c.debug;
    }
  }
}

TEST(FloatText, PlainFormOfExtremesIsPositional) {
  // The largest double has 17 significant digits and a decimal exponent of 308, so 309 digits in
  // all: the 17 digits followed by 292 zeros.
  EXPECT_EQ(format_plain(1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
  const std::string s = format_plain(5e-324);
  EXPECT_EQ(s.substr(0, 4), "0.00");
  EXPECT_EQ(s.back(), '5');
  // The string is "0." followed by 323 zeros and then the final 5, which sits in the 324th decimal
  // place.
  EXPECT_EQ(s.size(), 2u + 323u + 1u);
}

TEST(FloatText, ShortestDigitsReadBack) {
  for (double v : {0.1 + 0.2, 1e-3 / 7.0, 6.02214076e23, 299792458.0, -7.5e-5}) {
    // Parsing either form must give back the identical double.
    EXPECT_EQ(std::stod(format_debug(v)), v);
    EXPECT_EQ(std::stod(format_plain(v)), v);
  }
}

}  // namespace
