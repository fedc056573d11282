// Explicit-midpoint advection of the wake.
#include "aelith/vpm/advection.hpp"

#include <cmath>

namespace aelith::vpm {

// The tree is used only when requested and the particle count reaches bh_min_particles. For
// example, a minimum of 1000 with 999 particles gives direct summation.
VelocityEvaluator select_evaluator(bool barnes_hut, float bh_theta, std::uint64_t bh_min_particles,
                                   std::size_t n_particles) {
  if (barnes_hut && static_cast<std::uint64_t>(n_particles) >= bh_min_particles) return VelocityEvaluator::tree(bh_theta);
  return VelocityEvaluator::direct();
}

VelocityEvaluator select_evaluator(bool barnes_hut, std::uint64_t bh_min_particles, std::size_t n_particles,
                                   const FarFieldOptions& far) {
  if (barnes_hut && static_cast<std::uint64_t>(n_particles) >= bh_min_particles)
    return VelocityEvaluator::tree(far.theta, far.kind, far.tolerance);
  return VelocityEvaluator::direct();
}

// Only the tree path takes the speed estimates; the direct path ignores them.
std::vector<Velocity3f> induced_velocity(const ParticleSet& sources, std::span<const float> tx,
                                         std::span<const float> ty, std::span<const float> tz,
                                         const VelocityEvaluator& eval, KernelPath path,
                                         std::span<const float> speed) {
  if (eval.kind == VelocityEvaluator::Kind::tree) {
    return induced_velocity_far_field(sources, tx, ty, tz, FarFieldOptions{eval.far_field, eval.theta, eval.tolerance},
                                      path, nullptr, speed);
  }
  return induced_velocity_direct(sources, tx, ty, tz, path);
}

namespace {

std::vector<Velocity3f> self_velocity(const ParticleSet& p, const VelocityEvaluator& eval, KernelPath path,
                                      std::span<const float> speed = {}) {
  // The targets are the particle set's own coordinate arrays, which lets the far-field evaluation
  // recognise a self-evaluation by pointer.
  return induced_velocity(p, std::span<const float>(p.x.data(), p.size()), std::span<const float>(p.y.data(), p.size()),
                          std::span<const float>(p.z.data(), p.size()), eval, path, speed);
}

}  // namespace

std::vector<float> induced_speeds(std::span<const Velocity3f> v) {
  std::vector<float> s(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) s[i] = std::sqrt(v[i].u * v[i].u + v[i].v * v[i].v + v[i].w * v[i].w);
  return s;
}

// Explicit midpoint step. The velocity at the current positions moves a copy half a step. The
// velocity of that copy on itself then moves the original positions a full step.
void advect_wake(ParticleSet& wake, float ux, float uy, float uz, float dt, const VelocityEvaluator& eval,
                 KernelPath path, std::span<const float> speed, std::vector<float>* speed_out) {
  const std::size_t n = wake.size();
  if (speed_out) speed_out->clear();
  if (n == 0) return;
  const bool error_driven = eval.error_driven();
  // Incoming speeds are used only by an error-driven evaluator and only when there is one per
  // particle; otherwise the first evaluation runs without them.
  if (!error_driven || speed.size() != n) speed = {};
  const std::vector<Velocity3f> q = self_velocity(wake, eval, path, speed);
  // The copy carries strengths and cores along, so only its positions differ from the wake's.
  ParticleSet mid = wake;
  const float half = dt / 2.0f;
  for (std::size_t i = 0; i < n; ++i) {
    mid.x[i] = wake.x[i] + half * (ux + q[i].u);
    mid.y[i] = wake.y[i] + half * (uy + q[i].v);
    mid.z[i] = wake.z[i] + half * (uz + q[i].w);
  }
  const std::vector<float> q_speed = error_driven ? induced_speeds(q) : std::vector<float>{};
  const std::vector<Velocity3f> r = self_velocity(mid, eval, path, q_speed);
  for (std::size_t i = 0; i < n; ++i) {
    wake.x[i] = wake.x[i] + dt * (ux + r[i].u);
    wake.y[i] = wake.y[i] + dt * (uy + r[i].v);
    wake.z[i] = wake.z[i] + dt * (uz + r[i].w);
  }
  // Leaves speed_out empty unless the evaluator is error-driven; otherwise it holds the midpoint
  // speeds for the next step's first evaluation.
  if (speed_out && error_driven) *speed_out = induced_speeds(r);
}

}  // namespace aelith::vpm
