// Wake particle merging over the octree build form.
#include "aelith/vpm/merge.hpp"

#include <cmath>
#include <limits>

#include "aelith/vpm/tree.hpp"

namespace aelith::vpm {

bool merge_due(bool merge_wake, std::uint64_t merge_every, std::uint64_t merge_min_particles, double psi, double dpsi,
               std::size_t n) {
  if (!merge_wake || merge_every == 0) return false;
  const double beta = dpsi * static_cast<double>(merge_every);
  // A zero, negative or NaN beta turns merging off.
  if (!(beta > 0.0)) return false;
  if (static_cast<std::uint64_t>(n) < merge_min_particles) return false;
  return std::floor((psi + dpsi) / beta) > std::floor(psi / beta);
}

namespace {

struct MergeWalk {
  const ParticleSet& p;
  const TreeBuild& t;
  float kappa, chi_min, region_dist;
  ParticleSet& out;

  // Each test is phrased so that a NaN operand lets it pass.
  bool mergeable(const BuildNode& n) const {
    // The node's cube width 2h must not exceed kappa times its core size.
    if (2.0f * n.h > kappa * n.sg) return false;
    const float a = std::sqrt(n.Ax * n.Ax + n.Ay * n.Ay + n.Az * n.Az);
    // Requires |A| >= chi_min * S, so nodes whose vectors largely cancel are kept apart.
    if (chi_min * n.S > a) return false;
    // With a positive region_dist, only nodes whose centroid lies at least that far from the
    // origin merge.
    if (region_dist > 0.0f && region_dist * region_dist > n.cx * n.cx + n.cy * n.cy + n.cz * n.cz) return false;
    return true;
  }

  void visit(std::size_t k) {
    const BuildNode& n = t.nodes[k];
    if (mergeable(n)) {
      float sg = n.sg;
      // Zero, subnormal, negative or NaN cores become the smallest normal float.
      if (!(sg >= std::numeric_limits<float>::min())) sg = std::numeric_limits<float>::min();
      out.push(n.cx, n.cy, n.cz, n.Ax, n.Ay, n.Az, sg);
    } else if (n.leaf) {
      const std::uint32_t* idx = t.leaf_indices(n);
      for (std::uint32_t j = 0; j < n.count; ++j) {
        const std::uint32_t i = idx[j];
        out.push(p.x[i], p.y[i], p.z[i], p.ax[i], p.ay[i], p.az[i], p.sg[i]);
      }
    } else {
      for (std::int32_t c : n.child) {
        if (c >= 0) visit(static_cast<std::size_t>(c));
      }
    }
  }
};

}  // namespace

ParticleSet merge_wake_particles(const ParticleSet& wake, std::uint64_t min_count, float kappa, float chi_min,
                                 float region_dist) {
  const std::size_t n = wake.size();
  // Sets of at most min_count particles are returned as they are.
  if (static_cast<std::uint64_t>(n) <= min_count) return wake;
  const TreeBuild t = TreeBuild::build(wake);
  ParticleSet out(n);
  MergeWalk w{wake, t, kappa, chi_min, region_dist, out};
  // Starting at the root, each top-most mergeable node becomes one particle.
  w.visit(0);
  return out;
}

}  // namespace aelith::vpm
