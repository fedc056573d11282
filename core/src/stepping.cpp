/*
 * Steps rotor inflow models forward in time and relaxes them toward equilibrium. advance splits an
 * interval into equal sub-steps no longer than a stable-step limit, runs the model's semi-implicit
 * step on each, then checks that the state and loads are finite. settle repeatedly evaluates the
 * model, measures how far each state is from its target x + tau * rate, and moves the states with
 * integrate_inflow using a step that is reassessed every kSettleReassess updates. The stable step
 * comes from finite-difference slopes of the targets, fed to a bisection on the Jury conditions;
 * the quasi-static model has no inflow dynamics, so its limit is infinite. Entry points on the
 * AeroModel and InflowState variants dispatch through std::visit to the typed templates and reject
 * a state of the wrong kind.
 */
#include "aelith/stepping.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace aelith {

namespace {

// Stands for "no step limit" in stable_step and max_stable_dt, and is the starting distance of a
// Settled result.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Push of one inflow ratio for the slopes of the targets.
constexpr double kPush = 1e-6;
// Updates between two assessments of the stable step while settling.
constexpr std::size_t kSettleReassess = 25;

// One evaluation as arrays: the loads, the states, their rates and time constants.
struct Eval {
  AeroResult loads{};
  // Parallel arrays of equal length, where index i in x, rate and tau refers to the same state.
  std::vector<double> x, rate, tau;
};

template <class P>
Result<Eval> evaluate(const PittPetersModel<P>& m, const RotorInputs& in, const PittPetersRotorState& s) {
  // compute_forces returns the loads and the state derivative. Both the state and the derivative
  // are flattened to arrays, so the generic code can address the three Pitt-Peters states by
  // index.
  const auto [loads, d] = compute_forces(m, in, s);
  const auto x = to_array(s), r = to_array(d);
  const auto t = inflow_taus(m, in, s);
  return Eval{loads, {x.begin(), x.end()}, {r.begin(), r.end()}, {t.begin(), t.end()}};
}

template <class P>
Result<Eval> evaluate(const OyeBEMModel<P>& m, const RotorInputs& in, const OyeRotorState& s) {
  auto f = compute_forces(m, in, s);
  // Failures from the Oye force or time-constant evaluation are passed to the caller unchanged.
  if (!f) return std::move(f).failure();
  auto t = inflow_taus(m, in, s);
  if (!t) return std::move(t).failure();
  return Eval{f->first, to_array(s), to_array(f->second), std::move(t).value()};
}

PittPetersRotorState state_from(const PittPetersRotorState&, const std::vector<double>& x) {
  // Rebuilds the three Pitt-Peters states in to_array order, so x needs at least three entries.
  return {x[0], x[1], x[2]};
}
OyeRotorState state_from(const OyeRotorState& like, const std::vector<double>& x) {
  // The first n entries (n = size of like.W) form the first member and the remaining entries form
  // the second. like supplies only that size.
  const auto n = static_cast<std::ptrdiff_t>(like.W.size());
  return {std::vector<double>(x.begin(), x.begin() + n), std::vector<double>(x.begin() + n, x.end())};
}

// The targets y = x + tau * dx/dt of an evaluation (its own tau: the target
// the model relaxes toward).
std::vector<double> targets(const Eval& e) {
  std::vector<double> y(e.x.size());
  // Example: x = 0.2, tau = 0.5, rate = -0.1 gives the target 0.15.
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = e.x[i] + e.tau[i] * e.rate[i];
  return y;
}

bool all_finite(const std::vector<double>& v) {
  // An empty vector counts as finite.
  return std::all_of(v.begin(), v.end(), [](double a) { return std::isfinite(a); });
}

// Whether the linearised update M(h) = I + D (J - I), D = diag(h / (tau + h)),
// of n <= 3 states (J row-major) has every eigenvalue strictly inside the unit
// circle: the Jury conditions on its characteristic polynomial.
bool contracts(const double* J, const double* tau, int n, double h) {
  // Holds up to a 3 x 3 matrix, stored row-major with stride n.
  double M[9];
  for (int i = 0; i < n; ++i) {
    // For positive tau and h, d lies in (0, 1). As h tends to 0, M tends to I, and for large h, M
    // tends to J. Example: tau = h = 0.1 gives d = 0.5.
    const double d = h / (tau[i] + h);
    for (int k = 0; k < n; ++k) M[i * n + k] = (i == k ? 1.0 : 0.0) + d * (J[i * n + k] - (i == k ? 1.0 : 0.0));
  }
  // With one state, the only eigenvalue is M[0].
  if (n == 1) return std::fabs(M[0]) < 1.0;
  if (n == 2) {
    // z^2 + a1 z + a0
    const double a1 = -(M[0] + M[3]);
    const double a0 = M[0] * M[3] - M[1] * M[2];
    // The Jury conditions for a quadratic are |a0| < 1, P(1) > 0 and P(-1) > 0. Example: M =
    // diag(0.5, 0.5) gives a1 = -1 and a0 = 0.25, so P(1) = 0.25 and P(-1) = 2.25, and the update
    // contracts.
    return std::fabs(a0) < 1.0 && 1.0 + a1 + a0 > 0.0 && 1.0 - a1 + a0 > 0.0;
  }
  // z^3 + a2 z^2 + a1 z + a0
  const double a2 = -(M[0] + M[4] + M[8]);
  // a1 is the sum of the three principal 2 x 2 minors, and a0 below is minus the determinant.
  const double a1 = (M[0] * M[4] - M[1] * M[3]) + (M[0] * M[8] - M[2] * M[6]) + (M[4] * M[8] - M[5] * M[7]);
  const double det = M[0] * (M[4] * M[8] - M[5] * M[7]) - M[1] * (M[3] * M[8] - M[5] * M[6]) +
                     M[2] * (M[3] * M[7] - M[4] * M[6]);
  const double a0 = -det;
  // The cubic Jury conditions are P(1) > 0, P(-1) < 0, |a0| < 1 and |a0^2 - 1| > |a0 a2 - a1|.
  return 1.0 + a2 + a1 + a0 > 0.0 && -1.0 + a2 - a1 + a0 < 0.0 && std::fabs(a0) < 1.0 &&
         std::fabs(a0 * a0 - 1.0) > std::fabs(a0 * a2 - a1);
}

// The stable step of a loop of n <= 3 states: half the largest contracting
// step, at most the shortest time constant. The search starts at a thousandth
// of the shortest time constant, where the update moves every state by at
// most 0.1 % of its distance to target (far enough from 1 for the Jury
// conditions to be decided above rounding). A loop that does not contract
// even there (a diverging model) or whose slopes are not finite gets the
// shortest time constant.
double loop_step(const double* J, const double* tau, int n) {
  double t_min = kInf, t_max = 0.0;
  for (int i = 0; i < n; ++i) {
    t_min = std::min(t_min, tau[i]);
    t_max = std::max(t_max, tau[i]);
  }
  for (int i = 0; i < n * n; ++i) {
    // Non-finite slopes give no usable search, so the shortest time constant is returned.
    if (!std::isfinite(J[i])) return t_min;
  }
  // The bracket runs from a step that should contract up to one so large that d is about 1 and M
  // is about J.
  double lo = 1e-3 * t_min, hi = 1e6 * t_max;
  if (!contracts(J, tau, n, lo)) return t_min;
  // If the update contracts even at the top of the bracket, no upper bound is found, and the step
  // is capped at the shortest time constant.
  if (contracts(J, tau, n, hi)) return t_min;
  while (hi > lo * (1.0 + 1e-6)) {
    // Bisects geometrically because the bracket spans about nine decades or more. Example: lo =
    // 1e-4 and hi = 100 give mid = 0.1. The search stops once hi/lo is within 1 + 1e-6.
    const double mid = std::sqrt(lo * hi);
    (contracts(J, tau, n, mid) ? lo : hi) = mid;
  }
  // Halving the largest contracting step leaves a margin below the stability edge.
  return std::min(0.5 * lo, t_min);
}

bool taus_usable(const std::vector<double>& tau) {
  // An empty set of time constants, or any one that is non-positive or non-finite, makes the
  // callers return kInf.
  return !tau.empty() && std::all_of(tau.begin(), tau.end(), [](double t) { return std::isfinite(t) && t > 0.0; });
}

template <class P>
Result<double> stable_step(const PittPetersModel<P>& m, const RotorInputs& in, const PittPetersRotorState& s) {
  auto base = evaluate(m, in, s);
  // kInf means no step limit for this state.
  if (!taus_usable(base->tau)) return kInf;
  const std::vector<double> y0 = targets(*base);
  double J[9];
  // Forward differences: pushing state k by kPush and recording how all three targets change fills
  // column k of J.
  for (int k = 0; k < 3; ++k) {
    std::vector<double> x = base->x;
    x[k] += kPush;
    auto pushed = evaluate(m, in, state_from(s, x));
    const std::vector<double> y = targets(*pushed);
    for (int i = 0; i < 3; ++i) J[i * 3 + k] = (y[i] - y0[i]) / kPush;
  }
  return loop_step(J, base->tau.data(), 3);
}

template <class P>
Result<double> stable_step(const OyeBEMModel<P>& m, const RotorInputs& in, const OyeRotorState& s) {
  auto base = evaluate(m, in, s);
  if (!base) return std::move(base).failure();
  if (!taus_usable(base->tau)) return kInf;
  // The states are laid out as n first-filter entries followed by n inflow entries W, so W of
  // element j sits at x[n + j].
  const std::size_t n = s.W.size();
  const std::vector<double> y0 = targets(*base);
  // The first-filter targets after pushing the inflow W of the even (then the
  // odd) elements; a single element is pushed alone.
  std::array<std::vector<double>, 2> y;
  std::array<double, 2> mean{};
  // Two pushes, on the even and then the odd elements, separate each element's own slope from its
  // slope on the mean, so the cost does not grow with n.
  for (std::size_t p = 0; p < (n > 1 ? 2u : 1u); ++p) {
    std::vector<double> x = base->x;
    std::size_t count = 0;
    for (std::size_t j = p; j < n; j += 2) {
      x[n + j] += kPush;
      ++count;
    }
    if (n == 1) count = 1;
    // The fraction of elements pushed. Example: n = 5 pushes elements 0, 2, 4 (mean 0.6) and then
    // 1, 3 (mean 0.4).
    mean[p] = static_cast<double>(count) / static_cast<double>(n);
    auto pushed = evaluate(m, in, state_from(s, x));
    if (!pushed) return std::move(pushed).failure();
    y[p] = targets(*pushed);
  }
  double step = kInf;
  for (std::size_t j = 0; j < n; ++j) {
    // Own slope c and the slope g on the rotor's mean inflow:
    // dy_j = c push_j + g mean(push).
    double c = 0.0, g = 0.0;
    if (n == 1) {
      // With one element, the whole change is taken as its own slope and g stays 0.
      c = (y[0][0] - y0[0]) / kPush;
    } else {
      const std::size_t own = j % 2, other = 1 - own;
      // In the push where element j was left alone, only the mean moved, by kPush * mean[other],
      // so that change divided by it gives g.
      g = (y[other][j] - y0[j]) / (kPush * mean[other]);
      // Subtracts the part of the own-push change that came through the mean. Example: with n = 2
      // and means of 0.5, c = dy/kPush - 0.5 g.
      c = (y[own][j] - y0[j]) / kPush - g * mean[own];
    }
    const double tau[2] = {base->tau[j], base->tau[n + j]};
    // c covers element j moving alone, and c + g covers every element moving together, where the
    // mean shift equals the push.
    for (const double slope : {c, c + g}) {
      const double J[4] = {0.0, slope, 1.0, 0.0};  // targets of (W_int, W): W_qs(W) and W_int
      // The result is the smallest stable step over all elements and both slopes.
      step = std::min(step, loop_step(J, tau, 2));
    }
  }
  return step;
}

std::string format_g(const char* fmt, double v) {
  char buf[64];
  // snprintf truncates the text to fit the 64-byte buffer.
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

Failure non_finite(const char* model, const char* quantity, const std::string& detail) {
  return value_error(std::string(model) + ": the " + quantity + " stopped being finite " + detail);
}

bool loads_finite(const AeroResult& r) {
  // Summing the components means any NaN or infinity in them makes the sum non-finite.
  return std::isfinite(r.F_world.x + r.F_world.y + r.F_world.z + r.Q_spin);
}
bool moments_finite(const AeroResult& r) { return std::isfinite(r.m_hub_world.x + r.m_hub_world.y + r.m_hub_world.z); }

template <class S>
double state_sum(const S& s) {
  double t = 0.0;
  // The same sum test as for the loads: one non-finite entry makes the total non-finite.
  for (double v : to_array(s)) t += v;
  return t;
}

// Step results as Results, whatever the model returns.
template <class M, class S>
Result<std::pair<AeroResult, S>> step_result(const M& m, const RotorInputs& in, const S& s, double h) {
  // Every sub-step uses the semi-implicit method.
  return step(m, in, s, h, IntegrationMethod::SemiImplicit);
}

template <class M, class S>
Result<Advanced<S>> advance_impl(const M& m, const char* name, const RotorInputs& in, const S& s, double dt,
                                 double max_dt) {
  // The negated comparison also rejects NaN.
  if (!(std::isfinite(dt) && dt > 0.0))
    return value_error(std::string(name) + ".advance: dt must be a finite number > 0, got " + format_g("%g", dt));
  // NaN is rejected here, while infinity passes and means there is no limit.
  if (!(max_dt >= 0.0))
    return value_error(std::string(name) + ".advance: max_dt must be >= 0 (0: assess it, inf: no limit), got " +
                       format_g("%g", max_dt));
  double limit = max_dt;
  // A max_dt of 0 assesses the limit once, at the starting state, and that limit then holds for
  // every sub-step.
  if (limit == 0.0) {
    auto l = max_stable_dt(m, in, s);
    if (!l) return std::move(l).failure();
    limit = *l;
  }
  // The factor slightly below 1 keeps a ratio that rounds just above an integer from adding a
  // sub-step. Example: 3.0000000000000004 gives 3, not 4. An infinite limit gives one step.
  const double n_real = !(dt > limit) ? 1.0 : std::ceil(dt / limit * (1.0 - 1e-12));
  if (!(n_real <= static_cast<double>(MAX_SUB_STEPS)))
    return value_error(std::string(name) + ".advance: dt = " + format_g("%g", dt) + " s needs more than " +
                       std::to_string(MAX_SUB_STEPS) + " sub-steps of " + format_g("%.3g", limit) +
                       " s; advance in shorter intervals");
  const auto n = static_cast<std::size_t>(n_real);
  // Equal sub-steps, each no longer than the limit.
  const double sub = dt / static_cast<double>(n);
  auto r = step_result(m, in, s, sub);
  if (!r) return std::move(r).failure();
  // The reported loads come from the first sub-step, and last tracks those of the final one.
  Advanced<S> out{r->first, std::move(r->second), n, sub};
  AeroResult last = out.loads;
  for (std::size_t k = 1; k < n; ++k) {
    auto next = step_result(m, in, out.state, sub);
    if (!next) return std::move(next).failure();
    last = next->first;
    out.state = std::move(next->second);
  }
  const auto detail = [&] {
    return "(advancing " + format_g("%g", dt) + " s in " + std::to_string(n) + " sub-step(s) of " +
           format_g("%.3g", sub) + " s)";
  };
  if (!std::isfinite(state_sum(out.state))) return non_finite(name, "inflow state", detail());
  // Only the loads of the first and last sub-steps are checked.
  for (const AeroResult* a : {&out.loads, &last}) {
    if (!loads_finite(*a)) return non_finite(name, "thrust, hub force or torque", detail());
    if (!moments_finite(*a)) return non_finite(name, "hub moments", detail());
  }
  return out;
}

template <class M, class S>
Result<Settled<S>> settle_impl(const M& m, const char* name, const RotorInputs& in, const S& start,
                               const SettleOptions& o) {
  if (!(std::isfinite(o.rtol) && o.rtol > 0.0))
    return value_error(std::string(name) + ".settle: rtol must be a finite number > 0, got " +
                       format_g("%g", o.rtol));
  if (o.max_iterations == 0) return value_error(std::string(name) + ".settle: max_iterations must be >= 1, got 0");
  // Starts at the given state, not converged, with 0 iterations and an infinite distance.
  Settled<S> out{start, false, 0, kInf};
  double h = 0.0;
  // The loop ends only through a return.
  for (std::size_t k = 0;; ++k) {
    auto e = evaluate(m, in, out.state);
    if (!e) return std::move(e).failure();
    if (!all_finite(e->x) || !all_finite(e->rate) || !loads_finite(e->loads))
      return non_finite(name, "inflow state", "(while settling)");
    double distance = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < e->x.size(); ++i) {
      // tau * rate equals target - x, so distance is the largest gap to target. States with
      // infinite tau are left out.
      if (std::isfinite(e->tau[i])) distance = std::max(distance, std::fabs(e->tau[i] * e->rate[i]));
      largest = std::max(largest, std::fabs(e->x[i]));
    }
    out.distance = distance;
    // The tolerance is relative to the largest |x|, floored at 1e-6. Example: rtol = 1e-6 and a
    // largest |x| of 2 need a distance of at most 2e-6.
    if (distance <= o.rtol * std::max(largest, 1e-6)) {
      out.converged = true;
      return out;
    }
    // This comes after the convergence test, so the last updated state is still assessed. The loop
    // makes at most max_iterations updates.
    if (k == o.max_iterations) return out;
    // k = 0 always reassesses, so h is set before the first update.
    if (k % kSettleReassess == 0) {
      auto l = max_stable_dt(m, in, out.state);
      if (!l) return std::move(l).failure();
      h = *l;
      // No finite step (no dynamics): the state stays where it is.
      if (!std::isfinite(h)) return out;
    }
    // Updates e->x in place toward the targets with step h, and the state is then rebuilt from it.
    integrate_inflow(e->x, e->rate, e->tau, h, IntegrationMethod::SemiImplicit);
    out.state = state_from(out.state, e->x);
    out.iterations = k + 1;
  }
}

// Maps each model type to its own state type, for with_state.
template <class M> struct StateOf;
template <class P> struct StateOf<QuasiStaticBEM<P>> { using type = QuasiStaticRotorState; };
template <class P> struct StateOf<PittPetersModel<P>> { using type = PittPetersRotorState; };
template <class P> struct StateOf<OyeBEMModel<P>> { using type = OyeRotorState; };

template <class P> const char* name_of(const QuasiStaticBEM<P>&) { return "QuasiStaticBEM"; }
template <class P> const char* name_of(const PittPetersModel<P>&) { return "PittPeters"; }
template <class P> const char* name_of(const OyeBEMModel<P>&) { return "Oye"; }

// Calls f(model, state of the model's kind), or fails with relax_inflow's type error.
template <class R, class F>
Result<R> with_state(const AeroModel& model, const InflowState& state, F&& f) {
  // Visits the model alternative and accepts the state only if it holds that model's state type.
  return std::visit(
      [&](const auto& m) -> Result<R> {
        using S = typename StateOf<std::decay_t<decltype(m)>>::type;
        const S* s = std::get_if<S>(&state);
        if (!s)
          return type_error(std::string("'") + state_class_name(state) + "' object cannot be converted to '" +
                            state_class_name(model) + "'");
        return f(m, *s);
      },
      model);
}

}  // namespace

template <class Polar>
Result<double> max_stable_dt(const QuasiStaticBEM<Polar>&, const RotorInputs&, const QuasiStaticRotorState&) {
  // The quasi-static model has no inflow dynamics, so there is no step limit.
  return kInf;
}
template <class Polar>
Result<double> max_stable_dt(const PittPetersModel<Polar>& m, const RotorInputs& in, const PittPetersRotorState& s) {
  return stable_step(m, in, s);
}
template <class Polar>
Result<double> max_stable_dt(const OyeBEMModel<Polar>& m, const RotorInputs& in, const OyeRotorState& s) {
  return stable_step(m, in, s);
}

template <class Polar>
Result<Advanced<QuasiStaticRotorState>> advance(const QuasiStaticBEM<Polar>& m, const RotorInputs& in,
                                                const QuasiStaticRotorState& s, double dt, double max_dt) {
  return advance_impl(m, "QuasiStaticBEM", in, s, dt, max_dt);
}
template <class Polar>
Result<Advanced<PittPetersRotorState>> advance(const PittPetersModel<Polar>& m, const RotorInputs& in,
                                               const PittPetersRotorState& s, double dt, double max_dt) {
  return advance_impl(m, "PittPeters", in, s, dt, max_dt);
}
template <class Polar>
Result<Advanced<OyeRotorState>> advance(const OyeBEMModel<Polar>& m, const RotorInputs& in, const OyeRotorState& s,
                                        double dt, double max_dt) {
  // The Oye state is checked against the model before any stepping.
  if (auto ok = check_state(m, s); !ok) return std::move(ok).failure();
  return advance_impl(m, "Oye", in, s, dt, max_dt);
}

template <class Polar>
Result<Settled<QuasiStaticRotorState>> settle(const QuasiStaticBEM<Polar>& m, const RotorInputs& in,
                                              const QuasiStaticRotorState& start, const SettleOptions& o) {
  // Applies the same argument checks as settle_impl, then reports convergence at once with zero
  // iterations and a distance of 0.
  if (!(std::isfinite(o.rtol) && o.rtol > 0.0))
    return value_error("QuasiStaticBEM.settle: rtol must be a finite number > 0, got " + format_g("%g", o.rtol));
  if (o.max_iterations == 0) return value_error("QuasiStaticBEM.settle: max_iterations must be >= 1, got 0");
  (void)m;
  (void)in;
  return Settled<QuasiStaticRotorState>{start, true, 0, 0.0};
}
template <class Polar>
Result<Settled<PittPetersRotorState>> settle(const PittPetersModel<Polar>& m, const RotorInputs& in,
                                             const PittPetersRotorState& start, const SettleOptions& o) {
  return settle_impl(m, "PittPeters", in, start, o);
}
template <class Polar>
Result<Settled<OyeRotorState>> settle(const OyeBEMModel<Polar>& m, const RotorInputs& in,
                                      const OyeRotorState& start, const SettleOptions& o) {
  if (auto ok = check_state(m, start); !ok) return std::move(ok).failure();
  return settle_impl(m, "Oye", in, start, o);
}

Result<double> max_stable_dt(const AeroModel& model, const RotorInputs& in, const InflowState& state) {
  return with_state<double>(model, state, [&](const auto& m, const auto& s) { return max_stable_dt(m, in, s); });
}

// GCC 12 with the sanitizers reports the move of a freshly built variant into the
// Result as possibly uninitialised (it cannot see the active index); it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Result<Advanced<InflowState>> advance(const AeroModel& model, const RotorInputs& in, const InflowState& state,
                                      double dt, double max_dt) {
  return with_state<Advanced<InflowState>>(
      model, state, [&](const auto& m, const auto& s) -> Result<Advanced<InflowState>> {
        auto r = advance(m, in, s, dt, max_dt);
        if (!r) return std::move(r).failure();
        // Wraps the typed result back into the InflowState variant.
        return Advanced<InflowState>{r->loads, InflowState(std::move(r->state)), r->sub_steps, r->sub_dt};
      });
}

Result<Settled<InflowState>> settle(const AeroModel& model, const RotorInputs& in, const InflowState& start,
                                    const SettleOptions& o) {
  return with_state<Settled<InflowState>>(
      model, start, [&](const auto& m, const auto& s) -> Result<Settled<InflowState>> {
        auto r = settle(m, in, s, o);
        if (!r) return std::move(r).failure();
        return Settled<InflowState>{InflowState(std::move(r->state)), r->converged, r->iterations, r->distance};
      });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

const char* model_name(const AeroModel& model) {
  return std::visit([](const auto& m) { return name_of(m); }, model);
}

// Explicit instantiations: each polar type is combined with all three models for the three
// operations.
#define AELITH_INSTANTIATE_STEPPING(MODEL, STATE)                                                                 \
  template Result<double> max_stable_dt(const MODEL&, const RotorInputs&, const STATE&);                         \
  template Result<Advanced<STATE>> advance(const MODEL&, const RotorInputs&, const STATE&, double, double);       \
  template Result<Settled<STATE>> settle(const MODEL&, const RotorInputs&, const STATE&, const SettleOptions&);

#define AELITH_INSTANTIATE_STEPPING_FOR(P)                                     \
  AELITH_INSTANTIATE_STEPPING(QuasiStaticBEM<P>, QuasiStaticRotorState)       \
  AELITH_INSTANTIATE_STEPPING(PittPetersModel<P>, PittPetersRotorState)       \
  AELITH_INSTANTIATE_STEPPING(OyeBEMModel<P>, OyeRotorState)

AELITH_INSTANTIATE_STEPPING_FOR(LinearPolar)
AELITH_INSTANTIATE_STEPPING_FOR(TabulatedPolar)
AELITH_INSTANTIATE_STEPPING_FOR(ElementPolars)

}  // namespace aelith
