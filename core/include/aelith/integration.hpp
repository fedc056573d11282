// Time integration of first-order inflow states x' = (x_ss - x)/tau.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "aelith/error.hpp"

namespace aelith {

enum class IntegrationMethod { Explicit, SemiImplicit, Exponential };

// Case-insensitive (ASCII) method name; nullopt means SemiImplicit. Unknown names fail
// with a value error "Unknown integration_method '<lower-cased>'. Use ...".
Result<IntegrationMethod> parse_integration_method(std::optional<std::string_view> name);

// One component: explicit x + h*xdot; semi-implicit x + h*xdot/(1 + h/tau);
// exponential x + xdot*tau*(1 - exp(-h/tau)). The last two degrade to explicit
// for a non-finite tau (and exponential also for |tau| <= machine epsilon).
double integrate_inflow(double x, double xdot, double tau, double dt, IntegrationMethod method);

// Updates x[i] in place for i < n = min(x.size(), xdot.size(), tau.size()); returns n.
std::size_t integrate_inflow(std::span<double> x, std::span<const double> xdot, std::span<const double> tau,
                             double dt, IntegrationMethod method);

}  // namespace aelith
