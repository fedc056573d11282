// Four propellers on a quadcopter in a 1 kHz flight loop, built against the
// installed package:
//
//   quadcopter_loop [--record FILE]
//
// Each rotor is a Pitt-Peters model with its own speed, driven by its motor's
// torque through the spin equation I dOmega/dt = Q_motor - Q_aero. The body is
// a rigid body (6 degrees of freedom, NED world frame, x forward, y right,
// z down). It hovers for 0.5 s; then the front-right motor's torque steps up
// by 2 %: that rotor spins up, its thrust rolls and pitches the body, and the
// unbalanced motor torque yaws it. The loop prints the body's rates and what
// a step of the four rotors costs.
//
// The hub frame of every rotor is the body frame (shaft along body z, thrust
// along body -z). Two of the propellers turn the other way: they are the
// mirror images of the model's rotor, with the same thrust and torque, whose
// reaction on the body has the opposite sign. (Their small in-plane forces
// and hub moments, which the mirror would also flip, are left out.)
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <aelith/aelith.hpp>

#include "propeller.hpp"
#include "record.hpp"

namespace {

using aelith::Mat3;
using aelith::Vec3;

constexpr double kDt = 1e-3;        // loop step [s], 1 kHz
constexpr double kDuration = 2.0;   // [s]
constexpr double kStepTime = 0.5;   // the torque step [s]
constexpr double kArm = 0.25;       // hub to rotor [m]
constexpr double kRotorInertia = 2e-5;  // propeller and motor about the shaft [kg m^2]
constexpr std::array<double, 3> kBodyInertia = {0.012, 0.012, 0.022};  // Ixx, Iyy, Izz [kg m^2]
constexpr double kGravity = 9.80665;

Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 c;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) c(i, k) = a(i, 0) * b(0, k) + a(i, 1) * b(1, k) + a(i, 2) * b(2, k);
  return c;
}

// The rotation by the angle |w| about w (Rodrigues).
Mat3 rotation(Vec3 w) {
  const double angle = aelith::norm(w);
  if (angle == 0.0) return Mat3::identity();
  const Vec3 u = (1.0 / angle) * w;
  const double c = std::cos(angle), s = std::sin(angle), v = 1.0 - c;
  return Mat3{{c + u.x * u.x * v, u.x * u.y * v - u.z * s, u.x * u.z * v + u.y * s,
               u.y * u.x * v + u.z * s, c + u.y * u.y * v, u.y * u.z * v - u.x * s,
               u.z * u.x * v - u.y * s, u.z * u.y * v + u.x * s, c + u.z * u.z * v}};
}

}  // namespace

int main(int argc, char** argv) {
  using clock = std::chrono::steady_clock;
  const double rad_to_deg = 180.0 / std::numbers::pi;

  // Four rotors: front right, rear left (turning like the model's rotor), front
  // left, rear right (turning the other way).
  const double a = kArm / std::sqrt(2.0);
  const std::array<Vec3, 4> arm = {Vec3{a, a, 0.0}, Vec3{-a, -a, 0.0}, Vec3{a, -a, 0.0}, Vec3{-a, a, 0.0}};
  const std::array<double, 4> turn = {1.0, 1.0, -1.0, -1.0};

  auto model = aelith::RotorModel::create(aelith::ModelKind::pitt_peters, propeller());
  if (!model) return std::fprintf(stderr, "%s\n", model.failure().message.c_str()), 1;

  // Hover trim: every rotor at 5400 rpm with its inflow settled; the body
  // weighs the four thrusts and each motor gives the aerodynamic torque.
  aelith::RotorInputs in;
  in.omega_rad_s = aelith::rpm_to_rad_s(5400.0);
  in.rho_kg_m3 = 1.225;
  const auto settled = model->settle(in);
  if (!settled) return std::fprintf(stderr, "%s\n", settled.failure().message.c_str()), 1;
  const aelith::HubLoads trim = aelith::hub_loads(model->loads(in, settled->state).value(), in);
  const double mass = 4.0 * trim.thrust_N / kGravity;

  std::array<aelith::RotorSimulation, 4> rotors = {
      aelith::RotorSimulation(*model, settled->state), aelith::RotorSimulation(*model, settled->state),
      aelith::RotorSimulation(*model, settled->state), aelith::RotorSimulation(*model, settled->state)};
  std::array<double, 4> omega, motor_torque;
  omega.fill(in.omega_rad_s);
  motor_torque.fill(trim.torque_Nm);

  Vec3 velocity{}, rates{};  // world velocity [m/s], body rates p, q, r [rad/s]
  Mat3 attitude = Mat3::identity();  // body to world

  Record record(record_path(argc, argv));
  record.rotor(propeller(), aelith::ModelSettings{}.n_psi);
  std::printf("quadcopter: %.3f kg, four %s at %.0f rpm in hover (%.3f N, %.5f N m each)\n", mass,
              propeller().name.c_str(), 5400.0, trim.thrust_N, trim.torque_Nm);
  std::printf("at t = %.1f s the front-right motor's torque steps up by 2 %%\n\n", kStepTime);
  std::printf("%6s %9s %9s %9s %10s %11s\n", "t [s]", "p [deg/s]", "q [deg/s]", "r [deg/s]", "rotor 1 rpm",
              "thrust 1 N");

  const int n_steps = static_cast<int>(std::lround(kDuration / kDt));
  const int step_tick = static_cast<int>(std::lround(kStepTime / kDt));
  clock::duration in_rotors{};
  std::size_t model_steps = 0;
  const auto start = clock::now();
  for (int tick = 0; tick < n_steps; ++tick) {
    if (tick == step_tick) motor_torque[0] *= 1.02;
    const bool recorded = tick == step_tick || tick == n_steps - 1;

    Vec3 force{}, moment{};  // on the body, body frame
    double thrust_1 = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
      in.R_hub = attitude;
      in.v_hub_world = velocity + attitude * aelith::cross(rates, arm[k]);
      in.omega_rad_s = omega[k];
      const aelith::InflowState before = recorded ? rotors[k].state() : aelith::InflowState{};
      const auto t0 = clock::now();
      const auto loads = rotors[k].advance(in, kDt);
      in_rotors += clock::now() - t0;
      if (!loads) return std::fprintf(stderr, "%s\n", loads.failure().message.c_str()), 1;
      model_steps += rotors[k].last_sub_steps();
      const aelith::HubLoads hub = aelith::hub_loads(*loads, in);
      if (recorded) {
        record.evaluation(tick == step_tick ? "torque step" : "end", "PittPeters", in, before, hub, kDt,
                          rotors[k].stable_dt(), &rotors[k].state());
      }

      if (k == 0) thrust_1 = hub.thrust_N;
      const Vec3 thrust{0.0, 0.0, -hub.thrust_N};
      force += thrust;
      moment += aelith::cross(arm[k], thrust);
      moment += Vec3{0.0, 0.0, turn[k] * motor_torque[k]};  // reaction of the motor on the body
      omega[k] = aelith::mechanical::step_omega(omega[k], hub.torque_Nm, motor_torque[k], kRotorInertia, kDt, 0.0);
    }

    // Rigid body, semi-implicit Euler: rates and velocity first, then attitude.
    const Vec3 I_rates{kBodyInertia[0] * rates.x, kBodyInertia[1] * rates.y, kBodyInertia[2] * rates.z};
    const Vec3 rate_change = moment - aelith::cross(rates, I_rates);
    rates += kDt * Vec3{rate_change.x / kBodyInertia[0], rate_change.y / kBodyInertia[1],
                        rate_change.z / kBodyInertia[2]};
    velocity += kDt * ((1.0 / mass) * (attitude * force) + Vec3{0.0, 0.0, kGravity});
    attitude = multiply(attitude, rotation(kDt * rates));

    if ((tick + 1) % 100 == 0) {
      std::printf("%6.2f %9.3f %9.3f %9.3f %10.1f %11.4f\n", (tick + 1) * kDt, rates.x * rad_to_deg,
                  rates.y * rad_to_deg, rates.z * rad_to_deg, omega[0] * 30.0 / std::numbers::pi, thrust_1);
    }
  }
  const double total = std::chrono::duration<double>(clock::now() - start).count();
  const double rotor_s = std::chrono::duration<double>(in_rotors).count();
  std::printf("\n%d steps of %.0f ms: %.2f us per loop step, %.2f us per rotor step (%.2f model steps of %.3g ms "
              "each: %.2f us per model step)\n",
              n_steps, kDt * 1e3, total / n_steps * 1e6, rotor_s / (4.0 * n_steps) * 1e6,
              static_cast<double>(model_steps) / (4.0 * n_steps), kDt * 4.0 * n_steps / model_steps * 1e3,
              rotor_s / static_cast<double>(model_steps) * 1e6);
  return 0;
}
