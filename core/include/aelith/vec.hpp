// Vec3, Mat3 and the frame conventions shared by every model.
//
// World frame: the inertial frame of the caller (no axis is privileged).
// Hub frame: attached to the hub, not spinning with the blades; z is the shaft
// axis and rotor thrust acts along hub -z. R_hub maps hub-frame components to
// world components (v_world = R_hub * v_hub); its third column is the shaft
// axis n in world coordinates.
#pragma once

#include <array>
#include <cmath>

namespace aelith {

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;

  constexpr double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
constexpr Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }
constexpr Vec3& operator-=(Vec3& a, Vec3 b) { return a = a - b; }
constexpr double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(Vec3 a) { return std::sqrt(dot(a, a)); }

// Row-major 3x3 matrix: m[0..2] is row 0, m[3..5] row 1, m[6..8] row 2.
struct Mat3 {
  std::array<double, 9> m{};

  constexpr double operator()(int row, int col) const { return m[3 * row + col]; }
  constexpr double& operator()(int row, int col) { return m[3 * row + col]; }
  constexpr Vec3 column(int col) const { return {m[col], m[3 + col], m[6 + col]}; }
  friend constexpr bool operator==(const Mat3&, const Mat3&) = default;

  static constexpr Mat3 identity() { return Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }
};

// M * v
constexpr Vec3 operator*(const Mat3& M, Vec3 v) {
  return {M.m[0] * v.x + M.m[1] * v.y + M.m[2] * v.z,
          M.m[3] * v.x + M.m[4] * v.y + M.m[5] * v.z,
          M.m[6] * v.x + M.m[7] * v.y + M.m[8] * v.z};
}

// M^T * v
constexpr Vec3 mul_transpose(const Mat3& M, Vec3 v) {
  return {M.m[0] * v.x + M.m[3] * v.y + M.m[6] * v.z,
          M.m[1] * v.x + M.m[4] * v.y + M.m[7] * v.z,
          M.m[2] * v.x + M.m[5] * v.y + M.m[8] * v.z};
}

// Degrees to radians, applied as a product everywhere a field ends in _deg.
inline constexpr double DEG_TO_RAD = 0.017453292519943295;

}  // namespace aelith
