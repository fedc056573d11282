// Brent's root finder (inverse quadratic interpolation, secant and bisection),
// private to the core.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace aelith::detail {

// A root of f in [a, b]: the end b of the final bracket, once f(b) == 0, the
// bracket is narrower than tol, or after max_iter iterations. nullopt when
// f(a) and f(b) are not finite or do not have strictly opposite signs (a root
// exactly at an end is not accepted), or when f is not finite at a trial point.
template <class F>
std::optional<double> brent_root(F&& f, double a, double b, double tol, int max_iter) {
  double fa = f(a), fb = f(b);
  if (!std::isfinite(fa) || !std::isfinite(fb) || fa * fb >= 0.0) return std::nullopt;
  // b is the best estimate, a the contrapoint.
  if (std::fabs(fa) < std::fabs(fb)) { std::swap(a, b); std::swap(fa, fb); }
  double c = a, fc = fa, d = 0.0;
  bool bisected = true;
  for (int it = 0; it < max_iter; ++it) {
    if (fb == 0.0 || std::fabs(b - a) < tol) break;
    double s;
    if (fa != fc && fb != fc) {
      s = a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc)) +
          c * fa * fb / ((fc - fa) * (fc - fb));
    } else {
      s = b - fb * (b - a) / (fb - fa);
    }
    const double q = (3.0 * a + b) / 4.0;
    const double lo = std::min(q, b), hi = std::max(q, b);
    const bool bisect = !(s >= lo && s <= hi) ||
                        (bisected && std::fabs(s - b) >= std::fabs(b - c) / 2.0) ||
                        (!bisected && std::fabs(s - b) >= std::fabs(c - d) / 2.0) ||
                        (bisected && std::fabs(b - c) < tol) || (!bisected && std::fabs(c - d) < tol);
    if (bisect) {
      s = (a + b) / 2.0;
      bisected = true;
    } else {
      bisected = false;
    }
    const double fs = f(s);
    if (!std::isfinite(fs)) return std::nullopt;
    d = c;
    c = b;
    fc = fb;
    if (fa * fs < 0.0) { b = s; fb = fs; } else { a = s; fa = fs; }
    if (std::fabs(fa) < std::fabs(fb)) { std::swap(a, b); std::swap(fa, fb); }
  }
  return b;
}

}  // namespace aelith::detail
