// Double-double arithmetic of the tangent: exact sums and products of doubles, without fused
// multiply-add (products are split Veltkamp's way and multiplied Dekker's way).
#pragma once

#include <cstdint>
#include <cstring>

namespace velqua::tangent_detail {

inline std::uint64_t bitsOf(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline double fromBits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// 2^e for a normal result.
inline double powerOfTwo(int e) { return fromBits(static_cast<std::uint64_t>(e + 1023) << 52); }

struct DoubleDouble {
  double hi, lo;
};

// a + b exactly as hi + lo, when a == 0 or the exponent of a is at least that of b.
inline DoubleDouble fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a + b exactly as hi + lo, for any a and b.
inline DoubleDouble twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a = hi + lo with hi holding the upper 26 bits of the significand and lo the rest.
inline DoubleDouble veltkampSplit(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b exactly as hi + lo (for magnitudes far from overflow and underflow).
inline DoubleDouble twoProduct(double a, double b) {
  const double p = a * b;
  const DoubleDouble as = veltkampSplit(a);
  const DoubleDouble bs = veltkampSplit(b);
  return {p, ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo};
}

// (a.hi + a.lo) / (b.hi + b.lo) to about 2^-100 relative, as an unnormalised pair, with one
// division: q1 = a.hi / b.hi within an ulp or so, the remainder exact up to 2^-104 a. Both
// pairs must be normalised (|lo| at most an ulp of hi): b.hi stands for b in the inverse.
inline DoubleDouble divide(DoubleDouble a, DoubleDouble b) {
  const double inverse = 1.0 / b.hi;
  const double q1 = a.hi * inverse;
  const DoubleDouble p = twoProduct(q1, b.hi);
  const double remainder = (((a.hi - p.hi) - p.lo) + a.lo) - q1 * b.lo;
  return {q1, remainder * inverse};
}

}  // namespace velqua::tangent_detail
