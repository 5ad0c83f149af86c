// The exact path of the tangent: reduction by the digits of 2/pi and tan = sin/cos from their
// Taylor series, all in multi-word fixed point with a proven error bound. It decides the
// rounding by comparing tan(x) against the midpoints beside a candidate, and doubles its
// precision when a comparison is closer than the bound.
#include "exact_path.h"

#include <cstdint>

#include "double_double.h"
#include "reduction.h"
#include "tables/tangent_tables.h"
#include "tangent_limits.h"

namespace velqua::tangent_detail {
namespace {

using namespace tangent_tables;

// Error bound, in units u of the last word: the reduced argument rho is off by under 4u (the
// digits of 2/pi and pi/2 cut, two truncations), u = r^2 by under 5u; each Taylor term by
// under 5u, so sin(r)/r and cos(r) (at most 40 terms) by under 2^8 u; a = rho sin(r)/r by under
// 2^9.5 u; a midpoint times cos r or a (the midpoint below 4, exact) by under 2^11.6 u. So the
// two sides of a comparison differ from the true ones by under 2^12 u together, and a
// difference of 2^kDecisionBits u (exact_path.h) or more has the true sign (the terms' count and
// the sums: tan_proofs.py in tangent/tools/tan_check, check exact-path). Held by
// Tangent.HardCasesRoundAsMpfrDoes (tangent/tests/tangent_test.cpp, at the first, the highest
// and a low precision), TangentMpfr.RandomArguments (tangent/tests/tangent_mpfr_test.cpp) and
// velqua_tan_check, which all run the exact path alone besides the whole function.

Fixed zero() {
  Fixed a;
  for (std::uint32_t& w : a.word) w = 0;
  return a;
}

Fixed one() {
  Fixed a = zero();
  a.word[0] = 1;
  return a;
}

bool isZero(const Fixed& a, int n) {
  for (int k = 0; k <= n; ++k)
    if (a.word[k] != 0) return false;
  return true;
}

// a * b cut after n fraction words (error below one unit); the product must be below 2^32.
Fixed multiply(const Fixed& a, const Fixed& b, int n) {
  std::uint32_t p[2 * kMaxWords + 2] = {};  // p[k + 1] has the weight of word k
  for (int i = n; i >= 0; --i) {
    std::uint64_t carry = 0;
    for (int j = n; j >= 0; --j) {
      const std::uint64_t t =
          static_cast<std::uint64_t>(a.word[i]) * b.word[j] + p[i + j + 1] + carry;
      p[i + j + 1] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    p[i] = static_cast<std::uint32_t>(carry);
  }
  Fixed c = zero();
  for (int k = 0; k <= n; ++k) c.word[k] = p[k + 1];
  return c;
}

// a / d cut after n fraction words (error below one unit).
void divide(Fixed& a, std::uint32_t d, int n) {
  std::uint64_t rest = 0;
  for (int k = 0; k <= n; ++k) {
    const std::uint64_t cur = (rest << 32) | a.word[k];
    a.word[k] = static_cast<std::uint32_t>(cur / d);
    rest = cur % d;
  }
}

void add(Fixed& a, const Fixed& b, int n) {
  std::uint64_t carry = 0;
  for (int k = n; k >= 0; --k) {
    const std::uint64_t t = static_cast<std::uint64_t>(a.word[k]) + b.word[k] + carry;
    a.word[k] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
}

void subtract(Fixed& a, const Fixed& b, int n) {  // a >= b
  std::uint32_t borrow = 0;
  for (int k = n; k >= 0; --k) {
    const std::uint64_t t = static_cast<std::uint64_t>(a.word[k]) - b.word[k] - borrow;
    a.word[k] = static_cast<std::uint32_t>(t);
    borrow = static_cast<std::uint32_t>(t >> 63);
  }
}

// a * 2^-bits cut after n fraction words.
void shiftRight(Fixed& a, int bits, int n) {
  const int words = bits / 32;
  const int rest = bits % 32;
  for (int k = n; k >= 0; --k) {
    const int from = k - words;
    std::uint32_t w = 0;
    if (from >= 0) {
      w = a.word[from] >> rest;
      if (rest != 0 && from >= 1) w |= a.word[from - 1] << (32 - rest);
    }
    a.word[k] = w;
  }
}

// mu * 2^e exactly as a fixed-point number of n fraction words; false unless it is below 4
// and has no bits under the last word.
bool fromScaled(std::uint64_t mu, int e, int n, Fixed* out) {
  int length = 0;
  while (length < 64 && (mu >> length) != 0) ++length;
  if (e + length > 2 || e < -32 * n) return false;
  *out = zero();
  for (int k = 0; k <= n; ++k) {
    const int from = -32 * k - e;  // the bit of mu that lands on the last bit of word k
    std::uint64_t w = 0;
    if (from >= 0 && from < 64) w = mu >> from;
    else if (from < 0 && from > -32) w = mu << -from;
    out->word[k] = static_cast<std::uint32_t>(w);
  }
  return true;
}

// Compares a with b whose errors add up to less than 2^(kDecisionBits - 2) units: +1 when
// a > b, -1 when a < b, 0 when they are too close to tell.
int compare(const Fixed& a, const Fixed& b, int n) {
  Fixed d = a;
  int sign = 1;
  bool less = false;
  for (int k = 0; k <= n; ++k) {
    if (a.word[k] != b.word[k]) {
      less = a.word[k] < b.word[k];
      break;
    }
  }
  if (less) {
    d = b;
    subtract(d, a, n);
    sign = -1;
  } else {
    subtract(d, b, n);
  }
  for (int k = 0; k < n; ++k)
    if (d.word[k] != 0) return sign;
  return d.word[n] >= (1u << kDecisionBits) ? sign : 0;
}

// The top 96 bits of a fixed-point number below 4 as a double-double.
DoubleDouble toDoubleDouble(const Fixed& a) {
  const double hi = static_cast<double>(a.word[0]) + static_cast<double>(a.word[1]) * 0x1p-32;
  const double lo =
      static_cast<double>(a.word[2]) * 0x1p-64 + static_cast<double>(a.word[3]) * 0x1p-96;
  return fastTwoSum(hi, lo);
}

}  // namespace

double exactTangent(double x, int words) {
  const bool negativeX = x < 0;
  const double ax = negativeX ? -x : x;
  if (!(ax <= kLargest)) return x - x;
  if (ax < kTiny) return x;

  double candidate = 0.0;
  bool negative = negativeX;
  for (int n = words; n <= kMaxWords; n = n < kMaxWords ? kMaxWords : n + 1) {
    // |r| = rho 2^-shift, with rho below 2 to n words.
    Fixed rho;
    int shift;
    bool odd = false;
    bool negativeR = false;
    if (ax <= kQuarterPi) {
      const std::uint64_t b = bitsOf(ax);
      rho = one();
      rho.word[1] = static_cast<std::uint32_t>((b & 0x000FFFFFFFFFFFFFu) >> 20);
      rho.word[2] = static_cast<std::uint32_t>(b << 12);
      shift = 1023 - static_cast<int>(b >> 52);
    } else {
      Reduction red;
      if (!reduce(ax, n, &red)) continue;
      Fixed halfPi = zero();
      for (int k = 0; k <= n; ++k) halfPi.word[k] = kHalfPi[k];
      rho = multiply(red.fraction, halfPi, n);
      shift = red.shift;
      odd = red.oddMultiple;
      negativeR = red.negative;
    }

    // sin(r) / r and cos(r) from their Taylor series in u = r^2 (at most (pi/4)^2).
    Fixed u = multiply(rho, rho, n);
    shiftRight(u, 2 * shift, n);
    Fixed sine = one(), cosine = one(), sineTerm = one(), cosineTerm = one();
    for (std::uint32_t j = 1; !isZero(cosineTerm, n); ++j) {
      sineTerm = multiply(sineTerm, u, n);
      divide(sineTerm, (2 * j) * (2 * j + 1), n);
      cosineTerm = multiply(cosineTerm, u, n);
      divide(cosineTerm, (2 * j - 1) * (2 * j), n);
      if (j & 1) {
        subtract(sine, sineTerm, n);
        subtract(cosine, cosineTerm, n);
      } else {
        add(sine, sineTerm, n);
        add(cosine, cosineTerm, n);
      }
    }
    // |tan r| = a / cos r 2^-shift with a = rho sin(r)/r; cot is the inverse.
    const Fixed a = multiply(rho, sine, n);

    // The candidate: the double nearest an estimate good to about 2^-100.
    const DoubleDouble q = odd ? divide(toDoubleDouble(cosine), toDoubleDouble(a))
                               : divide(toDoubleDouble(a), toDoubleDouble(cosine));
    candidate = (q.hi + q.lo) * powerOfTwo(odd ? shift : -shift);
    negative = (negativeX != negativeR) != odd;

    // The midpoints above and below the candidate, as mu 2^e.
    const std::uint64_t cb = bitsOf(candidate);
    const std::uint64_t mant = (cb & 0x000FFFFFFFFFFFFFu) | 0x0010000000000000u;
    const int ce = static_cast<int>(cb >> 52) - 1075;
    const std::uint64_t aboveMu = 2 * mant + 1;
    const int aboveE = ce - 1;
    const bool power = mant == 0x0010000000000000u;
    const std::uint64_t belowMu = power ? 4 * mant - 1 : 2 * mant - 1;
    const int belowE = power ? ce - 2 : ce - 1;

    // tan > mu 2^e  <=>  a > mu 2^(e + shift) cos r, or for cot, cos r > mu 2^(e - shift) a.
    auto side = [&](std::uint64_t mu, int e) {
      Fixed scaled;
      if (!fromScaled(mu, odd ? e - shift : e + shift, n, &scaled)) return 0;
      return odd ? compare(cosine, multiply(scaled, a, n), n)
                 : compare(a, multiply(scaled, cosine, n), n);
    };
    const int above = side(aboveMu, aboveE);
    if (above > 0) {
      candidate = fromBits(cb + 1);
      break;
    }
    if (above == 0) continue;
    const int below = side(belowMu, belowE);
    if (below < 0) {
      candidate = fromBits(cb - 1);
      break;
    }
    if (below > 0) break;
  }
  return negative ? -candidate : candidate;
}

}  // namespace velqua::tangent_detail
