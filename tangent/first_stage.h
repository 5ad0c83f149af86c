// The tangent's first stage: tan(x) in doubles as an unrounded pair within 2^-66 of its value,
// with exact products where they matter, and a rounding test that decides about 999 arguments
// in 1,000. Each routine comes in two arithmetics: plain (kFused false), every operation
// rounded as written, and fused (kFused true), with fused multiply-adds, only ever inlined into
// functions compiled for the FMA target. The bounds below are the ones the rounding test
// assumes (2^-66 for each routine); TangentMpfr.FirstStageStaysWithinItsBound
// (tangent/tests/tangent_mpfr_test.cpp) holds every path of both arithmetics within 2^-67.5
// against MPFR, so a change that breaks an analysis fails there long before it misrounds
// anything.
#pragma once

#include <cstdint>

#include "double_double.h"
#include "reduction.h"
#include "tables/tangent_tables.h"
#include "tangent_limits.h"

namespace velqua::tangent_detail {

// The first stage's estimate of tan(x) for kTiny <= |x| < inf, as hi + lo before rounding, its
// relative error below 2^-66 (the bound its rounding test relies on), in the arithmetic the
// tangent runs now; false where the first stage gives none (outside that range, or a reduced
// argument below its floor). *decided, when asked for, says whether its rounding test decides
// (hi is then the correctly rounded tangent). For tests.
bool firstStage(double x, double* hi, double* lo, bool* decided = nullptr);

// The floors of the reduced arguments, under which the quick path takes over: for pi/2 - ax
// from 1.2 to pi - 1.2 (its error 2^-107 is then 2^-83 of it), and for both reduced arguments
// of Cody-Waite (its error 2^-100 is then 2^-88 of them).
constexpr double kFastFloor = 0x1p-24;
constexpr double kCodyWaiteFloor = 0x1p-12;
// Adding this rounds a number below 1 (512 th) to a multiple of 2^-27.
constexpr double kGrid27 = 0x1.8p25;
// Up to this the nearest table point is the first, a = 0 (512 r <= 1/2 rounds to 0, ties to
// even); the plain arithmetic takes those arguments of the direct path out of line.
constexpr double kFirstRowLimit = 0x1p-10;

// tan t = t + t^3 (1/3 + t^2 (2/15 + t^2 17/315)) within 2^-85.5 of |t| for |t| <= 2^-10
// (1 + 2^-30), the table's half step; with C3, C5, C7, those coefficients rounded, within
// 2^-75.5 (tangent/tools/tan_check/tan_proofs.py, check series). The first stage takes them
// scaled by the powers of 2^9 its TH = 512 t carries (exact scalings).
constexpr double kTanSeries3 = 0x1.5555555555555p-2;
constexpr double kTanSeries5 = 0x1.1111111111111p-3;
constexpr double kTanSeries7 = 0x1.ba1ba1ba1ba1cp-5;
// The same, as both cotangents take them: carrying the 2^-27 of TH^3 = 2^27 th^3.
constexpr double kCotSeries3 = kTanSeries3 * 0x1p-27, kCotSeries5 = kTanSeries5 * 0x1p-45,
                 kCotSeries7 = kTanSeries7 * 0x1p-63;

// Which table rows a call of the plain arithmetic may meet: any (the first one chosen by a
// select), the first alone, or any but the first.
enum TableRows { kAnyRow, kFirstRow, kLaterRow };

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

// v, not negative, with the sign of x, where ax = |x|: v | (x ^ ax), two instructions on the
// registers as they are (built as vectors, the scalars would first be moved to clear their
// upper halves).
template <bool kFused>
[[gnu::always_inline]] inline double withSignOf(double v, double x, double ax) {
  double y = x;
  if constexpr (kFused) {
    __asm__("vxorpd %1, %0, %0" : "+x"(y) : "x"(ax));
    __asm__("vorpd %1, %0, %0" : "+x"(y) : "x"(v));
  } else {
    __asm__("xorpd %1, %0" : "+x"(y) : "x"(ax));
    __asm__("orpd %1, %0" : "+x"(y) : "x"(v));
  }
  return y;
}

// v with its sign flipped by the sign bit `sign` (0 or kSignBit), on the vector registers: the
// sign, known long before v, is moved there early, and v does not go through an integer
// register and back on the way from the argument to the result.
template <bool kFused>
[[gnu::always_inline]] inline double withSignBit(double v, std::uint64_t sign) {
  const double s = fromBits(sign);
  double y = v;
  if constexpr (kFused) __asm__("vxorpd %1, %0, %0" : "+x"(y) : "x"(s));
  else __asm__("xorpd %1, %0" : "+x"(y) : "x"(s));
  return y;
}

// The rounding test, for yh + yl (|yl| at most half the spacing of the doubles beside yh, on its
// side) within 2^-66 of the value it stands for: when yh + yl (1 + 2^-10) rounds to yh, |yl| is
// below u / (1 + 2^-10), u the half spacing on yl's side, which is at least 2^-54 of yh; so |yl| is
// at least 2^-64 / (1 + 2^-10) of yh short of u, over twice the error, and the value rounds to yh
// too. The addition does the rounding, so the narrower spacing below a power of two counts by
// itself. About one value in a thousand fails. Fused, the addition is of yh + yl (1 + 2^-10)
// itself, and rounding to yh means |yl| is at most u / (1 + 2^-10): the same margin. Held, with the
// bounds it assumes, by velqua_tan_check and the MPFR tests, in both arithmetics; its margin and
// every routine's bound with its reduction's inside 2^-66 by tan_proofs.py
// (tangent/tools/tan_check), check rounding-tests.
constexpr double kTestScale = 0x1.004p+0;  // 1 + 2^-10
template <bool kFused>
[[gnu::always_inline]] inline bool roundsToHigh(double yh, double yl) {
  return bitsOf(mulAdd<kFused>(yl, kTestScale, yh)) == bitsOf(yh);  // neither is zero or NaN
}

// The table point a = i/512 nearest a reduced argument r, in units of 1/512 (exact
// scalings): TH = 512 (r - a), cut into TH1 (on the grid of 2^-27, 26 bits) and TH2, and the
// table's entry {T/512, Tl, Sh/512, Sl}; powers of 2^9 of TH with it, for the series of tan th.
// With t = th + rl, th = rh - a is exact; for i > 0, th = th1 + th2 with th1 on a grid of
// 2^-36 (26 bits, |th1| <= 2^-10 + 2^-37) and |th2| <= 2^-37, both exact; for i = 0
// (r up to kFirstRowLimit) th1 = th and th2 = 0. T = tan a as a double-double from
// the table. For the plain arithmetic; the fused one, which needs no cut (an FMA gives each
// product's remainder), has its own (fusedTablePoint).
struct TablePoint {
  double TH, TH1, TH2;
  double T2, T4, TH3;  // 2^18 th^2, 2^36 th^4, 2^27 th^3
  const double* entry;
};
template <TableRows kRows = kAnyRow>
[[gnu::always_inline]] inline TablePoint tablePoint(double r) {
  using namespace tangent_tables;
  TablePoint p{};
  int i = 0;
  if constexpr (kRows == kFirstRow) {
    p.TH = r * kTableSteps;  // exact
  } else {
    const double shifted = r * kTableSteps + 0x1.8p52;  // r kTableSteps is exact
    i = static_cast<int>(bitsOf(shifted) & 0x3FFu);  // r <= 1.2: i <= 614
    const double ai = shifted - 0x1.8p52;  // i
    p.TH = r * kTableSteps - ai;  // exact
  }
  const bool first = kRows == kFirstRow || (kRows == kAnyRow && i == 0);
  p.TH1 = first ? p.TH : (p.TH + kGrid27) - kGrid27;  // exact
  p.TH2 = first ? 0.0 : p.TH - p.TH1;                 // exact
  p.T2 = p.TH * p.TH;
  p.T4 = p.T2 * p.T2;
  p.TH3 = p.TH * p.T2;
  p.entry = kTanSplitTable[i];
  return p;
}

// The table of the fused arithmetic, the same points by column, so that one index register scaled
// by 8 reaches each of a row's entries: tan a as T with Tl (T/512, exact, is one product away), S =
// 1 + T^2 = Sh + Sl as the double-double Sd + Sdl scaled by 1/512 (Sd = Sh + Sl rounded, Sdl its
// exact remainder), and the Taylor coefficients of tan at a from the second to the seventh in
// powers of TH = 512 t, E[k - 2] = c_k / 512^k, with the eighth folded in (below). Made by the
// compiler from kTanSplitTable, a constant like it: nothing runs at load. The compiler rounds each
// operation as written, so both builds get the same bits, which the digests hold.
constexpr int kFusedRows = tangent_tables::kSplitTableLast + 1;
struct FusedTable {
  double T[kFusedRows];
  double Tl[kFusedRows];
  double Sd[kFusedRows];
  double Sdl[kFusedRows];
  double E[6][kFusedRows];
};

// The Taylor coefficients c_1..c_8 of tan at a, from T = tan a: the k-th derivative of tan is
// a polynomial P_k in T, P_0 = T and P_k+1 = P_k' (1 + T^2), and c_k = P_k(T) / k!. In doubles,
// from T rounded: c_3..c_8 within 2^-49.8 of their value, which is all that their terms, below
// 2^-25.6 of tan(a + t), need (tan_proofs.py, check taylor-coefficients).
constexpr void taylorCoefficients(double T, double c[9]) {
  double P[11] = {0.0, 1.0};  // P[j]: the coefficient of T^j
  double factorial = 1.0;
  for (int k = 1; k <= 8; ++k) {
    double next[11] = {};
    for (int j = 1; j <= 9; ++j) {
      next[j - 1] += j * P[j];  // P' ...
      next[j + 1] += j * P[j];  // ... times 1 + T^2
    }
    double value = 0.0;
    for (int j = 10; j >= 0; --j) {
      P[j] = next[j];
      value = value * T + P[j];
    }
    factorial *= k;
    c[k] = value / factorial;
  }
}

// The eighth coefficient is folded into the sixth, fourth and second by Chebyshev's
// economisation: TH^8 = (TH^6 / 2 - 5 TH^4 / 64 + TH^2 / 256) - 2^-15 + 2^-15 T8(2 TH), and for
// |TH| <= 1/2 + 2^-8.7 (the polynomial's points, kPolynomialSteps) |T8(2 TH)| <= 1.32, so that
// leaving out the last two changes the series by at most 2^-13.8 E8 (below 2^-74.35 of
// tan(a + t) at the last rows, 2^-68.4 without the fold). E2 = S T / 2^18 is made as a
// double-double and rounded once with its share of E8. These figures: tan_proofs.py, check
// fused-polynomial.
constexpr FusedTable fusedTable() {
  FusedTable t{};
  for (int i = 0; i < kFusedRows; ++i) {
    const double* e = tangent_tables::kTanSplitTable[i];
    const double T = e[0] * tangent_tables::kTableSteps;
    t.T[i] = T;
    t.Tl[i] = e[1];
    const DoubleDouble S = twoSum(e[2], e[3]);  // exact in the compiler's arithmetic as in ours
    t.Sd[i] = S.hi;
    t.Sdl[i] = S.lo;

    double c[9] = {};
    taylorCoefficients(T, c);
    double E[9] = {};
    double scale = 1.0;
    for (int k = 1; k <= 8; ++k) {
      scale /= tangent_tables::kTableSteps;
      E[k] = c[k] * scale;
    }
    E[6] += 0.5 * E[8];
    E[4] -= 0.078125 * E[8];
    // S T = (Sh + Sl)(T + Tl), with Sh T as p + pl within 2^-78 of it (Sh has 27 bits, T is
    // cut into 26 + 27: Sh Th is exact, and so its difference from p)
    const double Sh = e[2] * tangent_tables::kTableSteps, Sl = e[3] * tangent_tables::kTableSteps;
    const DoubleDouble Tparts = veltkampSplit(T);
    const double p = Sh * T;
    const double pl = (Sh * Tparts.hi - p) + Sh * Tparts.lo;
    E[2] = p * 0x1p-18 + (((pl + (Sl * T + Sh * e[1])) * 0x1p-18) + 0x1p-8 * E[8]);
    for (int k = 2; k <= 7; ++k) t.E[k - 2][i] = E[k];
  }
  return t;
}
inline constexpr FusedTable kFusedTable = fusedTable();

// The fused arithmetic's table point: i, the integer nearest r `steps`, and TH = 512 (r - i/512),
// exact, with the powers of TH as in TablePoint. With steps = 512, i is the nearest point
// (|TH| <= 1/2).
struct FusedTablePoint {
  double TH, T2, T4, TH3;
  unsigned i;
};
// The point i (ai as a double), within one of 512 r, with TH exact.
[[gnu::always_inline]] inline FusedTablePoint fusedTablePoint(double r, unsigned i, double ai) {
  FusedTablePoint p;
  p.i = i;
  p.TH = __builtin_fma(r, tangent_tables::kTableSteps, -ai);  // exact
  p.T2 = p.TH * p.TH;
  p.T4 = p.T2 * p.T2;
  p.TH3 = p.TH * p.T2;
  return p;
}
[[gnu::always_inline]] inline FusedTablePoint fusedTablePoint(
    double r, double steps = tangent_tables::kTableSteps) {
  const double shifted = __builtin_fma(r, steps, 0x1.8p52);
  const unsigned i = static_cast<unsigned>(bitsOf(shifted) & 0x3FFu);  // r <= 1.2: i <= 614
  return fusedTablePoint(r, i, shifted - 0x1.8p52);
}
// The same for a point i chosen elsewhere.
[[gnu::always_inline]] inline FusedTablePoint fusedTablePointAt(double r, unsigned i) {
  return fusedTablePoint(r, i, static_cast<double>(static_cast<int>(i)));
}

// tan r for 0 <= r = rh + rl <= 1.2, with the rounding test's verdict; without kReduced
// r = rh exactly and no term of rl is formed.
//
// The bound: with S = 1 + T^2 = Sh + Sl (Sh of 27 bits, so that Sh th1 is exact; for i = 0,
// S = 1 needs no split), tan t = th + delta (|delta| <= 2^-31.5, from the Taylor series through
// t^7: within 2^-85.5 of |t| plus its roundings, 2^-73 of |t| (the series' figures: check
// series, at kTanSeries3); when reduced with rl (1 + th^2) in it, tan t to first order in rl)
// and d = 1 / (1 - T th), tan(a + t) = T + S tan t / (1 - T tan t) is
//   T + S th + S T th^2 d + S d^2 delta + S T d^3 delta^2 + (below 2^-88 of the whole).
// T + Sh th1 is exact as a pair (|T| >= |Sh th1|). The other terms, S d (T th^2 + d delta +
// T d^2 delta^2), are below 2^-17.05 of the whole (T <= 2.567 and S <= 7.59 at a = 614/512,
// |th| <= 2^-10, the largest where the table is used) and carried through nine roundings:
// within 2^-66.9 of the whole; the rest of S th within 2^-75; the sums of the low parts add
// 2^-69.9 and 2^-70. So tan(a + t) is within 2^-66.5, and within 2^-67.8 up to pi/4, where
// those terms are below 2^-18.9. An error of e |r| in a reduced r is one of at most
// 2r / sin 2r <= 3.6 e in tan r. These figures: tan_proofs.py, check even-tangent. Held by
// TangentMpfr.FirstStageStaysWithinItsBound, whose arguments up to 1.2 and within 1.2 of
// multiples of pi are the ones where S is largest.
template <bool kReduced, TableRows kRows = kAnyRow>
[[gnu::always_inline]] inline Stage evenTangent(double r, double rl) {
  using namespace tangent_tables;
  // The table holds T/512 and S/512, so that every product below is the one of the text
  // above scaled by a power of two, one multiplication shorter on the way to th.
  const TablePoint pt = tablePoint<kRows>(r);
  const double TH = pt.TH, TH1 = pt.TH1, TH2 = pt.TH2, T2 = pt.T2, TH3 = pt.TH3;
  const double* entry = pt.entry;
  const double Ts = entry[0];  // T / 512
  const double Tl = entry[1];
  const double Sh = entry[2];  // the two parts of S / 512
  const double Sl = entry[3];
  const double Ss = Sh + Sl;
  const double d = 1.0 / (1.0 - Ts * TH);  // 1 / (1 - T th)

  // Horner's order: its longer chain waits no longer than d does.
  constexpr double b3 = kTanSeries3 * 0x1p-18, b5 = kTanSeries5 * 0x1p-36,
                   b7 = kTanSeries7 * 0x1p-54;
  const double b = b3 + T2 * (b5 + T2 * b7);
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
  return {yh, yl, roundsToHigh<false>(yh, yl)};
}

// The polynomial's points: i nearest 512 r (1 - 2^-18), so that every boundary between two
// points moves up by (i + 1/2) 2^-18 / 512: TH lies in (-1/2 + 2^-19, 1/2 + 2^-8.7] from the
// second point on, [0, 1/2 + 2^-18.99] on the first. On the second the boundary moves past the
// arguments where T + S th would fall below T/2 (TH below -1/2 + 2^-19.6), which keeps T - hi
// exact below (on every point: tan_proofs.py, check fused-polynomial).
constexpr double kPolynomialSteps = tangent_tables::kTableSteps - 0x1p-9;

// tan r for 0 <= r = rh + rl <= 1.2 in the fused arithmetic, as a polynomial in th from the
// columns of kFusedTable, with no division: with TH = 512 th (|TH| <= 1/2 + 2^-8.7), tan(a + th)
// = T + S th + E2 TH^2 + ... + E7 TH^7 (the eighth term folded into the table, the rest below
// 2^-77 of the whole). T + Sd TH = hi + rem: hi is the FMA's rounding and rem its remainder
// rounded once, T - hi being exact (T/2 <= hi <= 2T from the second point on, see
// kPolynomialSteps; T = 0 on the first); Tl + Sdl TH is the rest of the first two terms. The
// polynomial's terms in TH^2 on (below 2^-17.05 of the whole at the last rows, 2^-18.7 up to
// 0.7) go through six roundings: TH^2, E2, and the four FMAs of Estrin's scheme and of the sum;
// within 2^-67.46 of the whole. The coefficients E3..E7 add 2^-75.3, the fold 2^-74.35, the
// table's own errors 2^-80 (S's pair, a head of 27 bits and its rest rounded, is within 2^-81
// of S), the other roundings below 2^-100. Reduced, r has its low part rl, which adds
// rl tan'(a + th) = rl (1 + tan^2), with tan^2 taken as hi (hi + 2 E2 TH^2), off by terms
// in th^3 only: below 2^-73.5 of the whole for the Cody-Waite reduction's rl (at most 2^-49.2),
// far below for the wide one's. Within 2^-67.4 in all (each figure but the roundings' counts
// recomputed by tan_proofs.py, check fused-polynomial). Held by
// TangentMpfr.FirstStageStaysWithinItsBound on the fused arithmetic, whose arguments beside the
// boundaries between points are where T - hi would first be inexact.
//
// Its rounding test does not wait for the sum hi + lo: the probes hi + (lo + E) and
// hi + (lo - E), E = 2^-65 hi, lie beyond the error bound on either side of the value (each
// inner sum rounds by at most 2^-70 hi), so when they round to the same double the value and
// every number within the bound round to it too. About one tilt in 2,700 fails.
template <bool kReduced>
[[gnu::always_inline]] inline Stage fusedEvenTangentFrom(const FusedTablePoint& pt, double rl) {
  using namespace tangent_tables;
  const unsigned i = pt.i;
  const double TH = pt.TH;
  const double T2 = pt.T2, T4 = pt.T4;
  const double E2 = kFusedTable.E[0][i];
  const double c23 = __builtin_fma(kFusedTable.E[1][i], TH, E2);
  const double c45 = __builtin_fma(kFusedTable.E[3][i], TH, kFusedTable.E[2][i]);
  const double c67 = __builtin_fma(kFusedTable.E[5][i], TH, kFusedTable.E[4][i]);
  const double P = __builtin_fma(T4, c67, __builtin_fma(T2, c45, c23));  // E2 + ... + E7 TH^5

  const double T = kFusedTable.T[i];
  const double Sd = kFusedTable.Sd[i];  // S / 512 = Sd + Sdl
  const double hi = __builtin_fma(Sd, TH, T);
  const double rem = __builtin_fma(Sd, TH, T - hi);
  double rest = __builtin_fma(kFusedTable.Sdl[i], TH, kFusedTable.Tl[i]);
  if (kReduced) {
    const double secant2 = __builtin_fma(hi, __builtin_fma(E2 + E2, T2, hi), 1.0);  // 1 + tan^2
    rest = __builtin_fma(rl, secant2, rest);
  }
  const double lo = __builtin_fma(T2, P, rest + rem);

  const double E = hi * 0x1p-65;
  const bool decided = hi + (lo + E) == hi + (lo - E);
  const double yh = hi + lo;
  const double yl = (hi - yh) + lo;
  return {yh, yl, decided};
}
template <bool kReduced>
[[gnu::always_inline]] inline Stage fusedEvenTangent(double r, double rl) {
  return fusedEvenTangentFrom<kReduced>(fusedTablePoint(r, kPolynomialSteps), rl);
}

// cot r for 2^-33 <= r = rh + rl <= pi/4 + 2^-32, as one quotient of double-doubles, with the
// rounding test's verdict.
//
// The bound: with tau = tan(th + rl) = th + delta as for evenTangent, cot(a + t) = N / D for
//   D = T + tau = (T + th) + (Tl + delta), T + th exact as a pair (T >= 2^-9 > |th|, or T = 0);
//   N = 1 - T tau = 1 - T th - T delta - Tl th (Tl delta, below 2^-84, left out), where
//       T th = T26 th1 + T27 th1 + T th2 with T cut into 26 + 27 bits: both products exact,
//       T th2 below 2^-37.
// D is within 2^-72.5 of its value, N within 2^-80. The quotient: q0 = n1 / (T + th), from the
// leading parts known long before N and D, within 2^-21.5; qs = q0 cut to 26 bits, D's normalised
// high part cut into 26 + 27 bits; qs v26 is within a factor of two of n1, so their difference is
// exact, and N - qs D is off by three roundings (2^-71.8 of N in all); the rest over D's high part
// adds 2^-71.2. So the quotient is within 2^-69.5 (the sum: tan_proofs.py, check cotangent), and an
// error of e |r| in a reduced r adds at most 3.6 e. Held by
// TangentMpfr.FirstStageStaysWithinItsBound, whose doubles beside multiples of pi/2 are the
// cotangent's smallest reduced arguments.
[[gnu::always_inline]] inline Stage cotangent(double rh, double rl) {
  using namespace tangent_tables;
  const TablePoint pt = tablePoint(rh);
  const double TH = pt.TH, TH1 = pt.TH1, TH2 = pt.TH2, T2 = pt.T2, T4 = pt.T4, TH3 = pt.TH3;
  const double Ts = pt.entry[0];  // T / 512
  const double Tl = pt.entry[1];

  // delta in its own units: the series' coefficients carry the 2^-27 of TH^3.
  const double b = (kCotSeries3 + T2 * kCotSeries5) + T4 * kCotSeries7;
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
  return {yh, yl, roundsToHigh<false>(yh, yl)};
}

// cotangent in the fused arithmetic, the same terms: T th = a + ae exactly (one FMA, no cut of
// T or th); the quotient's first guess q0 as it is, N - q0 D from two FMAs and a sum, three
// roundings of terms below 2^-21 of N (within 2^-73.5 of N, inside the 2^-71.8 above); the
// series and delta in three FMAs, rounding once where the plain arithmetic rounds twice. So
// the quotient is within 2^-69.5 as above. Held by TangentMpfr.FirstStageStaysWithinItsBound
// on the fused arithmetic.
[[gnu::always_inline]] inline Stage fusedCotangent(double rh, double rl) {
  using namespace tangent_tables;
  const FusedTablePoint pt = fusedTablePoint(rh);
  const double TH = pt.TH, T2 = pt.T2, T4 = pt.T4, TH3 = pt.TH3;
  const double T = kFusedTable.T[pt.i];
  const double Tl = kFusedTable.Tl[pt.i];

  const double b = __builtin_fma(T4, kCotSeries7, __builtin_fma(T2, kCotSeries5, kCotSeries3));
  const double delta = __builtin_fma(TH3, b, __builtin_fma(rl * 0x1p-18, T2, rl));

  const double th = TH * (1.0 / kTableSteps);
  const DoubleDouble d1 = fastTwoSum(T, th);
  const double dl = d1.lo + (Tl + delta);  // D = d1.hi + dl

  // T th is (T / 512) TH, the plain arithmetic's product, exactly: both scalings are exact.
  const double a = T * th;
  const double ae = __builtin_fma(T, th, -a);  // exact
  const double n1 = 1.0 - a;
  const double nl = ((1.0 - n1) - a) - (ae + __builtin_fma(T, delta, Tl * th));  // N = n1 + nl

  const double q0 = n1 / d1.hi;
  const DoubleDouble div = fastTwoSum(d1.hi, dl);
  const double inverse = 1.0 / div.hi;
  const double rest = __builtin_fma(-q0, div.hi, n1) + __builtin_fma(-q0, div.lo, nl);
  const double q2 = rest * inverse;
  const double yh = q0 + q2;
  const double yl = (q0 - yh) + q2;
  return {yh, yl, roundsToHigh<true>(yh, yl)};
}

// tan r for 0 <= r = rh + rl <= 1.2 and cot r for 2^-33 <= r <= pi/4 + 2^-32, in either
// arithmetic.
template <bool kFused, bool kReduced>
[[gnu::always_inline]] inline Stage tangentOf(double r, double rl) {
  if constexpr (kFused) return fusedEvenTangent<kReduced>(r, rl);
  else return evenTangent<kReduced>(r, rl);
}
template <bool kFused>
[[gnu::always_inline]] inline Stage cotangentOf(double rh, double rl) {
  if constexpr (kFused) return fusedCotangent(rh, rl);
  else return cotangent(rh, rl);
}

// The first stage for 1.2 < ax < pi - 1.2: tan ax = cot(pi/2 - ax), pi/2 - ax =
// (kHalfPiHi - ax) + kHalfPiLo with the difference exact (Sterbenz) and the pair within 2^-107
// of pi/2 - ax; past the floor kFastFloor that is 2^-83 |r|. The sign of pi/2 - ax goes on the
// bits of *sign.
template <bool kFused>
[[gnu::always_inline]] inline Stage halfPiStage(double ax, std::uint64_t* sign) {
  using namespace tangent_tables;
  const double ch = kHalfPiHi - ax;  // exact
  const double rh = __builtin_fabs(ch);
  if (rh < kFastFloor) return {0.0, 0.0, false};
  const std::uint64_t negative = bitsOf(ch) & kSignBit;
  *sign ^= negative;
  return cotangentOf<kFused>(rh, fromBits(bitsOf(kHalfPiLo) ^ negative));
}

// The first stage from pi - 1.2 to 2^20 (ax may also be x itself, of either sign): Cody-Waite
// reduction by pi (reduceByPi), then tan r for |r| up to 1.2, else cot(pi/2 - |r|) with
// pi/2 - |r| = (kHalfPiHi - rh) + (kHalfPiLo - rl), the difference exact again; either reduced
// argument under kCodyWaiteFloor goes to the quick path. The sign of r goes on the bits of
// *sign.
template <bool kFused>
[[gnu::always_inline]] inline Stage codyWaiteStage(double ax, std::uint64_t* sign) {
  using namespace tangent_tables;
  const PiReduction red = reduceByPi<kFused>(ax);
  *sign ^= red.negative;
  if (red.rh <= kDirectLimit) {
    if (red.rh < kCodyWaiteFloor) return {0.0, 0.0, false};
    return tangentOf<kFused, true>(red.rh, red.rl);
  }
  const double ch = kHalfPiHi - red.rh;  // exact; below zero when rh is past pi/2
  if (ch < kCodyWaiteFloor) return {0.0, 0.0, false};
  return cotangentOf<kFused>(ch, kHalfPiLo - red.rl);
}

// The fused arithmetic's first stage at 2^20 and above: the wide reduction by pi
// (fusedReduceWideByPi), then as in codyWaiteStage tan r for |r| below 1.19958 (the
// reduction's *small, from the fraction's bits, so that the branch is settled early), within
// fusedEvenTangent's 2^-66.6, else cot(pi/2 - |r|) with the difference exact and that reduced
// argument's floor kCodyWaiteFloor (r's absolute error, 2^-96.8, is then 2^-84.8 of it). About
// three arguments in four take tan r, the shorter routine, where by pi/2 every other one would
// take cot r, and the branch between them goes wrong on about a quarter of random arguments,
// not on half. The sign of r goes on the bits of *sign.
[[gnu::always_inline]] inline Stage fusedPiReducedStage(double ax, std::uint64_t* sign) {
  using namespace tangent_tables;
  PiReduction red;
  bool small;
  unsigned point;
  if (!fusedReduceWideByPi(ax, &red, &small, &point)) return {0.0, 0.0, false};
  *sign ^= red.negative;
  if (small) return fusedEvenTangentFrom<true>(fusedTablePointAt(red.rh, point), red.rl);
  const double ch = kHalfPiHi - red.rh;  // exact; below zero when rh is past pi/2
  if (ch < kCodyWaiteFloor) return {0.0, 0.0, false};
  return fusedCotangent(ch, kHalfPiLo - red.rl);
}

// The first stage at 2^20 and above: the wide reduction (reduceWide), then tan r or cot r; the
// fused arithmetic's by pi (fusedPiReducedStage).
template <bool kFused>
[[gnu::always_inline]] inline Stage payneHanekStage(double ax, std::uint64_t* sign) {
  if constexpr (kFused) {
    return fusedPiReducedStage(ax, sign);
  } else {
    WideReduction red;
    if (!reduceWide(ax, &red)) return {0.0, 0.0, false};
    *sign ^= red.flip;
    if (red.oddMultiple) return cotangent(red.hi, red.lo);
    return evenTangent<true>(red.hi, red.lo);
  }
}

// The first stage of any finite argument from kTiny on, as the dispatch in tangent() takes it.
template <bool kFused>
[[gnu::always_inline]] inline Stage anyFirstStage(double ax, std::uint64_t* sign) {
  return ax <= kDirectLimit      ? tangentOf<kFused, false>(ax, 0.0)
         : ax < kPiLessDirect    ? halfPiStage<kFused>(ax, sign)
         : ax < kCodyWaiteLimit ? codyWaiteStage<kFused>(ax, sign)
                                : payneHanekStage<kFused>(ax, sign);
}

}  // namespace velqua::tangent_detail
