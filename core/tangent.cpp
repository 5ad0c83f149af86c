// A correctly rounded tangent, the same on every machine, in three stages: a first stage in
// doubles with exact products where they matter, then the double-double quick path, then an
// exact multi-word path; each rounding test sends the arguments it cannot decide on.
#include "tangent.h"

#include <cstdint>
#include <cstring>

#include "tangent_dd.h"
#include "tangent_exact.h"
#include "tangent_tables.h"

namespace velqua {
namespace tangent_detail {
namespace {

using namespace tangent_tables;

// Bound on the quick path's relative error. Its parts: the reduced argument, below 2^-72
// (Cody-Waite above the floor below) or 2^-94 (digits of 2/pi); tan t, below 2^-71.6; for
// tan(a + t) the double rounding of its last term, 2^-69.2, for 2^-68.5 in all; for -cot(a + t)
// 2^-70.5. The test uses 2^-67 (the largest error seen against MPFR is 2^-69.9).
constexpr double kQuickError = 0x1p-67;

// In the quick path, up to the double nearest pi/4, x is its own reduced argument.
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;
// Up to this, the first stage takes x as its own reduced argument, from the table; beyond it,
// up to pi less this, as the cotangent of pi/2 - x (the double nearest 1.2 and pi - 1.2).
constexpr double kDirectLimit = 0x1.3333333333333p+0;
constexpr double kPiLessDirect = 0x1.f10c3755526fdp+0;
// Below this, Cody-Waite reduction (by pi, in three pieces, in the first stage; by pi/2, in four
// pieces, in the quick path); above, the digits of 2/pi.
constexpr double kCodyWaiteLimit = 0x1p20;
// Cody-Waite's absolute error is below 2^-130, so a reduced argument under this floor (the
// closest below 2^20, from 0x1.6c6cbc45dc8dep+5, is 2^-60.5) goes to the exact path.
constexpr double kReducedFloor = 0x1p-58;

constexpr std::uint64_t kSignBit = 0x8000000000000000u;
// Below this, x itself is tan(x) rounded: 0 < tan(x) - x < |x| 2^-55.5, under half an ulp.
constexpr double kTiny = 0x1p-27;
constexpr double kLargest = 0x1.fffffffffffffp+1023;

// The exact path's first precision after the quick path: three words decide all but about
// 2^-15 of what the quick path leaves (within 2^-67 of a midpoint), in a third of six's time;
// the rest step up to the highest precision.
constexpr int kExactWords = 3;

// The fraction words 1..3 of a reduction as a double-double (exact: 96 bits).
DoubleDouble fractionOf(const Fixed& f) {
  const std::uint64_t top = (static_cast<std::uint64_t>(f.word[1]) << 32) | f.word[2];
  const double hi = static_cast<double>(top >> 11) * 0x1p-53;
  const std::uint64_t rest = ((top & 0x7FFu) << 32) | f.word[3];
  return {hi, static_cast<double>(rest) * 0x1p-96};
}

// The quick path itself, inlined into the slow path.
struct Quick {
  double value;
  bool decided;
};

inline Quick quick(double x) {
  // Signs are handled on the bits rather than by branches.
  const std::uint64_t signX = bitsOf(x) & kSignBit;
  const double ax = fromBits(bitsOf(x) ^ signX);

  // Reduce: ax = k pi/2 + r, r as a double-double (below pi/4, k = 0 and r = ax exactly).
  DoubleDouble r;
  std::uint64_t odd;  // all ones when k is odd
  if (ax <= kQuarterPi) {
    r = {ax, 0.0};
    odd = 0;
  } else if (ax < kCodyWaiteLimit) {
    const double k = (ax * kTwoOverPiDouble + 0x1.8p52) - 0x1.8p52;
    odd = 0u - static_cast<std::uint64_t>(static_cast<std::int32_t>(k) & 1);
    const double r1 = ax - k * kHalfPi1;  // exact: k kHalfPi1 is exact and close to ax
    const DoubleDouble s = twoSum(r1, -(k * kHalfPi2));
    const DoubleDouble s3 = twoSum(s.hi, -(k * kHalfPi3));
    r = fastTwoSum(s3.hi, (s.lo + s3.lo) - k * kHalfPi4);
  } else {
    Reduction red;
    if (!reduce(ax, 3, &red)) {
      return {0.0, false};
    }
    odd = red.oddMultiple ? ~std::uint64_t{0} : 0u;
    const DoubleDouble f = fractionOf(red.fraction);
    const DoubleDouble p = twoProduct(f.hi, kHalfPiHi);
    const double scale = red.negative ? -powerOfTwo(-red.shift) : powerOfTwo(-red.shift);
    const DoubleDouble rr = fastTwoSum(p.hi, p.lo + (f.hi * kHalfPiLo + f.lo * kHalfPiHi));
    r = {rr.hi * scale, rr.lo * scale};
  }
  const std::uint64_t signR = bitsOf(r.hi) & kSignBit;
  r = {fromBits(bitsOf(r.hi) ^ signR), fromBits(bitsOf(r.lo) ^ signR)};
  if (r.hi < kReducedFloor) {
    return {0.0, false};
  }

  // Nearest table point a = i/512: r = a + t with |t| <= 1/1024 (rounded by adding 2^52 + 2^51).
  const double shifted = r.hi * kTableSteps + 0x1.8p52;
  const int i = static_cast<int>(bitsOf(shifted) & 0x1FFu);
  const double th = r.hi - (shifted - 0x1.8p52) * (1.0 / kTableSteps);  // exact
  const double tl = r.lo;

  // tan(t) = t + t^3 (1/3 + t^2 (2/15 + t^2 17/315)) + (error below 2^-85 t).
  const double t2 = th * th;
  const double poly =
      (th * t2) * (0x1.5555555555555p-2 + t2 * (0x1.1111111111111p-3 + t2 * 0x1.ba1ba1ba1ba1cp-5));
  // tan t = th + tauLo, unnormalised (|tauLo| < 2^-19 |th|), so that the products with th
  // need not wait for the polynomial.
  const double tauLo = tl + (poly + t2 * tl);

  // With T = tan(a) and S = 1 + T^2:
  //   tan(a + t) = T + S tan t + S tan t (T tan t) / (1 - T tan t),
  // whose last term is below 2^-19 of the whole and so needs no more than a double;
  //  -cot(a + t) = -(1 - T tan t) / (T + tan t), a double-double division.
  const double* entry = kTanTable[i];
  const double T = entry[0];
  const double Tl = entry[1];
  DoubleDouble y;
  if (!odd) {
    const double S = entry[2];
    const double Sl = entry[3];
    const DoubleDouble p = twoProduct(S, th);
    const double sTau = p.hi + S * tauLo;
    const double tTau = T * th + T * tauLo;
    const double rest = (sTau * tTau) / (1.0 - tTau);
    const DoubleDouble sum = twoSum(T, p.hi);
    y = fastTwoSum(sum.hi, sum.lo + (Tl + ((p.lo + (S * tauLo + Sl * th)) + rest)));
  } else {
    const DoubleDouble n = twoSum(T, th);
    const DoubleDouble num = fastTwoSum(n.hi, n.lo + (Tl + tauLo));
    const DoubleDouble prod = twoProduct(T, th);
    const DoubleDouble d = fastTwoSum(1.0, -prod.hi);
    const DoubleDouble den = fastTwoSum(d.hi, d.lo - (prod.lo + (T * tauLo + Tl * th)));
    const DoubleDouble q = divide(den, num);
    y = fastTwoSum(q.hi, q.lo);
  }

  // Rounding test: every value within the error bound of y rounds to y.hi.
  const double err = y.hi * kQuickError;
  const bool decided = (y.hi + (y.lo + err)) == y.hi && (y.hi + (y.lo - err)) == y.hi;
  return {fromBits(bitsOf(y.hi) ^ signX ^ signR ^ (odd & kSignBit)), decided};
}

// The first stage.
//
// Reduction: up to 1.2, r = ax exactly and no reduction. From 1.2 to pi - 1.2, tan ax =
// cot(pi/2 - ax) with pi/2 - ax = (kHalfPiHi - ax) + kHalfPiLo, the difference exact (Sterbenz)
// and the pair within 2^-107 of pi/2 - ax; past the floor kFastFloor (2^-24) that is 2^-83 |r|.
// From pi - 1.2 up to 2^20, ax = k pi + r with k the integer nearest ax / pi and pi in three
// pieces (twice the 33, 33 and 53 bits of pi/2's): ax - k kPi1 and k kPi2 are exact, so
// r = rh + rl (|r| <= pi/2 + 2^-32) is off by the rounding of k kPiTail and of rl (each below
// 2^-102) and the pieces' remainder (k 2^-120): below 2^-100 in all. Then |r| up to 1.2 is taken
// as it is, and a larger |r| as cot(pi/2 - |r|), pi/2 - |r| = (kHalfPiHi - rh) + (kHalfPiLo - rl)
// with the difference exact again; either reduced argument under 2^-12 goes to the quick path,
// so that its error is below 2^-88 of it, and past that floor |ax - k kPi1| is above k kPi2
// (below 2^-14.6), so that the sum's error comes from the fast form. An error of e |r| in r
// is one of at most 2r / sin 2r <= 3.6 e in tan r or cot r. From 2^20 on, ax = k pi/2 + r,
// |r| <= pi/4, with 192 digits of 2/pi giving r to 2^-103 |r| (reduceWide); below its floor
// (2^-33 pi/2) the quick path takes over.
//
// With a = i/512 nearest rh, t = th + rl with th = rh - a exact. For i > 0, th = th1 + th2
// with th1 on a grid of 2^-36 (26 bits, |th1| <= 2^-10 + 2^-37) and |th2| <= 2^-37, both
// exact; for i = 0 th1 = th and th2 = 0. T = tan a as a double-double from the table.
//
// tan r, r <= 1.2 (evenTangent): with S = 1 + T^2 = Sh + Sl (Sh of 27 bits, so that Sh th1 is
// exact; for i = 0, S = 1 needs no split), tan t = th + delta (|delta| <= 2^-31.5, from the
// Taylor series through t^7: within 2^-85.5 of |t| plus its roundings, 2^-73 of |t|; when
// reduced with rl (1 + th^2) in it, tan t to first order in rl) and d = 1 / (1 - T th),
// tan(a + t) = T + S tan t / (1 - T tan t) is
//   T + S th + S T th^2 d + S d^2 delta + S T d^3 delta^2 + (below 2^-88 of the whole).
// T + Sh th1 is exact as a pair (|T| >= |Sh th1|). The other terms, S d (T th^2 + d delta +
// T d^2 delta^2), are below 2^-17.05 of the whole (T <= 2.567 and S <= 7.59 at a = 614/512,
// |th| <= 2^-10, the largest where the table is used) and carried through nine roundings:
// within 2^-66.9 of the whole; the rest of S th within 2^-75; the sums of the low parts add
// 2^-69.9 and 2^-70. So tan(a + t) is within 2^-66.6, and within 2^-68 up to pi/4, where
// those terms are below 2^-18.9.
//
// cot r, r <= pi/4 + 2^-32 (cotangent): with tau = tan(th + rl) = th + delta as above,
// cot(a + t) = N / D for
//   D = T + tau = (T + th) + (Tl + delta), T + th exact as a pair (T >= 2^-9 > |th|, or T = 0);
//   N = 1 - T tau = 1 - T th - T delta - Tl th (Tl delta, below 2^-84, left out), where
//       T th = T26 th1 + T27 th1 + T th2 with T cut into 26 + 27 bits: both products exact,
//       T th2 below 2^-37.
// D is within 2^-72.5 of its value, N within 2^-80. The quotient: q0 = n1 / (T + th), from
// the leading parts known long before N and D, within 2^-21.5; qs = q0 cut to 26 bits, D's
// normalised high part cut into 26 + 27 bits; qs v26 is within a factor of two of n1, so their
// difference is exact, and N - qs D is off by three roundings (2^-71.8 of N in all); the rest
// over D's high part adds 2^-71.2. So the quotient is within 2^-69.5.
//
// The rounding test assumes 2^-66 for both.
constexpr double kFastFloor = 0x1p-24;      // for pi/2 - ax, from 1.2 to pi - 1.2
constexpr double kCodyWaiteFloor = 0x1p-12;  // for both reduced arguments of Cody-Waite
// Adding this rounds a number below 1 (512 th) to a multiple of 2^-27.
constexpr double kGrid27 = 0x1.8p25;
constexpr double kTestScale = 0x1.004p+0;  // 1 + 2^-10

// What the first stage gives: |tan x| as hi + lo (|lo| at most half an ulp of hi) and the
// rounding test's verdict on it.
struct Stage {
  double hi, lo;
  bool decided;
};

// v with its low 27 bits cleared, which leaves 26 significant bits: the product of two such,
// or of one and a number of 27 bits, is exact. The bits are cut in a vector register, off the
// integer unit.
typedef double VectorDouble __attribute__((vector_size(16)));
typedef long long VectorBits __attribute__((vector_size(16)));
[[gnu::always_inline]] inline double high26(double v) {
  const VectorDouble x = {v, 0.0};
  const VectorBits cut = (VectorBits)x & VectorBits{-0x8000000LL, 0};  // a vector cast keeps the bits
  return ((VectorDouble)cut)[0];
}

// v, not negative, with the sign of x.
[[gnu::always_inline]] inline double withSignOf(double v, double x) {
  const VectorDouble a = {v, 0.0}, b = {x, 0.0};
  const VectorBits bits = (VectorBits)a | ((VectorBits)b & VectorBits{static_cast<long long>(kSignBit), 0});
  return ((VectorDouble)bits)[0];
}

// The rounding test, for yh + yl (|yl| at most half the spacing of the doubles beside yh, on
// its side) within 2^-66 of the value it stands for: when yh + yl (1 + 2^-10) rounds to yh,
// |yl| is below u / (1 + 2^-10), u the half spacing on yl's side, which is at least 2^-54 of yh;
// so |yl| is at least 2^-64 of yh short of u, over twice the error, and the value rounds to yh
// too. The addition does the rounding, so the narrower spacing below a power of two counts by
// itself. About one value in a thousand fails.
[[gnu::always_inline]] inline bool roundsToHigh(double yh, double yl) {
  return bitsOf(yh + yl * kTestScale) == bitsOf(yh);  // neither is zero or NaN
}

// The table point a = i/512 nearest a reduced argument r, in units of 1/512 (exact
// scalings): TH = 512 (r - a), cut into TH1 (on the grid of 2^-27, 26 bits) and TH2, and the
// table's entry {T/512, Tl, Sh/512, Sl}; powers of 2^9 of TH with it, for the series of tan th.
struct TablePoint {
  double TH, TH1, TH2;
  double T2, T4, TH3;  // 2^18 th^2, 2^36 th^4, 2^27 th^3
  const double* entry;
};
[[gnu::always_inline]] inline TablePoint tablePoint(double r) {
  const double X = r * kTableSteps;  // exact
  const double shifted = X + 0x1.8p52;
  const int i = static_cast<int>(bitsOf(shifted) & 0x3FFu);  // r <= 1.2: i <= 614
  const double ai = shifted - 0x1.8p52;  // i
  TablePoint p;
  p.TH = X - ai;  // exact
  const bool first = i == 0;
  p.TH1 = first ? p.TH : (p.TH + kGrid27) - kGrid27;  // exact
  p.TH2 = first ? 0.0 : p.TH - p.TH1;                 // exact
  p.T2 = p.TH * p.TH;
  p.T4 = p.T2 * p.T2;
  p.TH3 = p.TH * p.T2;
  p.entry = kTanSplitTable[i];
  return p;
}

// tan r for 0 <= r = rh + rl <= 1.2, with the rounding test's verdict; without kReduced
// r = rh exactly and no term of rl is formed.
template <bool kReduced>
[[gnu::always_inline]] inline Stage evenTangent(double r, double rl) {
  // The table holds T/512 and S/512, so that every product below is the one of the text
  // above scaled by a power of two, one multiplication shorter on the way to th.
  const TablePoint pt = tablePoint(r);
  const double TH = pt.TH, TH1 = pt.TH1, TH2 = pt.TH2, T2 = pt.T2, TH3 = pt.TH3;
  const double* entry = pt.entry;
  const double Ts = entry[0];  // T / 512
  const double Tl = entry[1];
  const double Sh = entry[2];  // the two parts of S / 512
  const double Sl = entry[3];
  const double Ss = Sh + Sl;
  const double d = 1.0 / (1.0 - Ts * TH);  // 1 / (1 - T th)

  // Horner's order: its longer chain waits no longer than d does.
  const double b = 0x1.5555555555555p-20 + T2 * (0x1.1111111111111p-39 + T2 * 0x1.ba1ba1ba1ba1cp-59);
  double delta = TH3 * b;  // 2^9 delta
  if (kReduced) delta = delta + rl * (kTableSteps + T2 * 0x1p-9);  // rl (1 + th^2)

  const double T = Ts * kTableSteps;
  const double p = Sh * TH1;  // exact
  const double hi = T + p;
  const double early = ((T - hi) + p) + (Tl + (Sl * TH1 + Ss * TH2));
  // S d (T th^2 + d delta + T d^2 delta^2) as S d (T (th^2 + D^2) + D) with D = d delta (the
  // last term below 2^-59.9 of the whole).
  const double D = delta * d;
  const double r123 = (Ss * d) * (Ts * (T2 + D * D) + D);
  const double lo = early + r123;
  const double yh = hi + lo;
  const double yl = (hi - yh) + lo;
  return {yh, yl, roundsToHigh(yh, yl)};
}

// cot r for 2^-33 <= r = rh + rl <= pi/4 + 2^-32, as one quotient of double-doubles, with the
// rounding test's verdict.
[[gnu::always_inline]] inline Stage cotangent(double rh, double rl) {
  const TablePoint pt = tablePoint(rh);
  const double TH = pt.TH, TH1 = pt.TH1, TH2 = pt.TH2, T2 = pt.T2, T4 = pt.T4, TH3 = pt.TH3;
  const double Ts = pt.entry[0];  // T / 512
  const double Tl = pt.entry[1];

  // delta in its own units: the series' coefficients carry the 2^-27 of TH^3 = 2^27 th^3.
  const double b = (0x1.5555555555555p-29 + T2 * 0x1.1111111111111p-48) + T4 * 0x1.ba1ba1ba1ba1cp-68;
  const double delta = TH3 * b + (rl + (rl * 0x1p-18) * T2);

  const double T = Ts * kTableSteps;
  const double th = TH * (1.0 / kTableSteps);
  const DoubleDouble d1 = fastTwoSum(T, th);
  const double dl = d1.lo + (Tl + delta);  // D = d1.hi + dl

  const double T26 = high26(Ts);
  const double T27 = Ts - T26;  // exact
  const double a = T26 * TH1;   // exact
  const double n1 = 1.0 - a;
  const double nl = ((1.0 - n1) - a) - (T27 * TH1 + (Ts * TH2 + (T * delta + Tl * th)));
  // N = n1 + nl

  // The first guess from the leading parts, known long before N and D; the divisor's pair
  // normalised, the dividend's left as it is.
  const double q0 = n1 / d1.hi;
  const DoubleDouble num = {n1, nl};
  const DoubleDouble div = fastTwoSum(d1.hi, dl);
  const double qs = high26(q0);
  const double inverse = 1.0 / div.hi;
  const double v26 = high26(div.hi);
  const double v27 = div.hi - v26;  // exact
  const double rest = ((num.hi - qs * v26) - qs * v27) + (num.lo - qs * div.lo);
  const double q2 = rest * inverse;
  const double yh = qs + q2;
  const double yl = (qs - yh) + q2;
  return {yh, yl, roundsToHigh(yh, yl)};
}

// The first stage for 1.2 < ax < pi - 1.2: tan ax = cot(pi/2 - ax), pi/2 - ax =
// (kHalfPiHi - ax) + kHalfPiLo with the difference exact. The sign of pi/2 - ax goes on the
// bits of *sign.
[[gnu::always_inline]] inline Stage halfPiStage(double ax, std::uint64_t* sign) {
  const double ch = kHalfPiHi - ax;  // exact
  const double rh = __builtin_fabs(ch);
  if (rh < kFastFloor) return {0.0, 0.0, false};
  const std::uint64_t negative = bitsOf(ch) & kSignBit;
  *sign ^= negative;
  return cotangent(rh, fromBits(bitsOf(kHalfPiLo) ^ negative));
}

// The first stage from pi - 1.2 to 2^20 (ax may also be x itself, of either sign): Cody-Waite
// reduction by pi, then tan r for |r| up to 1.2, else cot(pi/2 - |r|). The sign of r goes on
// the bits of *sign.
[[gnu::always_inline]] inline Stage codyWaiteStage(double ax, std::uint64_t* sign) {
  constexpr double kOneOverPi = kTwoOverPiDouble * 0.5;
  constexpr double kPi1 = kHalfPi1 * 2.0, kPi2 = kHalfPi2 * 2.0, kPiTail = kHalfPiTail * 2.0;
  const double k = (ax * kOneOverPi + 0x1.8p52) - 0x1.8p52;
  const double r1 = ax - k * kPi1;  // exact
  const double p2 = k * kPi2;
  const double sh = r1 - p2;
  const double rh = __builtin_fabs(sh);
  const double lo = ((r1 - sh) - p2) - k * kPiTail;  // past the floor |r1| > |p2|
  const std::uint64_t negative = bitsOf(sh) & kSignBit;
  const double rl = fromBits(bitsOf(lo) ^ negative);
  *sign ^= negative;
  if (rh <= kDirectLimit) {
    if (rh < kCodyWaiteFloor) return {0.0, 0.0, false};
    return evenTangent<true>(rh, rl);
  }
  const double ch = kHalfPiHi - rh;  // exact; below zero when rh is past pi/2
  if (ch < kCodyWaiteFloor) return {0.0, 0.0, false};
  return cotangent(ch, kHalfPiLo - rl);
}

// The digits of 2/pi with two zero words before them, so that a window may start before the
// binary point.
struct PaddedTwoOverPi {
  std::uint32_t word[kTwoOverPiWords + 2];
};
constexpr PaddedTwoOverPi padTwoOverPi() {
  PaddedTwoOverPi p{};
  for (int w = 0; w < kTwoOverPiWords; ++w) p.word[w + 2] = kTwoOverPi[w];
  return p;
}
constexpr PaddedTwoOverPi kPaddedTwoOverPi = padTwoOverPi();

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

// The first stage's reduction at 2^20 and above: ax = m 2^e (m of 53 bits, e >= -32) times
// the 192 digits of 2/pi from weight 2^-e on (those before add even integers only), so that
// the product's bit 191 is the parity of the integer part and the bits below are the fraction,
// short by less than m units of the last bit (2^-138). Past the floor (|r| at least 2^-33
// pi/2) that is 2^-105 of the fraction, the pair hi + lo keeps 106 bits of it, and r is within
// 2^-103 of itself. Below the floor, false: the quick path reduces with more digits.
struct WideReduction {
  double hi, lo;        // |r|
  bool oddMultiple;     // k odd
  std::uint64_t flip;   // the sign bit when r < 0 or k is odd, but not both
};
[[gnu::always_inline]] inline bool reduceWide(double ax, WideReduction* out) {
  const std::uint64_t bits = bitsOf(ax);
  const std::uint64_t m = (bits & 0x000FFFFFFFFFFFFFu) | 0x0010000000000000u;
  const int e = static_cast<int>(bits >> 52) - 1075;
  // The window starts at 2/pi's bit e (bit 1 weighs 2^-1); in the padded words bit j is bit
  // j + 63 counted from 0.
  const int start = e + 63;
  const int w = start >> 5;
  const int o = start & 31;
  const std::uint32_t* d = kPaddedTwoOverPi.word + w;
  auto pair = [d, o](int k) {
    const std::uint64_t top = (static_cast<std::uint64_t>(d[k]) << 32) | d[k + 1];
    return (top << o) | (static_cast<std::uint64_t>(d[k + 2]) >> (32 - o));
  };
  const std::uint64_t w0 = pair(0), w1 = pair(2), w2 = pair(4);

  std::uint64_t h1, h2;
  const std::uint64_t l0 = m * w0;
  const std::uint64_t l1 = multiplyWide(m, w1, &h1);
  const std::uint64_t l2 = multiplyWide(m, w2, &h2);
  const std::uint64_t p0 = l2;
  const std::uint64_t p1 = l1 + h2;
  const std::uint64_t p2 = l0 + h1 + (p1 < l1 ? 1u : 0u);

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
  const DoubleDouble r = fastTwoSum(p.hi, p.lo + (fh * kHalfPiLo + fl * kHalfPiHi));
  const double scale = powerOfTwo(1 - lz);  // the fraction is (fh + fl) 2^(1 - lz)
  out->hi = r.hi * scale;
  out->lo = r.lo * scale;
  // k is the integer part, plus one when rounded up; the result's sign flips for r < 0 (up)
  // and for odd k, which leaves the integer part's own parity.
  out->oddMultiple = (odd ^ up) != 0;
  out->flip = odd << 63;
  return true;
}

// The first stage at 2^20 and above: the wide reduction, then tan r or cot r.
[[gnu::always_inline]] inline Stage payneHanekStage(double ax, std::uint64_t* sign) {
  WideReduction red;
  if (!reduceWide(ax, &red)) return {0.0, 0.0, false};
  *sign ^= red.flip;
  if (red.oddMultiple) return cotangent(red.hi, red.lo);
  return evenTangent<true>(red.hi, red.lo);
}

// Everything past the first stage: the quick path, then the exact path.
[[gnu::noinline]] double slowTangent(double x) {
  const Quick q = quick(x);
  return q.decided ? q.value : exactTangent(x, kExactWords);
}

// Arguments past 1.2 (finite), through one of the reduced first stages, else the rest; one
// instance for each range, each out of line so that the path up to 1.2 keeps no frame. With
// kReducesX the stage reduces x itself, of either sign, so that the result takes the sign of
// the reduced argument alone.
template <Stage (*kFirstStage)(double, std::uint64_t*), bool kReducesX = false>
[[gnu::noinline]] double reducedTangent(double x, double ax) {
  std::uint64_t sign = kReducesX ? 0u : bitsOf(x) & kSignBit;
  const Stage f = kFirstStage(kReducesX ? x : ax, &sign);
  if (!f.decided) return slowTangent(x);
  return fromBits(bitsOf(f.hi) ^ sign);
}

// The first stage of any finite argument from 2^-27 on, as the dispatch in tangent() takes it.
[[gnu::always_inline]] inline Stage anyFirstStage(double ax, std::uint64_t* sign) {
  return ax <= kDirectLimit      ? evenTangent<false>(ax, 0.0)
         : ax < kPiLessDirect    ? halfPiStage(ax, sign)
         : ax < kCodyWaiteLimit ? codyWaiteStage(ax, sign)
                                : payneHanekStage(ax, sign);
}

}  // namespace

bool firstStage(double x, double* hi, double* lo) {
  const double ax = __builtin_fabs(x);
  if (!(ax >= kTiny && ax <= kLargest)) return false;
  std::uint64_t sign = bitsOf(x) & kSignBit;
  const Stage f = anyFirstStage(ax, &sign);
  if (f.hi == 0.0) return false;  // below a reduction's floor
  *hi = fromBits(bitsOf(f.hi) ^ sign);
  *lo = fromBits(bitsOf(f.lo) ^ sign);
  return true;
}

bool quickTangent(double x, double* result) {
  const double ax = __builtin_fabs(x);
  std::uint64_t sign = bitsOf(x) & kSignBit;
  const Stage f = anyFirstStage(ax, &sign);
  if (f.decided) {
    *result = fromBits(bitsOf(f.hi) ^ sign);
    return true;
  }
  const Quick q = quick(x);
  *result = q.value;
  return q.decided;
}

}  // namespace tangent_detail

double tangent(double x) {
  using namespace tangent_detail;
  const double ax = __builtin_fabs(x);
  if (ax <= kDirectLimit) {
    // Below 2^-27, 0 < tan(x) - x < |x| 2^-55.5, under half an ulp: x itself, zeros and
    // subnormals included, whatever a host's flush-to-zero modes would make of the arithmetic.
    if (ax < kTiny) return x;
    const Stage f = evenTangent<false>(ax, 0.0);
    if (!f.decided) return slowTangent(x);
    return withSignOf(f.hi, x);
  }
  if (ax < kPiLessDirect) return reducedTangent<halfPiStage>(x, ax);
  if (ax < kCodyWaiteLimit) return reducedTangent<codyWaiteStage, true>(x, ax);
  if (!(ax <= kLargest)) return x - x;  // inf and NaN give NaN
  return reducedTangent<payneHanekStage>(x, ax);
}

}  // namespace velqua
