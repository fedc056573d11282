// A propeller's hover performance from each blade-element model, built
// against the installed package:
//
//   hover [--record FILE]
//
// The model settles its inflow at the operating point; the loads at that
// state are the rotor's performance.
#include <cmath>
#include <cstdio>
#include <numbers>

#include <aelith/aelith.hpp>

#include "propeller.hpp"
#include "record.hpp"

// Each failure to create or settle a model ends the run with exit code 1 and the failure's message
// on stderr; otherwise one row is printed per model.
int main(int argc, char** argv) {
  const aelith::RotorDescription rotor = propeller();
  aelith::RotorInputs hover;
  hover.omega_rad_s = aelith::rpm_to_rad_s(5400.0);
  hover.rho_kg_m3 = 1.225;

  Record record(record_path(argc, argv));
  // With no --record, every call on record writes nothing; otherwise rotor() must come before
  // evaluation(), since it opens the JSON "cases" array that each evaluation appends to.
  record.rotor(rotor, aelith::ModelSettings{}.n_psi);
  std::printf("%s in hover at 5400 rpm, sea level\n\n", rotor.name.c_str());
  std::printf("%-15s %10s %11s %9s %8s %8s %6s\n", "model", "thrust [N]", "torque [Nm]", "power [W]", "CT", "CP",
              "FM");
  for (auto kind : {aelith::ModelKind::quasi_static, aelith::ModelKind::pitt_peters, aelith::ModelKind::oye}) {
    auto model = aelith::RotorModel::create(kind, rotor);
    if (!model) return std::fprintf(stderr, "%s\n", model.failure().message.c_str()), 1;
    auto settled = model->settle(hover);
    if (!settled) return std::fprintf(stderr, "%s\n", settled.failure().message.c_str()), 1;
    const aelith::HubLoads hub = aelith::hub_loads(model->loads(hover, settled->state).value(), hover);

    // For this propeller, 5400 rpm is about 565.5 rad/s, so with a 0.12 m radius the tip speed is
    // about 67.9 m/s and the disc area about 0.0452 m^2.
    const double area = std::numbers::pi * rotor.radius_m * rotor.radius_m, tip = hover.omega_rad_s * rotor.radius_m;
    const double CT = hub.thrust_N / (hover.rho_kg_m3 * area * tip * tip);
    const double CP = hub.power_W / (hover.rho_kg_m3 * area * tip * tip * tip);
    // The last column is the figure of merit, CT^1.5 / (sqrt(2) CP): ideal induced power over the
    // power actually absorbed.
    std::printf("%-15s %10.4f %11.5f %9.2f %8.5f %8.6f %6.3f\n", model->name(), hub.thrust_N, hub.torque_Nm,
                hub.power_W, CT, CP, std::pow(CT, 1.5) / (std::sqrt(2.0) * CP));
    record.evaluation("hover", model->name(), hover, settled->state, hub);
  }
  return 0;
}
