#include "aelith/polar.hpp"

#include <cstdint>
#include <cstring>

#include "simd.hpp"

namespace aelith {

namespace {

using simd::v4d;
using simd::v4i;

AELITH_CLONES
void linear_cl_cd_block(double CL0, double CLa, double CD0, double a_s, const double* alpha,
                        std::size_t n, double* cl, double* cd) {
  constexpr std::int64_t sign_bit = INT64_MIN;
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
    std::memcpy(&a, alpha + k, sizeof a);
    const v4i abits = (v4i)a;
    const v4i absbits = abits & ~vsign;
    const v4d abs_a = (v4d)absbits;
    // Stalled when |alpha| >= stall; a NaN lane compares false and stays attached.
    const v4i stalled = abs_a >= vas;
    const v4d cl_att = vCL0 + a * vCLa;
    const v4d cd_att = vCD0;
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

Result<ElementPolars> make_element_polars(std::vector<TabulatedPolar> tables) {
  if (tables.empty()) return value_error("element polars need at least one table");
  return ElementPolars{std::move(tables)};
}

void TabulatedPolar::cl_cd_arr(const double* alpha, std::size_t n, double* cl, double* cd) const {
  for (std::size_t k = 0; k < n; ++k) {
    const ClCd c = cl_cd(alpha[k]);
    cl[k] = c.cl;
    cd[k] = c.cd;
  }
}

}  // namespace aelith
