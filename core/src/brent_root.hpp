// Brent's root finder (inverse quadratic interpolation, secant and bisection),
// private to the core.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace aelith::detail {

// Brent's method one step at a time, for callers that advance several searches
// side by side (brent_root runs it to the end): start() takes a bracket whose
// end values are known, next() gives a trial point and take() its function
// value, until finished(). b is the best estimate, a the contrapoint.
struct BrentState {
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0, fa = 0.0, fb = 0.0, fc = 0.0;
  double tol = 0.0, f_tol = 0.0;
  int it = 0, max_iter = 0;
  bool bisected = true;

  // False when fa and fb are not finite or do not have strictly opposite signs
  // (a root exactly at an end is not accepted).
  bool start(double a0, double b0, double fa0, double fb0, double tol_, double f_tol_, int max_iter_) {
    if (!std::isfinite(fa0) || !std::isfinite(fb0) || fa0 * fb0 >= 0.0) return false;
    a = a0;
    b = b0;
    fa = fa0;
    fb = fb0;
    if (std::fabs(fa) < std::fabs(fb)) { std::swap(a, b); std::swap(fa, fb); }
    c = a;
    fc = fa;
    d = 0.0;
    bisected = true;
    tol = tol_;
    f_tol = f_tol_;
    it = 0;
    max_iter = max_iter_;
    return true;
  }
  // b is the root: f(b) == 0, |f(b)| <= f_tol, the bracket is narrower than
  // tol, or max_iter steps were taken.
  bool finished() const {
    return it >= max_iter || fb == 0.0 || std::fabs(fb) <= f_tol || std::fabs(b - a) < tol;
  }
  // The next trial point: inverse quadratic interpolation where the three
  // latest values differ, else the secant; bisection where that point is not
  // between (3a + b)/4 and b or fails the half-step tests.
  [[gnu::always_inline]] double next() {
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
    return s;
  }
  // The function value fs at the trial point s of next() (finite).
  void take(double s, double fs) {
    d = c;
    c = b;
    fc = fb;
    if (fa * fs < 0.0) { b = s; fb = fs; } else { a = s; fa = fs; }
    if (std::fabs(fa) < std::fabs(fb)) { std::swap(a, b); std::swap(fa, fb); }
    ++it;
  }
};

// A root of f in [a, b] whose end values fa = f(a) and fb = f(b) the caller
// has already evaluated: the end b of the final bracket, once f(b) == 0,
// |f(b)| <= f_tol, the bracket is narrower than tol, or after max_iter
// iterations. nullopt when fa and fb are not finite or do not have strictly
// opposite signs (a root exactly at an end is not accepted), or when f is not
// finite at a trial point. With f_tol = 0 the search stops on the bracket
// alone; a positive f_tol ends it once the best estimate is that close to a
// root (the bracket's far end may then still be wide: interpolation steps
// barely move it once f(b) is tiny, and the bisections that remain would only
// narrow the bracket).
template <class F>
std::optional<double> brent_root(F&& f, double a, double b, double fa, double fb, double tol, double f_tol,
                                 int max_iter) {
  BrentState st;
  if (!st.start(a, b, fa, fb, tol, f_tol, max_iter)) return std::nullopt;
  while (!st.finished()) {
    const double s = st.next();
    const double fs = f(s);
    if (!std::isfinite(fs)) return std::nullopt;
    st.take(s, fs);
  }
  return st.b;
}

// A root of f in [a, b]: the end b of the final bracket, once f(b) == 0, the
// bracket is narrower than tol, or after max_iter iterations. nullopt when
// f(a) and f(b) are not finite or do not have strictly opposite signs (a root
// exactly at an end is not accepted), or when f is not finite at a trial point.
template <class F>
std::optional<double> brent_root(F&& f, double a, double b, double tol, int max_iter) {
  const double fa = f(a), fb = f(b);
  return brent_root(f, a, b, fa, fb, tol, 0.0, max_iter);
}

}  // namespace aelith::detail
