// Blade planform: blade count, radius, root cut-out, chord and twist (constant
// or tabulated at radial stations), element count and the tip-loss switch.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace aelith {

struct BladeGeometry {
  std::uint64_t n_blades = 0;
  double radius_m = 0.0;
  double root_cutout_m = 0.0;
  double chord_m = 0.0;      // constant chord, used when the stations are not usable
  double twist_deg = 0.0;    // constant twist, used when the stations are not usable
  std::uint64_t n_elements = 0;
  std::vector<double> r_stations_m;
  std::vector<double> chord_stations_m;
  std::vector<double> twist_stations_deg;
  bool tip_loss = true;
};

// R - r0.
double span_m(const BladeGeometry& b);
// r0 + two thirds of the span.
double r_cp_m(const BladeGeometry& b);
// (R^2 - r0^2) * pi: the annulus swept by the active span.
double disk_area_m2(const BladeGeometry& b);
// B * c / (R * pi), with the constant chord.
double solidity(const BladeGeometry& b);
// True when there are at least two stations and the three lists have equal length.
bool has_radial_stations(const BladeGeometry& b);

// Piecewise-linear lookup of `values` over the station radii, end values held
// outside the range. Requires r_stations.size() >= 2 and values.size() == r_stations.size().
double interpolate_station(double r, std::span<const double> r_stations, std::span<const double> values);

// Chord [m] at radius r: stations when usable, else chord_m.
double chord_at(const BladeGeometry& b, double r);
// Twist [deg] at radius r: stations when usable, else twist_deg.
double twist_at(const BladeGeometry& b, double r);

}  // namespace aelith
