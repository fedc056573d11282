// Advection of the wake and the choice of velocity evaluator.
//
// The wake moves with the background flow plus its own induced velocity,
// integrated with the explicit midpoint rule: velocities at the particles,
// a half step on a copy, velocities of the moved copy, then the full step
// from the original positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "aelith/vpm/far_field.hpp"
#include "aelith/vpm/particles.hpp"
#include "aelith/vpm/velocity.hpp"

namespace aelith::vpm {

// The velocity operation used for one evaluation of the wake.
struct VelocityEvaluator {
  enum class Kind { direct, tree };
  Kind kind = Kind::direct;
  float theta = 0.5f;  // opening parameter of the tree evaluation
  FarField far_field = FarField::lists;  // far field of the tree evaluation
  float tolerance = 0.0f;  // error-driven acceptance (FarFieldOptions::tolerance)

  static VelocityEvaluator direct() { return {Kind::direct, 0.5f}; }
  static VelocityEvaluator tree(float theta, FarField far_field = FarField::lists, float tolerance = 0.0f) {
    return {Kind::tree, theta, far_field, tolerance};
  }
  // The tree's quadrupole with error-driven acceptance (FarFieldOptions::error_driven).
  bool error_driven() const { return kind == Kind::tree && FarFieldOptions{far_field, theta, tolerance}.error_driven(); }
  friend bool operator==(const VelocityEvaluator&, const VelocityEvaluator&) = default;
};

// |u| of each velocity [m/s]: the speed estimates of the error-driven acceptance.
std::vector<float> induced_speeds(std::span<const Velocity3f> v);

// The tree with bh_theta when barnes_hut is on and the wake holds at least
// bh_min_particles particles; the direct evaluation otherwise.
VelocityEvaluator select_evaluator(bool barnes_hut, float bh_theta, std::uint64_t bh_min_particles,
                                   std::size_t n_particles);

// The same choice with the tree evaluation `far` (far field and opening
// parameter) for the tree.
VelocityEvaluator select_evaluator(bool barnes_hut, std::uint64_t bh_min_particles, std::size_t n_particles,
                                   const FarFieldOptions& far);

// Evaluates with the given operation; `speed` (estimates of |u| at the
// targets) serves the error-driven acceptance of the quadrupole tree.
std::vector<Velocity3f> induced_velocity(const ParticleSet& sources, std::span<const float> tx,
                                         std::span<const float> ty, std::span<const float> tz,
                                         const VelocityEvaluator& eval, KernelPath path = KernelPath::dispatched,
                                         std::span<const float> speed = {});

// One explicit-midpoint step of the wake in the background velocity
// (ux, uy, uz) plus its own induced velocity: every particle moves, strengths
// and core sizes stay. Both stages use `eval` (a new tree for each stage).
// With the error-driven quadrupole (a tolerance > 0), the first stage takes
// `speed` (one estimate per particle, or empty) and the second the first
// stage's induced speeds as their estimates; `speed_out`, when given,
// receives the second stage's induced speeds (empty otherwise).
void advect_wake(ParticleSet& wake, float ux, float uy, float uz, float dt, const VelocityEvaluator& eval,
                 KernelPath path = KernelPath::dispatched, std::span<const float> speed = {},
                 std::vector<float>* speed_out = nullptr);

}  // namespace aelith::vpm
