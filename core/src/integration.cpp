/*
 * Parses an integration-method name and advances inflow states by one step with that method.
 * Parsing lowercases ASCII letters and accepts several spellings per method; a missing name means
 * SemiImplicit. Each step integrates dx/dt = xdot over time h with time constant tau.
 * Semi-implicit divides the Euler increment by 1 + h/tau, exponential scales xdot by tau(1 -
 * e^(-h/tau)), and every method falls back to explicit Euler when tau is unusable.
 */
#include "aelith/integration.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace aelith {

Result<IntegrationMethod> parse_integration_method(std::optional<std::string_view> name) {
  if (!name) return IntegrationMethod::SemiImplicit;
  std::string s(*name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (s == "explicit" || s == "explicit_euler" || s == "explicit-euler") return IntegrationMethod::Explicit;
  if (s == "semi_implicit" || s == "semi-implicit" || s == "semiimplicit" || s == "implicit")
    return IntegrationMethod::SemiImplicit;
  if (s == "exponential" || s == "exp" || s == "exponential_relaxation" || s == "exponential-relaxation")
    return IntegrationMethod::Exponential;
  return value_error("Unknown integration_method '" + s +
                     "'. Use 'semi_implicit', 'explicit', or 'exponential'.");
}

double integrate_inflow(double x, double xdot, double tau, double h, IntegrationMethod method) {
  switch (method) {
    case IntegrationMethod::Explicit:
      break;
    case IntegrationMethod::SemiImplicit:
      // An infinite tau means no relaxation, so the plain Euler step below is taken. With h = tau
      // this branch gives half the Euler increment.
      if (std::isfinite(tau)) return x + h * xdot / (1.0 + h / tau);
      break;
    case IntegrationMethod::Exponential:
      // A tau at or below machine epsilon in magnitude falls back to Euler. expm1 keeps the result
      // accurate when h/tau is small.
      if (std::isfinite(tau) && std::fabs(tau) > 2.220446049250313e-16)
        return x + xdot * tau * (-std::expm1(-h / tau));
      break;
  }
  return x + h * xdot;
}

std::size_t integrate_inflow(std::span<double> x, std::span<const double> xdot, std::span<const double> tau,
                             double dt, IntegrationMethod method) {
  // Only the common prefix of the three spans is stepped, and the number of states stepped is
  // returned.
  const std::size_t n = std::min({x.size(), xdot.size(), tau.size()});
  for (std::size_t i = 0; i < n; ++i) x[i] = integrate_inflow(x[i], xdot[i], tau[i], dt, method);
  return n;
}

}  // namespace aelith
