// Far-field choices of the tree evaluation.
//
// The rotor's own tree evaluation (FarField::lists) takes every accepted
// node as one regularised particle and sums a target's far nodes as one list
// after its leaves; its results are fixed to the bit. The other choices trade
// those exact bits for speed or accuracy, and are opt-in:
//
//   FarField::monopole    the same nodes accepted by the same test
//                         ((2h)^2 < theta^2 |t - c|^2) and the same
//                         monopoles, but each contribution is added to its
//                         target as the group walk meets it (eight targets
//                         side by side), and leaves are summed over their real
//                         particles only. Differs from `lists` by rounding
//                         (about 1e-7 relative).
//
//   FarField::quadrupole  each node is expanded to second order about its
//                         centroid with the regularised kernel itself (no
//                         singular far-field law: close cells stay right),
//                         using its strength moments sum(alpha),
//                         sum(alpha d^T) and sum(alpha d d^T), the
//                         |alpha|-weighted mean squared core s of its
//                         particles and the first-order term of their core
//                         spread, sum(alpha (sg^2 - s)). Targets walk in
//                         groups of 8 neighbours; a node is accepted when
//                         every one of its particles lies within theta times
//                         the distance from its centroid to the group's
//                         bounding box (b_max < theta dist), so theta has its
//                         own scale here (no target is given a node with
//                         b_max >= theta |t - c|); leaves of at most 4
//                         particles are always summed directly. The error
//                         falls about as theta^3. On marched rotor wakes of
//                         20,000 and 70,000 particles theta 0.7 gives a
//                         median error of 0.7 to 0.9% against the direct sum
//                         (the rotor's tree at its default 0.5: 2 to 5.5%)
//                         and a tail (99th percentile, maximum) a third of
//                         the rotor tree's; above 0.7 the tail grows fast.
//                         With a tolerance and speed estimates the nodes are
//                         chosen by their error instead (see
//                         induced_velocity_far_field): at the same median
//                         error, less work and a smaller tail.
//
// Every choice sums each target in a fixed order on one thread: results do
// not depend on the number of threads. The opt-in choices fuse multiplies and
// adds on processors with FMA, so there they differ from a processor without
// it by rounding; the rotor's own evaluation gives the same bits on both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "aelith/vpm/particles.hpp"
#include "aelith/vpm/velocity.hpp"

namespace aelith::vpm {

enum class FarField : std::uint8_t { lists, monopole, quadrupole };

// The tree evaluation to use where the rotor's settings ask for the tree.
// theta replaces bh_theta; FarFieldOptions{FarField::lists, bh_theta} is the
// rotor's own evaluation.
struct FarFieldOptions {
  FarField kind = FarField::lists;
  float theta = 0.5f;
  // Quadrupole only: > 0 turns on the error-driven acceptance for the
  // evaluations given speed estimates (see induced_velocity_far_field).
  float tolerance = 0.0f;
  bool error_driven() const { return kind == FarField::quadrupole && tolerance > 0.0f; }
  friend bool operator==(const FarFieldOptions&, const FarFieldOptions&) = default;
};

// Interaction counts of one evaluation: source particles and far nodes
// evaluated per target, summed over targets (filler lanes not counted).
struct FarFieldStats {
  std::uint64_t near_pairs = 0;
  std::uint64_t far_nodes = 0;
};

// Tree evaluation of the velocity the sources induce at the targets (three
// arrays of one length m; m velocities in target order) with the chosen far
// field and opening parameter. Targets that are the sources' own position
// arrays are walked in tree order, others in Morton order. With
// FarField::lists this is induced_velocity_tree. `stats`, when given,
// receives the interaction counts (not for `lists`).
//
// Error-driven acceptance: with the quadrupole, a tolerance > 0 and `speed`
// (m estimates of the induced speed |u| at the targets [m/s], such as those
// of a previous evaluation), a node is accepted for a group of targets when
// the estimate of its truncation error, sum|alpha| b_max^3 / (4 pi e^5) with
// e the distance from its centroid to the group, is below tolerance times
// the group's slowest speed, and b_max < 0.9 e (the expansion converges
// there). Strong nodes near slow targets are opened; weak ones are taken
// early. A group with a speed that is not positive and finite uses theta.
// Without `speed`, or with tolerance 0, theta alone decides.
std::vector<Velocity3f> induced_velocity_far_field(const ParticleSet& sources, std::span<const float> tx,
                                                   std::span<const float> ty, std::span<const float> tz,
                                                   const FarFieldOptions& options,
                                                   KernelPath path = KernelPath::dispatched,
                                                   FarFieldStats* stats = nullptr,
                                                   std::span<const float> speed = {});

}  // namespace aelith::vpm
