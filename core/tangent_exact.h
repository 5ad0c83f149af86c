// The inner parts of velqua::tangent, shared by its quick path, its exact path and its tests.
#pragma once

#include <cstdint>

namespace velqua::tangent_detail {

// The most fraction words the exact path works with (12 words, 384 bits).
constexpr int kMaxWords = 12;

// An unsigned fixed-point number: word[0] is the integer part, word[k] the k-th 32 bits after
// the binary point. Only the words 0..n of a working precision of n words are used.
struct Fixed {
  std::uint32_t word[kMaxWords + 1];
};

// An argument reduced modulo pi/2: |x| = k pi/2 + r, with |r| <= pi/4 and
// |r| = pi/2 * fraction * 2^-shift, fraction in [1/2, 1) to n fraction words.
struct Reduction {
  bool oddMultiple;  // k is odd
  bool negative;     // r < 0
  int shift;
  Fixed fraction;
};

// Reduces |x| (finite, at least 1/2) by the digits of 2/pi, to n fraction words (1 <= n <=
// kMaxWords) whose error is below one unit of the last word. False when |r| is so small that
// the digits read do not give n words of it.
bool reduce(double absX, int n, Reduction* out);

// The first stage's estimate of tan(x) for 2^-27 <= |x| < inf, as hi + lo before rounding, its
// relative error below 2^-66 (the bound its rounding test relies on); false where the first
// stage gives none (outside that range, or a reduced argument below its floor).
bool firstStage(double x, double* hi, double* lo);

// The first stage and the quick path, for 2^-27 <= |x| < inf: true when either rounding test
// decides, with the correctly rounded tan(x) in *result; false otherwise, with the quick path's
// estimate in *result (or 0 when the reduced argument is too small for it).
bool quickTangent(double x, double* result);

// The exact path: tan(x) correctly rounded from multi-word fixed-point arithmetic alone. It
// starts with `words` fraction words (2 to kMaxWords, 6 by default) and goes on to kMaxWords
// when a comparison is too close to call.
double exactTangent(double x, int words = 6);

}  // namespace velqua::tangent_detail
