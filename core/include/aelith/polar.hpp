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
#include <memory>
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

// The air a blade section works in: density, speed of sound and dynamic
// viscosity (sea-level standard air by default).
struct AirProperties {
  double rho_kg_m3 = 1.225;
  double speed_of_sound_m_s = 340.294;
  double dynamic_viscosity_Pa_s = 1.7894e-5;
};

// An element's Mach number W/a and Reynolds number rho W c / mu for the
// velocity components U_P, U_T (W = sqrt(U_P^2 + U_T^2)) and the chord c.
struct FlowNumbers {
  double mach = 0.0;
  double reynolds = 0.0;
};
inline FlowNumbers flow_numbers(double U_P, double U_T, double chord, const AirProperties& air) {
  const double W = std::sqrt(U_P * U_P + U_T * U_T);
  return {W / air.speed_of_sound_m_s, air.rho_kg_m3 * W * chord / air.dynamic_viscosity_Pa_s};
}

// Compressibility correction of a linear lift curve.
enum class Compressibility : int { none = 0, prandtl_glauert = 1 };

// Mach number at which the Prandtl-Glauert factor 1/sqrt(1 - M^2) stops
// growing: the factor of a faster element is that of this Mach number.
inline constexpr double PRANDTL_GLAUERT_CEILING = 0.9;

// A section polar over the flow: tables of c_l, c_d against angle of attack
// at a grid of Mach numbers and/or Reynolds numbers, or a linear lift curve
// whose slope follows the Mach number. Between grid values the coefficients
// are interpolated linearly (bilinearly over both), after the angle lookup
// in each table; beyond the ends of a grid the end tables hold. A section of
// one table is that table (the same values, bit for bit).
//
// Immutable once made; copies share the tables.
class SectionPolar {
 public:
  // tables: n_mach * n_re tables, Mach outermost (tables[i * n_re + k] at
  // mach[i], re[k]); an empty grid means the tables do not vary with that
  // number (its count is 1). Grids strictly increasing and finite. Fails with
  // value errors naming the rule.
  static Result<SectionPolar> create(std::vector<TabulatedPolar> tables, std::vector<double> mach,
                                     std::vector<double> re);
  // One table for every flow.
  static SectionPolar single(TabulatedPolar table);
  // A linear lift curve; with prandtl_glauert its CL0 and slope (so the whole
  // attached and stalled lift) scale with 1/sqrt(1 - M^2), M capped at
  // PRANDTL_GLAUERT_CEILING; the drag is unchanged.
  static SectionPolar linear(const LinearPolar& polar, Compressibility kind);

  std::size_t n_mach() const noexcept { return d_->n_mach; }
  std::size_t n_re() const noexcept { return d_->n_re; }
  const std::vector<double>& mach() const noexcept { return d_->mach; }
  const std::vector<double>& reynolds() const noexcept { return d_->re; }
  const std::vector<TabulatedPolar>& tables() const noexcept { return d_->tables; }
  bool is_linear() const noexcept { return d_->tables.empty(); }
  const LinearPolar& linear_polar() const noexcept { return d_->lin; }
  Compressibility compressibility() const noexcept { return d_->kind; }
  // Whether the coefficients depend on the flow (more than one table, or a
  // compressible linear curve).
  bool flow_dependent() const noexcept { return d_->tables.size() > 1 || d_->kind != Compressibility::none; }

  // Coefficients at angle of attack alpha [rad], Mach number and Reynolds number.
  ClCd cl_cd(double alpha, double mach, double re) const {
    const Data& d = *d_;
    if (d.tables.empty()) return linear_cl_cd(d, alpha, mach);
    if (d.tables.size() == 1) return d.tables[0].cl_cd(alpha);
    const Bracket m = bracket(d.mach, mach), r = bracket(d.re, re);
    const std::size_t n_re = d.n_re;
    if (d.shared_alpha) return shared_grid(d, alpha, m, r);
    ClCd out = blend_re(d, alpha, m.lo * n_re, r);
    if (m.t != 0.0) {
      const ClCd hi = blend_re(d, alpha, m.hi * n_re, r);
      out = {out.cl + m.t * (hi.cl - out.cl), out.cd + m.t * (hi.cd - out.cd)};
    }
    return out;
  }

 private:
  struct Data {
    std::vector<TabulatedPolar> tables;
    std::vector<double> mach, re;  // one value or more when present, empty when absent
    std::size_t n_mach = 1, n_re = 1;
    bool shared_alpha = false;  // every table on the same angle grid
    LinearPolar lin{};
    Compressibility kind = Compressibility::none;
  };
  // The two grid values around v and the weight of the upper one; lo == hi,
  // t == 0 outside the grid (the end holds) and for a single value.
  struct Bracket {
    std::size_t lo = 0, hi = 0;
    double t = 0.0;
  };
  static Bracket bracket(const std::vector<double>& g, double v) {
    const std::size_t n = g.size();
    if (n < 2 || !(v > g[0])) return {0, 0, 0.0};  // NaN takes the lower end
    if (v >= g[n - 1]) return {n - 1, n - 1, 0.0};
    std::size_t lo = 0;
    while (lo + 2 < n && v >= g[lo + 1]) ++lo;
    return {lo, lo + 1, (v - g[lo]) / (g[lo + 1] - g[lo])};
  }
  static ClCd blend_re(const Data& d, double alpha, std::size_t row, const Bracket& r) {
    ClCd out = d.tables[row + r.lo].cl_cd(alpha);
    if (r.t != 0.0) {
      const ClCd hi = d.tables[row + r.hi].cl_cd(alpha);
      out = {out.cl + r.t * (hi.cl - out.cl), out.cd + r.t * (hi.cd - out.cd)};
    }
    return out;
  }
  // The tables share one angle grid: one angle lookup for all of them.
  static ClCd shared_grid(const Data& d, double alpha, const Bracket& m, const Bracket& r) {
    const TabulatedPolar& t0 = d.tables[0];
    const double* a = t0.alpha_rad().data();
    const std::size_t n = t0.size();
    std::size_t lo = 0, hi = 0;
    double t = 0.0;
    if (!(a[0] >= alpha)) {
      if (alpha >= a[n - 1]) {
        lo = hi = n - 1;
      } else if (alpha == alpha) {
        hi = n - 1;
        while (hi - lo > 1) {
          const std::size_t mid = (lo + hi) / 2;
          if (alpha >= a[mid]) lo = mid; else hi = mid;
        }
        t = (alpha - a[lo]) / (a[hi] - a[lo]);
      } else {
        return {alpha, alpha};  // NaN angle
      }
    }
    auto at = [&](std::size_t k) -> ClCd {
      const TabulatedPolar& p = d.tables[k];
      const double* cl = p.cl().data();
      const double* cd = p.cd().data();
      if (lo == hi) return {cl[lo], cd[lo]};
      return {cl[lo] + t * (cl[hi] - cl[lo]), cd[lo] + t * (cd[hi] - cd[lo])};
    };
    auto row = [&](std::size_t i) -> ClCd {
      ClCd out = at(i * d.n_re + r.lo);
      if (r.t != 0.0) {
        const ClCd up = at(i * d.n_re + r.hi);
        out = {out.cl + r.t * (up.cl - out.cl), out.cd + r.t * (up.cd - out.cd)};
      }
      return out;
    };
    ClCd out = row(m.lo);
    if (m.t != 0.0) {
      const ClCd up = row(m.hi);
      out = {out.cl + m.t * (up.cl - out.cl), out.cd + m.t * (up.cd - out.cd)};
    }
    return out;
  }
  static ClCd linear_cl_cd(const Data& d, double alpha, double mach) {
    ClCd c = d.lin.cl_cd(alpha);
    if (d.kind == Compressibility::prandtl_glauert) {
      const double m = mach < PRANDTL_GLAUERT_CEILING ? std::fabs(mach) : PRANDTL_GLAUERT_CEILING;
      c.cl /= std::sqrt(1.0 - m * m);
    }
    return c;
  }

  explicit SectionPolar(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  std::shared_ptr<const Data> d_;
};

// Whether a polar's coefficients take the element's Mach and Reynolds numbers.
template <class P>
concept FlowPolar = requires(const P& p, double a) { p.cl_cd(a, a, a); };

// The section coefficients of `polar` at angle of attack alpha for an element
// with velocity components U_P, U_T and chord c in `air`; a polar that does not
// depend on the flow is evaluated at alpha alone.
template <class P>
inline ClCd section_coefficients(const P& polar, double alpha, double U_P, double U_T, double chord,
                                 const AirProperties& air) {
  if constexpr (FlowPolar<P>) {
    if (!polar.flow_dependent()) return polar.cl_cd(alpha, 0.0, 0.0);  // one table: no flow numbers needed
    const FlowNumbers f = flow_numbers(U_P, U_T, chord, air);
    return polar.cl_cd(alpha, f.mach, f.reynolds);
  } else {
    (void)U_P, (void)U_T, (void)chord, (void)air;
    return polar.cl_cd(alpha);
  }
}

// One section polar per radial blade element (element j uses tables[j]): a
// blade whose section changes from root to tip, or whose sections depend on
// the flow. Models built on it need exactly one section per element.
struct ElementPolars {
  std::vector<SectionPolar> tables;
};

// Fails with value error "element polars need at least one table" for none.
Result<ElementPolars> make_element_polars(std::vector<SectionPolar> tables);

// The polar of blade element j: the polar itself for a whole-blade polar, the
// element's own table otherwise (j < tables.size(), which the models check
// when they are built).
inline const LinearPolar& polar_at(const LinearPolar& p, std::size_t) noexcept { return p; }
inline const TabulatedPolar& polar_at(const TabulatedPolar& p, std::size_t) noexcept { return p; }
inline const SectionPolar& polar_at(const ElementPolars& p, std::size_t j) noexcept { return p.tables[j]; }

// Whether the polar serves a blade of n elements.
inline bool covers_elements(const LinearPolar&, std::size_t) noexcept { return true; }
inline bool covers_elements(const TabulatedPolar&, std::size_t) noexcept { return true; }
inline bool covers_elements(const ElementPolars& p, std::size_t n) noexcept { return p.tables.size() == n; }

}  // namespace aelith
