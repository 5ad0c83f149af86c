// A correctly rounded tangent, the same on every machine: a quick double-double path whose
// rounding test sends the rare undecided arguments to an exact multi-word path.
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

// Below this, x itself is tan(x) rounded: 0 < tan(x) - x < |x| 2^-55.5, under half an ulp of x.
constexpr double kTiny = 0x1p-27;
// Up to the double nearest pi/4, x is its own reduced argument.
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;
// Below this, Cody-Waite reduction with pi/2 in four pieces; above, the digits of 2/pi.
constexpr double kCodyWaiteLimit = 0x1p20;
// Cody-Waite's absolute error is below 2^-130, so a reduced argument under this floor (the
// closest below 2^20, from 0x1.6c6cbc45dc8dep+5, is 2^-60.5) goes to the exact path.
constexpr double kReducedFloor = 0x1p-58;

constexpr std::uint64_t kSignBit = 0x8000000000000000u;

std::uint64_t bitsOf(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double fromBits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

double powerOfTwo(int e) { return fromBits(static_cast<std::uint64_t>(e + 1023) << 52); }

// The fraction words 1..3 of a reduction as a double-double (exact: 96 bits).
DoubleDouble fractionOf(const Fixed& f) {
  const std::uint64_t top = (static_cast<std::uint64_t>(f.word[1]) << 32) | f.word[2];
  const double hi = static_cast<double>(top >> 11) * 0x1p-53;
  const std::uint64_t rest = ((top & 0x7FFu) << 32) | f.word[3];
  return {hi, static_cast<double>(rest) * 0x1p-96};
}

// The quick path itself, inlined into tangent().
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

}  // namespace

bool quickTangent(double x, double* result) {
  const Quick q = quick(x);
  *result = q.value;
  return q.decided;
}

}  // namespace tangent_detail

double tangent(double x) {
  const double ax = x < 0 ? -x : x;
  if (!(ax <= 0x1.fffffffffffffp+1023)) return x - x;  // inf and NaN give NaN
  if (ax < tangent_detail::kTiny) return x;
  const tangent_detail::Quick q = tangent_detail::quick(x);
  return q.decided ? q.value : tangent_detail::exactTangent(x);
}

}  // namespace velqua
