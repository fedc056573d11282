// Text forms of 64-bit floats used in reprs.
//
// Both forms use the shortest decimal that reads back to the same value.
#pragma once

#include <string>

#include "aelith/vec.hpp"

namespace aelith {

// Debug form, used for vector components: exponent form ("1e16", "1.5e-7")
// when the value is finite, non-zero and |v| >= 1e16 or |v| < 1e-4; otherwise
// positional with at least one fractional digit ("250.0", "-1.5", "0.0").
// "NaN", "inf", "-inf" for the non-finite values.
std::string format_debug(double v);

// Plain form, used for scalars: always positional, no fractional part for
// integral values ("12.5", "3", "0.00001", "10000000000000000").
std::string format_plain(double v);

// "Vec3([x, y, z])" with each component in the debug form.
std::string format_debug(const Vec3& v);

}  // namespace aelith
