// Double-double arithmetic of the tangent: exact sums and products of doubles. Without fused
// multiply-add products are split Veltkamp's way and multiplied Dekker's way; with it (kFused,
// only ever inlined into functions compiled for the FMA target) one FMA gives the remainder.
// Both give the same pair: an exact product has one representation as hi + lo.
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
constexpr DoubleDouble fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a + b exactly as hi + lo, for any a and b.
constexpr DoubleDouble twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a = hi + lo with hi holding the upper 26 bits of the significand and lo the rest.
constexpr DoubleDouble veltkampSplit(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b + c rounded once with kFused, twice (as written) without.
template <bool kFused>
[[gnu::always_inline]] inline double mulAdd(double a, double b, double c) {
  if constexpr (kFused) return __builtin_fma(a, b, c);
  return a * b + c;
}

// a * b exactly as hi + lo (for magnitudes far from overflow and underflow).
template <bool kFused = false>
[[gnu::always_inline]] inline DoubleDouble twoProduct(double a, double b) {
  const double p = a * b;
  if constexpr (kFused) return {p, __builtin_fma(a, b, -p)};
  const DoubleDouble as = veltkampSplit(a);
  const DoubleDouble bs = veltkampSplit(b);
  return {p, ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo};
}

// (a.hi + a.lo) / (b.hi + b.lo) to about 2^-100 relative, as an unnormalised pair, with one
// division: q1 = a.hi / b.hi within an ulp or so, the remainder exact up to 2^-104 a. Both
// pairs must be normalised (|lo| at most an ulp of hi): b.hi stands for b in the inverse.
template <bool kFused = false>
[[gnu::always_inline]] inline DoubleDouble divide(DoubleDouble a, DoubleDouble b) {
  const double inverse = 1.0 / b.hi;
  const double q1 = a.hi * inverse;
  const DoubleDouble p = twoProduct<kFused>(q1, b.hi);
  const double remainder = (((a.hi - p.hi) - p.lo) + a.lo) - q1 * b.lo;
  return {q1, remainder * inverse};
}

}  // namespace velqua::tangent_detail
