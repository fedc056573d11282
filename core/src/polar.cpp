/*
 * Evaluates lift and drag coefficients of aerofoil sections and checks the tables behind them. The
 * linear polar is evaluated four angles at a time by a branch-free vector kernel, with a scalar
 * tail; the tabulated polar evaluates each angle through its own lookup. A section polar gathers
 * one table per Mach and Reynolds point into a shared Data block. When the tables' angle grids
 * differ, they are resampled onto their common grid if it stays small, so one angle lookup can
 * serve them all.
 */
#include "aelith/polar.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "simd.hpp"

namespace aelith {

namespace {

using simd::v4d;
using simd::v4i;

// Attached flow gives cl = CL0 + CLa alpha and cd = CD0. From the stall angle outward, cl holds
// the stall magnitude with alpha's sign and cd grows by the excess angle. With CL0 = 0.2, CLa =
// 6.28 and a_s = 0.25 the magnitude is 1.771, so alpha = -0.3 yields cl = -1.771 and cd = CD0 +
// 0.05.
AELITH_CLONES
void linear_cl_cd_block(double CL0, double CLa, double CD0, double a_s, const double* alpha,
                        std::size_t n, double* cl, double* cd) {
  constexpr std::int64_t sign_bit = INT64_MIN;
  // The magnitude is taken at the positive stall angle only, so stall at negative alpha mirrors
  // the positive side.
  const double cl_stall_mag = std::fabs(CL0 + a_s * CLa);
  const v4d vCL0 = {CL0, CL0, CL0, CL0};
  const v4d vCLa = {CLa, CLa, CLa, CLa};
  const v4d vCD0 = {CD0, CD0, CD0, CD0};
  const v4d vas = {a_s, a_s, a_s, a_s};
  const v4d vmag = {cl_stall_mag, cl_stall_mag, cl_stall_mag, cl_stall_mag};
  const v4i vsign = {sign_bit, sign_bit, sign_bit, sign_bit};
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    v4d a;
    // memcpy loads and stores four doubles with no alignment required of the caller's arrays.
    std::memcpy(&a, alpha + k, sizeof a);
    const v4i abits = (v4i)a;
    // Clearing the sign bit gives |alpha| without a branch; abits keeps alpha's own sign for the
    // stalled lift.
    const v4i absbits = abits & ~vsign;
    const v4d abs_a = (v4d)absbits;
    // Stalled when |alpha| >= stall; a NaN lane compares false and stays attached.
    const v4i stalled = abs_a >= vas;
    const v4d cl_att = vCL0 + a * vCLa;
    const v4d cd_att = vCD0;
    // ORing alpha's sign bit into the stall magnitude acts as copysign in each lane.
    const v4i cl_st_bits = (v4i)vmag | (abits & vsign);
    const v4d cd_st = (abs_a - vas) + vCD0;
    const v4i cl_bits = (stalled & cl_st_bits) | (~stalled & (v4i)cl_att);
    const v4i cd_bits = (stalled & (v4i)cd_st) | (~stalled & (v4i)cd_att);
    std::memcpy(cl + k, &cl_bits, sizeof cl_bits);
    std::memcpy(cd + k, &cd_bits, sizeof cd_bits);
  }
  // Tail: the same selection rule one element at a time.
  for (; k < n; ++k) {
    const double a = alpha[k];
    const double abs_a = std::fabs(a);
    const bool stalled = abs_a >= a_s;
    cl[k] = stalled ? std::copysign(cl_stall_mag, a) : CL0 + a * CLa;
    cd[k] = stalled ? (abs_a - a_s) + CD0 : CD0;
  }
}

}  // namespace

void LinearPolar::cl_cd_arr(const double* alpha, std::size_t n, double* cl, double* cd) const {
  linear_cl_cd_block(CL0, CL_alpha_per_rad, CD0, alpha_stall_rad, alpha, n, cl, cd);
}

// Only matching lengths and a non-empty table are checked here; the arrays are moved into the
// polar.
Result<TabulatedPolar> TabulatedPolar::create(std::vector<double> alpha_rad, std::vector<double> cl,
                                              std::vector<double> cd) {
  if (alpha_rad.size() != cl.size() || alpha_rad.size() != cd.size())
    return value_error("alpha, cl, cd must have the same length");
  if (alpha_rad.empty()) return value_error("polar table is empty");
  TabulatedPolar p;
  p.alpha_ = std::move(alpha_rad);
  p.cl_ = std::move(cl);
  p.cd_ = std::move(cd);
  return p;
}

Result<ElementPolars> make_element_polars(std::vector<SectionPolar> tables) {
  if (tables.empty()) return value_error("element polars need at least one table");
  return ElementPolars{std::move(tables)};
}

namespace {

// Fails unless the grid is empty or finite and strictly increasing.
Result<std::size_t> grid_count(const std::vector<double>& g, const char* name) {
  for (std::size_t k = 0; k < g.size(); ++k) {
    if (!std::isfinite(g[k])) return value_error(std::string(name) + " values must be finite");
    if (k > 0 && !(g[k] > g[k - 1])) return value_error(std::string(name) + " values must be strictly increasing");
  }
  // An empty grid counts as one point, meaning one table along that axis. Mach {0.3, 0.6} with no
  // Reynolds grid needs 2 x 1 = 2 tables.
  return g.empty() ? std::size_t{1} : g.size();
}

}  // namespace

Result<SectionPolar> SectionPolar::create(std::vector<TabulatedPolar> tables, std::vector<double> mach,
                                          std::vector<double> re) {
  auto n_mach = grid_count(mach, "Mach");
  if (!n_mach.ok()) return std::move(n_mach).failure();
  auto n_re = grid_count(re, "Reynolds");
  if (!n_re.ok()) return std::move(n_re).failure();
  const std::size_t nm = n_mach.value(), nr = n_re.value();
  if (tables.size() != nm * nr)
    return value_error("a section polar needs one table per Mach and Reynolds number (" + std::to_string(nm * nr) +
                       "), got " + std::to_string(tables.size()));
  for (const TabulatedPolar& t : tables)
    if (t.size() == 0) return value_error("polar table is empty");
  auto d = std::make_shared<Data>();
  d->shared_alpha = true;
  // Vector equality: shared_alpha stays set only when every table has exactly the first table's
  // angles.
  for (const TabulatedPolar& t : tables) d->shared_alpha = d->shared_alpha && t.alpha_rad() == tables[0].alpha_rad();
  if (!d->shared_alpha) {
    // Every table on the union of the angle grids: the same piecewise-linear
    // functions (the end rows held beyond each table, as its lookup does), and
    // one angle lookup per evaluation. Kept apart when the union grows large.
    std::vector<double> grid;
    std::size_t largest = 0;
    for (const TabulatedPolar& t : tables) {
      grid.insert(grid.end(), t.alpha_rad().begin(), t.alpha_rad().end());
      largest = std::max(largest, t.size());
    }
    std::sort(grid.begin(), grid.end());
    grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
    // Two tables of 50 and 60 angles whose union has 110 are resampled, since 110 <= 240. Past
    // four times the largest table, each table keeps its own grid and shared_alpha stays false.
    if (grid.size() <= 4 * largest) {
      for (TabulatedPolar& t : tables) {
        std::vector<double> cl(grid.size()), cd(grid.size());
        // Each table is sampled at every union angle through its own lookup. create cannot fail
        // here, because the three arrays match the non-empty grid.
        t.cl_cd_arr(grid.data(), grid.size(), cl.data(), cd.data());
        t = TabulatedPolar::create(grid, std::move(cl), std::move(cd)).value();
      }
      d->shared_alpha = true;
    }
  }
  d->tables = std::move(tables);
  d->mach = std::move(mach);
  d->re = std::move(re);
  d->n_mach = nm;
  d->n_re = nr;
  return SectionPolar(std::move(d));
}

SectionPolar SectionPolar::single(TabulatedPolar table) {
  auto d = std::make_shared<Data>();
  d->tables.push_back(std::move(table));
  return SectionPolar(std::move(d));
}

// The linear polar and its compressibility kind are stored in the Data block in place of tables.
SectionPolar SectionPolar::linear(const LinearPolar& polar, Compressibility kind) {
  auto d = std::make_shared<Data>();
  d->lin = polar;
  d->kind = kind;
  return SectionPolar(std::move(d));
}

void TabulatedPolar::cl_cd_arr(const double* alpha, std::size_t n, double* cl, double* cd) const {
  for (std::size_t k = 0; k < n; ++k) {
    const ClCd c = cl_cd(alpha[k]);
    cl[k] = c.cl;
    cd[k] = c.cd;
  }
}

}  // namespace aelith
