// Double to single precision for the particle wake.
#pragma once

#include <limits>

namespace aelith {

// IEEE 754 narrowing (round to nearest, overflow to infinity, NaN kept),
// spelled out because converting an out-of-range double to float is
// undefined behaviour in C++. Values from 2^128 - 2^103 up round past
// FLT_MAX and become infinite.
inline float narrow_to_float(double v) {
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  if (v >= kOverflow) return std::numeric_limits<float>::infinity();
  if (v <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace aelith
