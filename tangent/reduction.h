// The tangent's argument reductions, |x| = k pi/2 + r or k pi + r, each with its error bound:
// Cody-Waite by pi (the first stage, below 2^20), Cody-Waite by pi/2 (the quick path, below
// 2^20), the digits of 2/pi in three 64-bit products (the first stage, from 2^20 on), and the
// digits of 2/pi in multi-word fixed point (the exact path, and the quick path from 2^20 on).
#pragma once

#include <cstdint>

#include "double_double.h"
#include "tables/tangent_tables.h"
#include "tangent_limits.h"

namespace velqua::tangent_detail {

// Cody-Waite by pi, the first stage's from pi - 1.2 up to 2^20 (ax may also be x itself, of
// either sign): ax = k pi + r with k the integer nearest ax / pi and pi in three pieces (twice
// the 33, 33 and 53 bits of pi/2's). ax - k kPi1 and k kPi2 are exact, so r = rh + rl (|r| <=
// pi/2 + 2^-32) is off by the rounding of k kPiTail and of rl (each below 2^-102) and the
// pieces' remainder (k 2^-120): below 2^-100 in all. When |rh| is at least 2^-12 (the stage's
// floor) |ax - k kPi1| is above k kPi2 (below 2^-14.5), so that the sum's error comes from the
// fast form, and the error is below 2^-88 |r|. With kFused, k is the integer nearest ax / pi
// rounded once (|r| within pi/2 + 2^-33), ax - k kPi1 the same exact value, and kPiTail's
// product and its sum are rounded once instead of twice: the same bound. The figures:
// tan_proofs.py (tangent/tools/tan_check), check reduction-constants. Held by
// TangentMpfr.FirstStageStaysWithinItsBound (tangent/tests/tangent_mpfr_test.cpp, both
// arithmetics), whose arguments within 1.2 of multiples of pi are this reduction's.
struct PiReduction {
  double rh, rl;          // |r| = rh + rl
  std::uint64_t negative;  // the sign bit when r < 0
};
template <bool kFused>
[[gnu::always_inline]] inline PiReduction reduceByPi(double ax) {
  constexpr double kOneOverPi = tangent_tables::kTwoOverPiDouble * 0.5;
  constexpr double kPi1 = tangent_tables::kHalfPi1 * 2.0, kPi2 = tangent_tables::kHalfPi2 * 2.0,
                   kPiTail = tangent_tables::kHalfPiTail * 2.0;
  const double k = mulAdd<kFused>(ax, kOneOverPi, 0x1.8p52) - 0x1.8p52;
  const double r1 = mulAdd<kFused>(-k, kPi1, ax);  // exact
  const double p2 = k * kPi2;
  const double sh = r1 - p2;
  const double rh = __builtin_fabs(sh);
  const double lo = mulAdd<kFused>(-k, kPiTail, (r1 - sh) - p2);  // past the floor |r1| > |p2|
  const std::uint64_t negative = bitsOf(sh) & kSignBit;
  return {rh, fromBits(bitsOf(lo) ^ negative), negative};
}

// Cody-Waite by pi/2, the quick path's from pi/4 up to 2^20: ax = k pi/2 + r, r as a double-double,
// k the integer nearest ax 2/pi and pi/2 in four pieces (33, 33, 33 and 53 bits): k kHalfPi1 is
// exact and close to ax, and the absolute error is below 2^-130, below 2^-72 of |r| above the quick
// path's floor (2^-58; the closest below 2^20, from 0x1.6c6cbc45dc8dep+5, leaves 2^-60.5;
// tan_proofs.py, check reduction-constants). *odd is all ones when k is odd. Held, with the quick
// path's bound, by Tangent.QuickAndExactPathsAgree (tangent/tests/tangent_test.cpp) and
// velqua_tan_check's near multiples of pi/2.
[[gnu::always_inline]] inline DoubleDouble reduceByHalfPi(double ax, std::uint64_t* odd) {
  using namespace tangent_tables;
  const double k = (ax * kTwoOverPiDouble + 0x1.8p52) - 0x1.8p52;
  *odd = 0u - static_cast<std::uint64_t>(static_cast<std::int32_t>(k) & 1);
  const double r1 = ax - k * kHalfPi1;  // exact: k kHalfPi1 is exact and close to ax
  const DoubleDouble s = twoSum(r1, -(k * kHalfPi2));
  const DoubleDouble s3 = twoSum(s.hi, -(k * kHalfPi3));
  return fastTwoSum(s3.hi, (s.lo + s3.lo) - k * kHalfPi4);
}

// The digits of 2/pi with two zero words before them, so that a window may start before the
// binary point.
struct PaddedTwoOverPi {
  std::uint32_t word[tangent_tables::kTwoOverPiWords + 2];
};
constexpr PaddedTwoOverPi padTwoOverPi() {
  PaddedTwoOverPi p{};
  for (int w = 0; w < tangent_tables::kTwoOverPiWords; ++w)
    p.word[w + 2] = tangent_tables::kTwoOverPi[w];
  return p;
}
inline constexpr PaddedTwoOverPi kPaddedTwoOverPi = padTwoOverPi();

// For each exponent of the wide reduction's arguments (2^20 to the largest doubles), the three
// 64-bit windows of 2/pi its products take: for ax = m 2^e, the 192 bits from 2/pi's bit e on
// (bit 1 weighs 2^-1), those before add even integers only. Built here from the digits, so that
// the reduction loads them instead of shifting words into place on every call (24 KB). Each row
// against 2/pi's bits: tan_proofs.py, check two-over-pi.
constexpr int kWideFirstExponent = 1043;  // the biased exponent of 2^20
constexpr int kWideLastExponent = 2046;
struct TwoOverPiWindows {
  std::uint64_t word[kWideLastExponent - kWideFirstExponent + 1][3];
};
// The three windows for the biased exponent of ax.
constexpr void twoOverPiWindowsAt(int biased, std::uint64_t window[3]) {
  // In the padded words bit j is bit j + 63 counted from 0.
  const int start = (biased - 1075) + 63;
  const int o = start & 31;
  const std::uint32_t* d = kPaddedTwoOverPi.word + (start >> 5);
  for (int k = 0; k < 3; ++k) {
    const std::uint64_t top = (static_cast<std::uint64_t>(d[2 * k]) << 32) | d[2 * k + 1];
    window[k] = (top << o) | (static_cast<std::uint64_t>(d[2 * k + 2]) >> (32 - o));
  }
}
constexpr TwoOverPiWindows makeTwoOverPiWindows() {
  TwoOverPiWindows t{};
  for (int biased = kWideFirstExponent; biased <= kWideLastExponent; ++biased)
    twoOverPiWindowsAt(biased, t.word[biased - kWideFirstExponent]);
  return t;
}
inline constexpr TwoOverPiWindows kTwoOverPiWindows = makeTwoOverPiWindows();

// a * b as a 128-bit high and low word.
inline std::uint64_t multiplyWide(std::uint64_t a, std::uint64_t b, std::uint64_t* high) {
#if defined(__SIZEOF_INT128__)
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  *high = static_cast<std::uint64_t>(p >> 64);
  return static_cast<std::uint64_t>(p);
#else
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  *high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
  return (middle << 32) | (p00 & 0xFFFFFFFFu);
#endif
}

// m times the windows w of 2/pi: the product's three highest words, p2 the highest (of m w0
// only the low word is kept: the rest adds even integers).
struct WindowProduct {
  std::uint64_t p0, p1, p2;
};
[[gnu::always_inline]] inline WindowProduct multiplyWindows(std::uint64_t m,
                                                            const std::uint64_t* w) {
  std::uint64_t h1, h2;
  const std::uint64_t l0 = m * w[0];
  const std::uint64_t l1 = multiplyWide(m, w[1], &h1);
  const std::uint64_t l2 = multiplyWide(m, w[2], &h2);
  const std::uint64_t p1 = l1 + h2;
  return {l2, p1, l0 + h1 + (p1 < l1 ? 1u : 0u)};
}

// The first stage's reduction at 2^20 and above: ax = m 2^e (m of 53 bits, e >= -32) times
// the 192 digits of 2/pi from weight 2^-e on (those before add even integers only), so that
// the product's bit 191 is the parity of the integer part and the bits below are the fraction,
// short by less than m units of the last bit (2^-138). Past the floor (|r| at least 2^-33
// pi/2) that is 2^-105 of the fraction, the pair hi + lo keeps 106 bits of it, and r is within
// 2^-103 of itself (tan_proofs.py, check wide-reductions). Below the floor, false: the quick
// path reduces with more digits. Held by
// TangentMpfr.FirstStageStaysWithinItsBound (its seeded arguments up to the largest doubles)
// and velqua_tan_check, in the plain arithmetic; the fused one reduces by pi instead, from the
// same product (fusedReduceWideByPi, below).
struct WideReduction {
  double hi, lo;        // |r|
  bool oddMultiple;     // k odd
  std::uint64_t flip;   // the sign bit when r < 0 or k is odd, but not both
};
[[gnu::always_inline]] inline bool reduceWide(double ax, WideReduction* out) {
  using namespace tangent_tables;
  const std::uint64_t bits = bitsOf(ax);
  const std::uint64_t m = (bits & 0x000FFFFFFFFFFFFFu) | 0x0010000000000000u;
  const auto [p0, p1, p2] =
      multiplyWindows(m, kTwoOverPiWindows.word[(bits >> 52) - kWideFirstExponent]);

  const std::uint64_t odd = p2 >> 63;
  const std::uint64_t up = (p2 >> 62) & 1u;  // fraction at least 1/2: r = fraction - 1
  // |fraction - up| in units of 2^-191: the fraction's 191 bits, negated when up.
  const std::uint64_t flip = 0u - up;
  const std::uint64_t g0 = (p0 ^ flip) + up;
  const std::uint64_t c0 = (g0 < up) ? 1u : 0u;
  const std::uint64_t g1 = (p1 ^ flip) + c0;
  const std::uint64_t c1 = (g1 < c0) ? 1u : 0u;
  const std::uint64_t g2 = ((p2 ^ flip) & 0x7FFFFFFFFFFFFFFFu) + c1;
  if (g2 < (std::uint64_t{1} << 30)) return false;  // |r| below 2^-33 pi/2

  const int lz = __builtin_clzll(g2);  // 1 (|r| = pi/4 exactly) to 33
  const std::uint64_t n2 = (g2 << lz) | (g1 >> (64 - lz));
  const std::uint64_t n1 = (g1 << lz) | (g0 >> (64 - lz));
  const double fh = static_cast<double>(n2 >> 11) * 0x1p-53;
  const double fl = static_cast<double>(((n2 & 0x7FFu) << 42) | (n1 >> 22)) * 0x1p-106;
  const DoubleDouble p = twoProduct(fh, kHalfPiHi);
  const DoubleDouble r = fastTwoSum(p.hi, p.lo + (fl * kHalfPiHi + fh * kHalfPiLo));
  const double scale = powerOfTwo(1 - lz);  // the fraction is (fh + fl) 2^(1 - lz)
  out->hi = r.hi * scale;
  out->lo = r.lo * scale;
  // k is the integer part, plus one when rounded up; the result's sign flips for r < 0 (up)
  // and for odd k, which leaves the integer part's own parity.
  out->oddMultiple = (odd ^ up) != 0;
  out->flip = odd << 63;
  return true;
}

// The most fraction words the multi-word reduction and the exact path work with (12 words,
// 384 bits).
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
// the digits read do not give n words of it. The proof is beside its body (reduction.cpp).
bool reduce(double absX, int n, Reduction* out);

// The fraction words 1..3 of a reduction as a double-double (exact: 96 bits).
inline DoubleDouble fractionOf(const Fixed& f) {
  const std::uint64_t top = (static_cast<std::uint64_t>(f.word[1]) << 32) | f.word[2];
  const double hi = static_cast<double>(top >> 11) * 0x1p-53;
  const std::uint64_t rest = ((top & 0x7FFu) << 32) | f.word[3];
  return {hi, static_cast<double>(rest) * 0x1p-96};
}

// The quick path's reduction from 2^20 on: reduce() to three words, times pi/2 as a
// double-double, so that r (with its sign) is within 2^-94 of itself: the fraction is within
// 2^-95 (an error below 2^-96 on a value of at least 1/2), pi/2's pair within 2^-107, the
// product's roundings 2^-104. *odd is all ones when k is odd. False where reduce() is. The
// same pair with kFused, whose product is the same exact pair.
template <bool kFused>
inline bool reduceByDigits(double ax, DoubleDouble* r, std::uint64_t* odd) {
  using namespace tangent_tables;
  Reduction red;
  if (!reduce(ax, 3, &red)) return false;
  *odd = red.oddMultiple ? ~std::uint64_t{0} : 0u;
  const DoubleDouble f = fractionOf(red.fraction);
  const DoubleDouble p = twoProduct<kFused>(f.hi, kHalfPiHi);
  const double scale = red.negative ? -powerOfTwo(-red.shift) : powerOfTwo(-red.shift);
  const DoubleDouble rr = fastTwoSum(p.hi, p.lo + (f.hi * kHalfPiLo + f.lo * kHalfPiHi));
  *r = {rr.hi * scale, rr.lo * scale};
  return true;
}

// The fused reduction's windows of 2/pi, one for every eighth exponent (the biased exponents
// 1024 + 8 j, 2^(8 j)), built like kTwoOverPiWindows: ax = m 2^e is taken as (m 2^s) 2^(e - s)
// with s the exponent's low three bits, m 2^s below 2^60, so that the window of e - s serves.
// 4 KB in place of 24, which stay in the first-level cache beside the tangent's table; rows of
// four words (the fourth unused), so that a row's offset is the argument's bits 55 to 61 in
// place (the first two rows, below 2^17, are not read).
constexpr int kCoarseFirstExponent = 1024;
constexpr int kCoarseRows = 128;
struct CoarseTwoOverPiWindows {
  std::uint64_t word[kCoarseRows][4];
};
constexpr CoarseTwoOverPiWindows makeCoarseTwoOverPiWindows() {
  CoarseTwoOverPiWindows t{};
  for (int row = 0; row < kCoarseRows; ++row)
    twoOverPiWindowsAt(kCoarseFirstExponent + 8 * row, t.word[row]);
  return t;
}
inline constexpr CoarseTwoOverPiWindows kCoarseTwoOverPiWindows = makeCoarseTwoOverPiWindows();

// 512 pi (1 - 2^-18) 2^53, for the polynomial's table point (kPolynomialSteps) from the
// fraction's bits: within 2^-54.7 of itself (kHalfPiHi's error, the product's rounding and the
// cut to an integer), as much as the point needs (tan_proofs.py, check reduction-constants).
constexpr std::uint64_t kPointScale =
    static_cast<std::uint64_t>(tangent_tables::kHalfPiHi * (1.0 - 0x1p-18) * 0x1p63);

// The fraction's high word under which the fused wide reduction's |r| is below pi/2 0x61C
// 2^-11 = 1.199577..., within the table's reach (1.2), and pi/2 - |r| above it within the
// cotangent's (pi/4) (tan_proofs.py, check reduction-constants).
constexpr std::uint64_t kSmallFraction = 0x61C0000000000000u;

// The fused arithmetic's reduction at 2^20 and above, by pi where reduceWide reduces by pi/2:
// ax = j pi + r, |r| <= pi/2, from the same product. The fraction of ax / pi is the product's
// bits from bit 191 on (the parity of ax 2/pi's integer part, then its fraction), so that r is
// pi/2 times that 192-bit number (bit 191 weighing 1), less pi when bit 191 is set: the sum
// below is reduceWide's with the parity bit kept. Past the floor (|r| at least 2^-33 pi/2) r
// keeps its bits relative to itself as there, with a shorter chain from the argument to r. The
// windows are kCoarseTwoOverPiWindows', for m 2^s below 2^60: the product is short by less
// than 2^-131, 2^-98 of the fraction past the floor. |fraction - up| is taken in ones'
// complement, the bits negated without two's complement's carry: short by 2^-191 more. The
// fraction's two doubles are built from its bits, already scaled by 2^(1 - lz): the high
// one's 53 bits under the exponent 1022 - lz (the leading bit adds one), the low one's next
// 52 bits under 2^52 2^(-104 - lz), less that power (exact); no conversion and no scaling. So
// the pair keeps 105 bits of the fraction, short by 2^-104 of it more, and with pi/2's pair
// and the products' roundings r is within 2^-97.5 of itself (2^-95.6 in tan r or cot r, 3.6
// times, nothing beside their own bounds); its absolute error is below 2^-96.8 (the sums:
// tan_proofs.py, check wide-reductions). r comes as
// rh + rl with rh = fh kHalfPiHi rounded and rl the rest, unnormalised (|rl| < 2^-51 rh),
// one addition sooner at the table point; the routines that take it read rl only through
// tan(th + rl) to first order, whose next term (rl^2 th, below 2^-100 of the whole) they leave
// out. The sign bit of r goes in negative; *small says whether |r| is below 1.19958, from the
// fraction's bits, long before r (a branch on it is settled early). Held by
// TangentMpfr.FirstStageStaysWithinItsBound (its seeded arguments up to the largest doubles)
// and velqua_tan_check on the fused arithmetic.
[[gnu::always_inline]] inline bool fusedReduceWideByPi(double ax, PiReduction* out,
                                                      bool* small, unsigned* point) {
  using namespace tangent_tables;
  const std::uint64_t bits = bitsOf(ax);
  const std::uint64_t s = (bits >> 52) & 7u;
  const std::uint64_t m = ((bits & 0x000FFFFFFFFFFFFFu) | 0x0010000000000000u) << s;  // m 2^s
  const auto [p0, p1, p2] =
      multiplyWindows(m, kCoarseTwoOverPiWindows.word[(bits >> 55) & (kCoarseRows - 1)]);

  const std::uint64_t up = p2 >> 63;  // fraction of ax / pi at least 1/2: r = (fraction - 1) pi
  const std::uint64_t flip = 0u - up;
  const std::uint64_t g0 = p0 ^ flip;
  const std::uint64_t g1 = p1 ^ flip;
  const std::uint64_t g2 = p2 ^ flip;  // bit 63 clear
  if (g2 < (std::uint64_t{1} << 30)) return false;  // |r| below 2^-33 pi/2

  const int lz = __builtin_clzll(g2);  // 1 to 33
  const std::uint64_t n2 = (g2 << lz) | (g1 >> (64 - lz));
  const std::uint64_t n1 = (g1 << lz) | (g0 >> (64 - lz));
  const std::uint64_t exponent = static_cast<std::uint64_t>(1022 - lz) << 52;
  const double fh = fromBits((n2 >> 11) + exponent);
  const std::uint64_t lowPower = exponent - (std::uint64_t{51} << 52);  // 2^52 2^(-104 - lz)
  const double fl = fromBits(lowPower | ((n2 & 0x7FFu) << 41) | (n1 >> 23)) - fromBits(lowPower);
  const double ph = fh * kHalfPiHi;
  out->rh = ph;
  out->rl = __builtin_fma(fh, kHalfPiHi, -ph) + __builtin_fma(fl, kHalfPiHi, fh * kHalfPiLo);
  out->negative = up << 63;
  *small = g2 < kSmallFraction;
  // 512 |r| (1 - 2^-18) = g2 2^-64 kPointScale 2^-53, off by less than 2^-45 (kPointScale's
  // error times at most 615 points; g2 is the fraction cut after 64 bits, the product's high
  // word cut after 53 bits of a point): the point is its nearest integer, or beside it within
  // 2^-45 of a boundary between points, where TH is within 2^-45 beyond the range the point's
  // analysis allows for (fusedEvenTangentFrom's leaves room for 2^-19.6 below it, its fold for
  // 2^-8.7 above).
  std::uint64_t scaled;
  multiplyWide(g2, kPointScale, &scaled);
  *point = static_cast<unsigned>((scaled + (std::uint64_t{1} << 52)) >> 53);
  return true;
}

}  // namespace velqua::tangent_detail
