#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "brent_root.hpp"

using aelith::detail::brent_root;

TEST(BrentRoot, FindsBracketedRootsToTheTolerance) {
  struct Case {
    const char* name;
    double (*f)(double);
    double a, b, root;
    int max_calls;  // bisection alone needs about 37 calls for these brackets
  };
  const Case cases[] = {
      {"x^2 - 2", [](double x) { return x * x - 2.0; }, 0.0, 2.0, std::numbers::sqrt2, 30},
      {"cos x - x", [](double x) { return std::cos(x) - x; }, 0.0, 1.0, 0.7390851332151607, 15},
      {"x^3, a triple root", [](double x) { return x * x * x; }, -1.0, 0.5, 0.0, 100},
      {"exp(x) - 10, bracket given high to low", [](double x) { return std::exp(x) - 10.0; }, 4.0, 0.0,
       std::log(10.0), 15},
      {"tan(x) + 1 near a pole", [](double x) { return std::tan(x) + 1.0; }, -1.5706963267948966, -1e-4,
       -std::numbers::pi / 4.0, 35},
  };
  for (const Case& c : cases) {
    int calls = 0;
    auto counted = [&](double x) {
      ++calls;
      return c.f(x);
    };
    const auto r = brent_root(counted, c.a, c.b, 1e-10, 200);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_NEAR(*r, c.root, 2e-8) << c.name;
    EXPECT_LE(calls, c.max_calls) << c.name;
  }
}

TEST(BrentRoot, RefusesWhatIsNotABracket) {
  auto square = [](double x) { return x * x - 2.0; };
  EXPECT_FALSE(brent_root(square, 2.0, 3.0, 1e-10, 100));   // same sign at both ends
  EXPECT_FALSE(brent_root(square, -3.0, 3.0, 1e-10, 100));  // two roots, same sign at the ends
  EXPECT_FALSE(brent_root([](double x) { return x; }, 0.0, 1.0, 1e-10, 100));  // root exactly at an end
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(brent_root([&](double x) { return x < 0.0 ? nan : x - 0.5; }, -1.0, 1.0, 1e-10, 100));
  // Not finite at a trial point inside the bracket.
  EXPECT_FALSE(brent_root([&](double x) { return std::fabs(x - 0.3) < 0.2 ? nan : x - 0.3; }, 0.0, 1.0, 1e-10,
                          100));
}

TEST(BrentRoot, StopsAfterTheIterationLimit) {
  int calls = 0;
  auto f = [&](double x) {
    ++calls;
    return std::cos(x) - x;
  };
  const auto r = brent_root(f, 0.0, 1.0, 1e-15, 3);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(calls, 2 + 3);
  EXPECT_GE(*r, 0.0);
  EXPECT_LE(*r, 1.0);
}

// A residual tolerance ends the search once the best estimate is that close to
// a root: |f(b)| <= f_tol there, the root within f_tol over the slope, in fewer
// calls than narrowing the bracket to the same end takes.
TEST(BrentRoot, ResidualToleranceStopsOnceCloseEnough) {
  for (const double f_tol : {1e-6, 1e-9}) {
    int loose = 0, tight = 0;
    auto f = [](double x) { return std::exp(x) - 2.0; };  // slope 2 at the root
    const auto a = brent_root([&](double x) { ++loose; return f(x); }, 0.0, 2.0, f(0.0), f(2.0), 1e-13, f_tol, 200);
    const auto b = brent_root([&](double x) { ++tight; return f(x); }, 0.0, 2.0, 1e-13, 200);
    ASSERT_TRUE(a && b);
    EXPECT_LE(std::fabs(f(*a)), f_tol);
    EXPECT_NEAR(*a, std::log(2.0), f_tol / 2.0 + 1e-15);
    EXPECT_NEAR(*b, std::log(2.0), 1e-13);
    EXPECT_LT(loose, tight - 2);  // tight also evaluated the two ends
  }
}

// The search one step at a time (BrentState) is brent_root: the same trial
// points and the same root, bit for bit.
TEST(BrentRoot, SteppedSearchIsTheSameSearch) {
  auto f = [](double x) { return std::exp(x) - 10.0 + 0.3 * std::sin(7.0 * x); };
  std::vector<double> trials;
  const auto r = brent_root(
      [&](double x) {
        trials.push_back(x);
        return f(x);
      },
      0.0, 4.0, 1e-12, 100);
  ASSERT_TRUE(r.has_value());
  aelith::detail::BrentState st;
  ASSERT_TRUE(st.start(0.0, 4.0, f(0.0), f(4.0), 1e-12, 0.0, 100));
  std::size_t k = 2;  // brent_root evaluated both ends first
  while (!st.finished()) {
    const double s = st.next();
    ASSERT_LT(k, trials.size());
    EXPECT_EQ(s, trials[k++]);
    st.take(s, f(s));
  }
  EXPECT_EQ(k, trials.size());
  EXPECT_EQ(st.b, *r);
  EXPECT_FALSE(st.start(0.0, 1.0, 1.0, 2.0, 1e-12, 0.0, 100));  // no sign change: no bracket
}
