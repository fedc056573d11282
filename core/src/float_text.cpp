/*
 * Formats doubles as text from their shortest round-trip decimal digits, taken from std::to_chars
 * in scientific form. format_debug writes positional text with a forced fractional part for
 * magnitudes from 1e-4 up to below 1e16, and scientific notation outside that range. format_plain
 * always writes positional text with no forced fraction. Both keep the sign of negative zero and
 * write NaN, inf or -inf for non-finite values.
 */
#include "aelith/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace aelith {
namespace {

// Shortest round-trip decimal of |v| (finite, non-zero) as digits d0 d1 ... dn
// and a decimal exponent e such that |v| = d0.d1...dn x 10^e.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

Decimal shortest_decimal(double magnitude) {
  char buf[64];
  // Scientific format with no precision gives the shortest digits that round-trip: 0.015625
  // becomes "1.5625e-02", so the digits are 15625 and atoi turns "-02" into an exponent of -2.
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const auto e_pos = text.find('e');
  Decimal d;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') d.digits.push_back(c);
  }
  d.exponent = std::atoi(std::string(text.substr(e_pos + 1)).c_str());
  return d;
}

// Writes digits x 10^(exponent - digits.size() + 1) positionally.
std::string positional(const Decimal& d, bool force_fraction) {
  const int n = static_cast<int>(d.digits.size());
  // For digits 15625 with exponent -2, point is -1, so the first branch writes "0.", then one
  // zero, then the digits: 0.015625.
  const int point = d.exponent + 1;  // digits before the decimal point
  std::string out;
  if (point <= 0) {
    out = "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (point >= n) {
    out = d.digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    if (force_fraction) out += ".0";
  } else {
    out = d.digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

const char* non_finite(double v) {
  if (std::isnan(v)) return "NaN";
  return v > 0 ? "inf" : "-inf";
}

}  // namespace

std::string format_debug(double v) {
  if (!std::isfinite(v)) return non_finite(v);
  // signbit is true for -0.0, so negative zero prints as "-0.0" here and "-0" in format_plain.
  const std::string sign = std::signbit(v) ? "-" : "";
  const double a = std::fabs(v);
  if (a == 0.0) return sign + "0.0";
  const Decimal d = shortest_decimal(a);
  // Outside [1e-4, 1e16) the output is scientific with an unpadded exponent: 1.5e20 prints as
  // "1.5e20", and 1e-5 prints as "1e-5" with no point because it has a single digit.
  if (a >= 1e16 || a < 1e-4) {
    std::string out = sign;
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(d.exponent);
    return out;
  }
  return sign + positional(d, true);
}

std::string format_plain(double v) {
  if (!std::isfinite(v)) return non_finite(v);
  const std::string sign = std::signbit(v) ? "-" : "";
  const double a = std::fabs(v);
  if (a == 0.0) return sign + "0";
  return sign + positional(shortest_decimal(a), false);
}

std::string format_debug(const Vec3& v) {
  return "Vec3([" + format_debug(v.x) + ", " + format_debug(v.y) + ", " + format_debug(v.z) + "])";
}

}  // namespace aelith
