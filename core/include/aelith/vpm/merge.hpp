// Merging of compact, coherent particle clusters of the wake.
//
// A cluster is an octree cell (the build form of the Barnes-Hut tree) whose
// edge is small against its particles' mean core size and whose strengths
// point the same way; it is replaced by one particle at its |alpha|-weighted
// centroid carrying the summed strength and the |alpha|-weighted mean core.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aelith/vpm/particles.hpp"

namespace aelith::vpm {

// Whether the merge runs in this step. psi is the azimuth at the start of the
// step (in [0, 2 pi)), dpsi = omega dt its advance, n the particle count after
// trimming, spreading and decay. Due when merging is on, merge_every != 0,
// the interval beta = dpsi * merge_every is > 0, n >= merge_min_particles and
// the step crosses a multiple of beta.
bool merge_due(bool merge_wake, std::uint64_t merge_every, std::uint64_t merge_min_particles, double psi, double dpsi,
               std::size_t n);

// The merged wake. With n <= min_count an unchanged copy. Otherwise the
// cells of the octree are walked from the root in octant pre-order: a cell
// that passes the size (2h <= kappa * mean core), coherence
// (chi_min * sum|alpha| <= |sum alpha|) and, when region_dist > 0, region
// (centroid at least region_dist from the origin) tests becomes one particle;
// a leaf that does not keeps its particles; an internal cell that does not is
// visited child by child.
ParticleSet merge_wake_particles(const ParticleSet& wake, std::uint64_t min_count, float kappa, float chi_min,
                                 float region_dist);

}  // namespace aelith::vpm
