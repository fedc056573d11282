// The vortex-particle free-wake rotor: configuration, lifting-line grid,
// state and the time march.
//
// Each blade is a lifting line of n radial elements whose bound circulation
// follows from the Kutta-Joukowski relation in the velocity field of the free
// wake, a cloud of regularised vortex particles (ParticleSet) that the blades
// shed and the flow carries. The rotor has no single-shot force evaluation:
// it exists only as a time march, one azimuth step of omega * dt per call.
//
// Lifting-line work is in double precision; the wake is single precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "aelith/error.hpp"
#include "aelith/integration.hpp"
#include "aelith/polar.hpp"
#include "aelith/rotor.hpp"
#include "aelith/rotor_io.hpp"
#include "aelith/vpm/far_field.hpp"
#include "aelith/vpm/particles.hpp"

namespace aelith::vpm {

// How the blade sees its own newest wake. The trailed vorticity of the
// outer blade induces, at the elements next to it, the downwash that takes
// the load off the tip; smeared over the wake's core (a good part of the
// radius) that downwash is lost and the loading peaks at the last element.
// Default: off, the march as the free-wake classes of the Python module
// define it.
struct TipRelief {
  // > 0: the trailing segment of each edge on the outer quarter of the span
  // takes a core of this many local element widths (the width local_core
  // uses), never more than the edge's particle core; between three quarters
  // and a quarter of the span the core passes geometrically to the particle
  // core, which the inner quarter keeps (near_wake_cores). The circulation
  // sweep then divides each element's update by 1 + its sensitivity to its
  // own circulation (a damped Newton step, which the sharp kernel needs to
  // converge). 0: the segments take the particle cores and the sweep is
  // plain under-relaxation.
  double near_core_over_width = 0.0;
  // Trailing particles at the centre of the filament each carries (half a
  // step back along the edge's path, carried by the air for half the step)
  // instead of at the edge: the particle shed in a step then lies where its
  // vorticity does, behind the segment that stands for the newest filament
  // in the next step.
  bool centred_trailers = false;
};

inline constexpr const char* kTipReliefCoreMessage =
    "TipRelief.near_core_over_width must be finite and >= 0 (local element widths)";

// The rotor's settings. Fields held in single precision are the wake's own
// quantities (core size, tree opening, merge criteria).
struct VpmConfig {
  std::uint64_t max_particles = 4800;   // wake size cap after each step (oldest removed)
  float sigma = 0.18f;                  // core size of new particles [m], before local scaling
  double relax = 0.35;                  // under-relaxation of the circulation update
  bool nonlinear_lifting_line = true;   // iterate with the near-wake trailing segments (<= 30 passes)
  bool tip_clustering = true;           // cosine spacing of the element edges
  bool local_core = true;               // scale core sizes with the local element width
  bool barnes_hut = false;              // allow the tree evaluation
  float bh_theta = 0.5f;                // tree opening parameter
  std::uint64_t bh_min_particles = 2048;  // tree only from this wake size on
  bool merge_wake = false;
  std::uint64_t merge_every = 0;        // merge cadence in steps; 0 disables merging
  std::uint64_t merge_min_particles = 0;
  float merge_kappa = 0.7f;
  float merge_chi_min = 0.9f;
  float merge_region_dist = 0.0f;       // 0: merge everywhere
  double core_spread_nu = 0.0;          // viscous core spreading [m^2/s]; 0 disables
  double strength_decay_tau_rev = 0.0;  // strength decay time constant [rev]; 0 disables
  TipRelief tip_relief{};               // not a constructor setting of the Python classes
};

// One radial discretisation shared by all blades.
struct LiftingLineGrid {
  std::vector<double> r_edge;      // n+1 element edges [m], root to tip
  std::vector<double> r_mid;       // n midpoints [m]
  std::vector<double> dr;          // n widths [m]
  std::vector<double> chord;       // n chords at r_mid [m]
  std::vector<double> twist;       // n twists at r_mid [rad]
  std::vector<float> sigma_mid;    // n core sizes of the shed particles [m]
  std::vector<float> sigma_edge;   // n+1 core sizes of trailing particles and segments [m]
  double dr_uniform = 0.0;         // (R - r0)/n
  std::vector<double> sigma_near;  // n+1 core sizes of the near-wake trailing segments [m]
};

// Edges, midpoints, chord and twist, and core sizes for `blade` (n >= 1).
LiftingLineGrid build_lifting_line_grid(const BladeGeometry& blade, const VpmConfig& config);

// The cores of the near-wake trailing segments: sigma_edge[j], except with
// near_core_over_width = k > 0 where k w_j (w_j the edge's local width) is
// smaller: sigma_edge[j]^(1 - t) (k w_j)^t with t = clamp(2 s - 1/2, 0, 1),
// s the edge's fraction of the span from the root.
std::vector<double> near_wake_cores(const LiftingLineGrid& grid, double near_core_over_width);

// Immutable after construction. Polar: LinearPolar, TabulatedPolar or
// ElementPolars (one table per lifting-line element).
template <class Polar>
struct VpmRotor {
  Polar polar;
  std::uint64_t n_blades = 0;
  std::size_t n_elements = 0;
  std::optional<FlapProperties> flap;
  std::optional<ServoFlapActuation> servoflap;
  bool servo_active = false;        // servoflap present
  double CL_alpha_per_rad = 0.0;    // airfoil lift slope (servo torsion stiffness)
  double swashplate_gain = 1.0;     // k
  double swashplate_phase_rad = 0.0;  // phi
  LiftingLineGrid grid;
  double servo_stiffness_integral = 0.0;  // sum r_mid^2 chord dr
  VpmConfig config;
};

inline constexpr const char* kNoElementsMessage =
    "VpmRotor needs at least one blade element (n_elements is 0)";

inline constexpr const char* kElementPolarsMessage =
    "VpmRotor needs one element polar per blade element";

// Builds the rotor. A blade without elements fails with a value error
// (kNoElementsMessage), element polars of another count with a value error
// (kElementPolarsMessage); every other value is stored as given.
template <class Polar>
Result<VpmRotor<Polar>> make_vpm_rotor(const RotorDefinition& defn, const Polar& polar, const VpmConfig& config);

// A copy of `rotor` with the tip relief `relief` (its near-wake cores
// rebuilt). A near_core_over_width that is negative or not finite fails with
// a value error (kTipReliefCoreMessage).
template <class Polar>
Result<VpmRotor<Polar>> with_tip_relief(const VpmRotor<Polar>& rotor, const TipRelief& relief);

// The state carried from step to step. A new state has every optional field
// absent and psi = 0.
struct VpmRotorState {
  std::optional<std::vector<std::vector<double>>> gamma_prev;  // per blade, n circulations [m^2/s]
  std::optional<std::vector<double>> beta, beta_dot;           // flap angle [rad] and rate per blade
  std::optional<std::vector<double>> servo_theta, servo_rate;  // torsion angle [rad] and rate per blade
  std::optional<ParticleSet> wake;                             // hub-frame particles
  double psi = 0.0;                                            // azimuth of blade 0 [rad], in [0, 2 pi)
  // Induced speed at each wake particle [m/s] from the second advection stage
  // of the step that made this state, kept only by steps with the
  // error-driven quadrupole; the next such step's first stage takes it as
  // its estimate. Unused when absent or of another length than the wake.
  std::optional<std::vector<float>> wake_speed;

  std::size_t n_particles() const noexcept { return wake ? wake->size() : 0; }
};

inline constexpr const char* kFromArrayMessage =
    "VpmRotorState.from_array expects an empty array (no scalar inflow DOFs)";

// The state rebuilt from its inflow vector of n values: the free wake carries
// no scalar inflow states, so only n = 0 is accepted, giving a copy of `state`
// (wake included); any other n fails with a value error (kFromArrayMessage).
Result<VpmRotorState> vpm_state_from_array(const VpmRotorState& state, std::size_t n);

// The operating point of one march step, in the hub frame.
struct MarchInputs {
  double collective_rad = 0.0;
  double tilt_lon = 0.0, tilt_lat = 0.0;
  double u_x = 0.0, u_y = 0.0;  // in-plane relative wind, hub frame
  double V_ax = 0.0;            // relative wind along the shaft (hub z)
  double omega_rad_s = 0.0;
  double rho_kg_m3 = 0.0;
  double speed_of_sound_m_s = 340.294, dynamic_viscosity_Pa_s = 1.7894e-5;  // the elements' Mach and Reynolds numbers
};

// One blade element's flow and loads in a march step, with the blade at psi.
struct BladeElementSample {
  std::size_t blade = 0, element = 0;
  double psi = 0.0;    // blade azimuth [rad]
  double theta = 0.0;  // blade pitch before twist [rad]
  double U_P = 0.0;    // velocity along +n (hub +z) at the element [m/s]
  double U_T = 0.0;    // velocity along the blade's motion [m/s]
  double phi = 0.0;    // inflow angle atan2(U_P, U_T) [rad]
  double cl = 0.0, cd = 0.0;
  double dT = 0.0;     // element thrust along -n [N] (one blade)
  double dQ = 0.0;     // element drag torque [N m] (one blade)
  double circulation = 0.0;  // bound circulation [m^2/s]
};

// Receives every blade element of a march step, blade by blade, root to tip.
struct BladeLoadRecorder {
  std::vector<BladeElementSample> samples;
};

struct MarchResult {
  double T = 0.0;    // thrust along hub -z
  double Q = 0.0;    // aerodynamic torque (opposes positive rotation)
  double M_x = 0.0;  // hub moments of the blade thrust, hub frame
  double M_y = 0.0;
  VpmRotorState state;
};

// One step of length dt from `state`, with the blades at azimuth psi. A
// recorder, when given, receives every blade element's loads.
template <class Polar>
MarchResult march_window(const VpmRotor<Polar>& rotor, const MarchInputs& in, const VpmRotorState& state, double psi,
                         double dt, BladeLoadRecorder* recorder = nullptr);

// The same step with another tree evaluation wherever the configuration asks
// for the tree (barnes_hut on and at least bh_min_particles particles): the
// far field `far.kind` with opening parameter `far.theta` in place of
// bh_theta. FarFieldOptions{FarField::lists, config.bh_theta} is the step
// above, bit for bit.
template <class Polar>
MarchResult march_window(const VpmRotor<Polar>& rotor, const MarchInputs& in, const VpmRotorState& state, double psi,
                         double dt, const FarFieldOptions& far, BladeLoadRecorder* recorder = nullptr);

// The remainder of psi modulo 2 pi in [0, 2 pi): a tiny negative remainder
// whose sum with 2 pi rounds to 2 pi gives 0.
double wrap_azimuth(double psi);

// The hub-frame decomposition of the operating point.
MarchInputs march_inputs(const RotorInputs& in);

// One march step and the world-frame loads. The march has one fixed scheme:
// the integration method is accepted and does not change it. A recorder, when
// given, receives every blade element's loads.
template <class Polar>
std::pair<AeroResult, VpmRotorState> step(const VpmRotor<Polar>& rotor, const RotorInputs& inputs,
                                          const VpmRotorState& state, double dt, IntegrationMethod method,
                                          BladeLoadRecorder* recorder = nullptr);

// step() with the tree evaluation of march_window(..., far).
template <class Polar>
std::pair<AeroResult, VpmRotorState> step(const VpmRotor<Polar>& rotor, const RotorInputs& inputs,
                                          const VpmRotorState& state, double dt, IntegrationMethod method,
                                          const FarFieldOptions& far, BladeLoadRecorder* recorder = nullptr);

// The message of the single-shot evaluation that the rotor does not have.
inline constexpr const char* kNoComputeForcesMessage =
    "VpmRotor has no single-shot compute_forces: a free-wake VPM rotor must be advanced in time. Call "
    "step(inputs, state, dt) repeatedly (the caller owns the settling loop).";

}  // namespace aelith::vpm
