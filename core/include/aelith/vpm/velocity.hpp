// Velocity induced by a set of regularised vortex particles.
//
// Regularised kernel (high-order algebraic smoothing of Winckelmans and
// Leonard): for a target t and a particle at p with strength alpha and core
// size sigma, with d = t - p and rho^2 = |d|^2 / sigma^2,
//   k = (rho^2 + 2.5) / (sigma^3 (rho^2 + 1)^2 sqrt(rho^2 + 1)),
//   u(t) = 1/(4 pi) * sum over particles of k (alpha x d).
// The factor k stays finite at rho = 0, and alpha x d vanishes there, so a
// target on a particle receives nothing from it without any special case.
//
// Sources are evaluated eight at a time in single precision: each target
// keeps three 8-lane running sums, lane j collecting sources j, j+8, j+16, ...
// in block order; 1/(4 pi) and the sum over lanes are applied once at the
// end. Every target is summed in a fixed order by one thread, so results do
// not depend on the number of threads, and no floating-point contraction is
// used, so the dispatched vector code gives the same bits as the baseline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "aelith/vpm/particles.hpp"
#include "aelith/vpm/tree.hpp"

namespace aelith::vpm {

// 1/(4 pi) in single precision.
inline constexpr float kInvFourPi = 0.07957747f;
// Targets per parallel work item of the tree evaluation (and per far-field list).
inline constexpr std::size_t kTreeChunk = 64;
// Targets per parallel work item of the direct evaluation.
inline constexpr std::size_t kDirectChunk = 8;

// Which compiled form of the kernel runs: the one chosen at run time for this
// processor, or the baseline x86-64 form (for checking that both agree).
enum class KernelPath { dispatched, baseline };

// Direct summation over all sources at the targets (tx[i], ty[i], tz[i]).
// The three target arrays must have one length m; the result holds m
// velocities in target order. No sources or no targets give zeros.
std::vector<Velocity3f> induced_velocity_direct(const ParticleSet& sources, std::span<const float> tx,
                                                std::span<const float> ty, std::span<const float> tz,
                                                KernelPath path = KernelPath::dispatched);

// Barnes-Hut evaluation with opening parameter theta: a node is taken as one
// regularised particle when its edge length is below theta times its distance
// to the target. theta = 0 gives the direct sum in another order.
std::vector<Velocity3f> induced_velocity_tree(const ParticleSet& sources, std::span<const float> tx,
                                              std::span<const float> ty, std::span<const float> tz, float theta,
                                              KernelPath path = KernelPath::dispatched);

// Tree evaluation over an already built tree.
std::vector<Velocity3f> induced_velocity_tree(const ParticleTree& tree, std::span<const float> tx,
                                              std::span<const float> ty, std::span<const float> tz, float theta,
                                              KernelPath path = KernelPath::dispatched);

}  // namespace aelith::vpm
