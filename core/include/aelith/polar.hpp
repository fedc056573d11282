// Airfoil polars: section lift and drag coefficients against angle of attack.
//
// LinearPolar: linear lift curve with constant drag below stall; above stall a
// flat-topped lift (magnitude of the lift at +stall, sign of alpha) and drag
// growing by 1 per radian of excess angle. TabulatedPolar: (alpha, cl, cd)
// rows interpolated linearly, end rows held beyond the table.
//
// cl_cd() is called for every blade element of every solver iteration: it is
// inline, allocation-free and defined here so the model templates inline it.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "aelith/error.hpp"

namespace aelith {

// Section lift and drag coefficients.
struct ClCd {
  double cl = 0.0;
  double cd = 0.0;
};

// Linear polar parameters with the stall angle in degrees (the airfoil record
// of a rotor definition).
struct LinearPolarParameters {
  double CL0 = 0.0;
  double CL_alpha_per_rad = 0.0;
  double CD0 = 0.0;
  double alpha_stall_deg = 0.0;
};

struct LinearPolar {
  double CL0 = 0.0;
  double CL_alpha_per_rad = 0.0;
  double CD0 = 0.0;
  double alpha_stall_rad = 0.0;  // stall angle magnitude

  // Same coefficients, stall angle converted as alpha_stall_deg * 0.017453292519943295.
  static LinearPolar from_parameters(const LinearPolarParameters& p) {
    return {p.CL0, p.CL_alpha_per_rad, p.CD0, p.alpha_stall_deg * 0.017453292519943295};
  }

  // Attached when alpha_stall_rad > |alpha| (so a NaN angle takes the stalled branch).
  ClCd cl_cd(double alpha) const {
    const double abs_alpha = std::fabs(alpha);
    if (alpha_stall_rad > abs_alpha) return {CL0 + alpha * CL_alpha_per_rad, CD0};
    const double cl_stall = std::fabs(CL0 + alpha_stall_rad * CL_alpha_per_rad);
    return {std::copysign(cl_stall, alpha), (abs_alpha - alpha_stall_rad) + CD0};
  }

  // cl[k], cd[k] for alpha[k], k < n, branch-free over vector lanes. Same values as
  // cl_cd() except for a NaN angle, which is taken as attached (cl NaN, cd = CD0).
  void cl_cd_arr(const double* alpha, std::size_t n, double* cl, double* cd) const;
};

class TabulatedPolar {
 public:
  // Copies the table. Fails with "alpha, cl, cd must have the same length" or
  // "polar table is empty" (value errors).
  static Result<TabulatedPolar> create(std::vector<double> alpha_rad, std::vector<double> cl,
                                       std::vector<double> cd);

  std::size_t size() const noexcept { return alpha_.size(); }
  const std::vector<double>& alpha_rad() const noexcept { return alpha_; }
  const std::vector<double>& cl() const noexcept { return cl_; }
  const std::vector<double>& cd() const noexcept { return cd_; }

  // Linear interpolation by bisection; end rows held; a NaN angle gives NaN for both.
  ClCd cl_cd(double alpha) const {
    const double* a = alpha_.data();
    const std::size_t n = alpha_.size();
    if (a[0] >= alpha) return {cl_[0], cd_[0]};
    if (alpha >= a[n - 1]) return {cl_[n - 1], cd_[n - 1]};
    std::size_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      if (alpha >= a[mid]) lo = mid; else hi = mid;
    }
    const double t = (alpha - a[lo]) / (a[hi] - a[lo]);
    return {cl_[lo] + t * (cl_[hi] - cl_[lo]), cd_[lo] + t * (cd_[hi] - cd_[lo])};
  }

  // cl[k], cd[k] = cl_cd(alpha[k]) for k < n.
  void cl_cd_arr(const double* alpha, std::size_t n, double* cl, double* cd) const;

 private:
  TabulatedPolar() = default;
  std::vector<double> alpha_, cl_, cd_;
};

// One table per radial blade element (element j uses tables[j]): a blade whose
// section changes from root to tip. Models built on it need exactly one table
// per element.
struct ElementPolars {
  std::vector<TabulatedPolar> tables;
};

// Fails with value error "element polars need at least one table" for none.
Result<ElementPolars> make_element_polars(std::vector<TabulatedPolar> tables);

// The polar of blade element j: the polar itself for a whole-blade polar, the
// element's own table otherwise (j < tables.size(), which the models check
// when they are built).
inline const LinearPolar& polar_at(const LinearPolar& p, std::size_t) noexcept { return p; }
inline const TabulatedPolar& polar_at(const TabulatedPolar& p, std::size_t) noexcept { return p; }
inline const TabulatedPolar& polar_at(const ElementPolars& p, std::size_t j) noexcept { return p.tables[j]; }

// Whether the polar serves a blade of n elements.
inline bool covers_elements(const LinearPolar&, std::size_t) noexcept { return true; }
inline bool covers_elements(const TabulatedPolar&, std::size_t) noexcept { return true; }
inline bool covers_elements(const ElementPolars& p, std::size_t n) noexcept { return p.tables.size() == n; }

}  // namespace aelith
