/*
 * Derives blade quantities from a BladeGeometry: span, a control-point radius, annular disk area
 * and solidity, plus chord and twist at any radius. Chord and twist come from linear interpolation
 * over the radial station tables when those are usable, else from the single chord_m and twist_deg
 * values.
 */
#include "aelith/blade.hpp"

#include <algorithm>
#include <numbers>

namespace aelith {

double span_m(const BladeGeometry& b) { return b.radius_m - b.root_cutout_m; }

double r_cp_m(const BladeGeometry& b) {
  // Two thirds of the span out from the cutout: radius 1.0 with cutout 0.1 gives 0.1 + 0.9 * 2/3 =
  // 0.7.
  return b.root_cutout_m + (b.radius_m - b.root_cutout_m) * 0.6666666666666666;
}

double disk_area_m2(const BladeGeometry& b) {
  return (b.radius_m * b.radius_m - b.root_cutout_m * b.root_cutout_m) * std::numbers::pi;
}

double solidity(const BladeGeometry& b) {
  // Uses the uniform chord_m even when station chords exist: 3 blades, chord 0.1 and radius 1 give
  // 0.3/pi ≈ 0.0955.
  return (static_cast<double>(b.n_blades) * b.chord_m) / (b.radius_m * std::numbers::pi);
}

// Stations count only when there are at least two and all three tables have the same length;
// otherwise chord_at and twist_at fall back to the uniform values.
bool has_radial_stations(const BladeGeometry& b) {
  const std::size_t n = b.r_stations_m.size();
  return n >= 2 && b.chord_stations_m.size() == n && b.twist_stations_deg.size() == n;
}

// Expects rs ascending and non-empty, with values at least as long. Radii outside the table take
// the end values rather than extrapolating.
double interpolate_station(double r, std::span<const double> rs, std::span<const double> values) {
  const std::size_t n = rs.size();
  if (rs[0] >= r) return values[0];
  if (r >= rs[n - 1]) return values[n - 1];
  // Bisection for the first station above r (lower_bound style on a half-open range).
  std::size_t base = 0, size = n;
  while (size > 1) {
    const std::size_t half = size / 2;
    const std::size_t mid = base + half;
    if (r >= rs[mid]) base = mid;
    size -= half;
  }
  // base ends at the last station with rs[base] <= r, so i is the upper end of the interval
  // holding r, and the clamps keep i - 1 and i valid. With rs = {0, 1, 2} and r = 1.5, base is 1
  // and i is 2, giving the value halfway between values[1] and values[2].
  std::size_t i = (r >= rs[base]) ? base + 1 : base;
  i = std::max<std::size_t>(i, 1);
  i = std::min<std::size_t>(i, n - 1);
  const double a = rs[i - 1], b = rs[i];
  return values[i - 1] + ((r - a) / (b - a)) * (values[i] - values[i - 1]);
}

double chord_at(const BladeGeometry& b, double r) {
  return has_radial_stations(b) ? interpolate_station(r, b.r_stations_m, b.chord_stations_m) : b.chord_m;
}

double twist_at(const BladeGeometry& b, double r) {
  return has_radial_stations(b) ? interpolate_station(r, b.r_stations_m, b.twist_stations_deg) : b.twist_deg;
}

}  // namespace aelith
