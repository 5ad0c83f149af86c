// The quick path of the tangent: tan(x) as a double-double from the table of tan(i/512) and
// 1 + tan^2(i/512), with a rounding test against its error bound; what that leaves goes to the
// exact path.
#include "quick_path.h"

#include <cstdint>

#include "double_double.h"
#include "exact_path.h"
#include "first_stage.h"
#include "reduction.h"
#include "tables/tangent_tables.h"
#include "tangent_limits.h"
#include "arithmetic.h"

namespace velqua::tangent_detail {
namespace {

using namespace tangent_tables;

// Bound on the quick path's relative error. Its parts: the reduced argument, below 2^-72
// (reduceByHalfPi above the floor below) or 2^-94 (reduceByDigits); tan t, below 2^-71.6; for
// tan(a + t) the double rounding of its last term, 2^-69.2, for 2^-68.5 in all; for -cot(a + t)
// 2^-70.5. The test uses 2^-67 (the largest error seen against MPFR is 2^-69.9); the sums:
// tan_proofs.py (tangent/tools/tan_check), check rounding-tests. The fused
// arithmetic forms the same exact products with FMAs and is otherwise the same sequence: the
// same values, the same bound. Held by Tangent.QuickAndExactPathsAgree
// (tangent/tests/tangent_test.cpp) and velqua_tan_check, in both arithmetics, whose arguments
// the first stage leaves come through here.
constexpr double kQuickError = 0x1p-67;

// Cody-Waite's absolute error is below 2^-130, so a reduced argument under this floor (the
// closest below 2^20, from 0x1.6c6cbc45dc8dep+5, is 2^-60.5) goes to the exact path.
constexpr double kReducedFloor = 0x1p-58;

// The exact path's first precision after the quick path: three words decide all but about
// 2^-15 of what the quick path leaves (within 2^-67 of a midpoint), in a third of six's time;
// the rest step up to the highest precision.
constexpr int kExactWords = 3;

struct Quick {
  double value;
  bool decided;
};

template <bool kFused>
[[gnu::always_inline]] inline Quick quick(double x) {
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
    r = reduceByHalfPi(ax, &odd);
  } else if (!reduceByDigits<kFused>(ax, &r, &odd)) {
    return {0.0, false};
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

  // tan(t) = t + t^3 (1/3 + t^2 (2/15 + t^2 17/315)) + (error below 2^-85 t; check series).
  const double t2 = th * th;
  const double poly =
      (th * t2) * (kTanSeries3 + t2 * (kTanSeries5 + t2 * kTanSeries7));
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
    const DoubleDouble p = twoProduct<kFused>(S, th);
    const double sTau = p.hi + S * tauLo;
    const double tTau = T * th + T * tauLo;
    const double rest = (sTau * tTau) / (1.0 - tTau);
    const DoubleDouble sum = twoSum(T, p.hi);
    y = fastTwoSum(sum.hi, sum.lo + (Tl + ((p.lo + (S * tauLo + Sl * th)) + rest)));
  } else {
    const DoubleDouble n = twoSum(T, th);
    const DoubleDouble num = fastTwoSum(n.hi, n.lo + (Tl + tauLo));
    const DoubleDouble prod = twoProduct<kFused>(T, th);
    const DoubleDouble d = fastTwoSum(1.0, -prod.hi);
    const DoubleDouble den = fastTwoSum(d.hi, d.lo - (prod.lo + (T * tauLo + Tl * th)));
    const DoubleDouble q = divide<kFused>(den, num);
    y = fastTwoSum(q.hi, q.lo);
  }

  // Rounding test: every value within the error bound of y rounds to y.hi.
  const double err = y.hi * kQuickError;
  const bool decided = (y.hi + (y.lo + err)) == y.hi && (y.hi + (y.lo - err)) == y.hi;
  return {fromBits(bitsOf(y.hi) ^ signX ^ signR ^ (odd & kSignBit)), decided};
}

template <bool kFused>
[[gnu::always_inline]] inline bool quickTangentIn(double x, double* result) {
  const double ax = __builtin_fabs(x);
  std::uint64_t sign = bitsOf(x) & kSignBit;
  const Stage f = anyFirstStage<kFused>(ax, &sign);
  if (f.decided) {
    *result = fromBits(bitsOf(f.hi) ^ sign);
    return true;
  }
  const Quick q = quick<kFused>(x);
  *result = q.value;
  return q.decided;
}

bool plainQuickTangent(double x, double* result) { return quickTangentIn<false>(x, result); }
[[gnu::target("fma")]] bool fusedQuickTangent(double x, double* result) {
  return quickTangentIn<true>(x, result);
}

}  // namespace

double slowTangent(double x) {
  const Quick q = quick<false>(x);
  return q.decided ? q.value : exactTangent(x, kExactWords);
}

double fusedSlowTangent(double x) {
  const Quick q = quick<true>(x);
  return q.decided ? q.value : exactTangent(x, kExactWords);
}

bool quickTangent(double x, double* result) {
  return fusedArithmeticInUse() ? fusedQuickTangent(x, result) : plainQuickTangent(x, result);
}

}  // namespace velqua::tangent_detail
