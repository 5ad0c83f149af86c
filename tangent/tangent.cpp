// A correctly rounded tangent, the same on every machine, in three stages: a first stage in
// doubles with exact products where they matter (first_stage.h), then the double-double quick
// path (quick_path.cpp), then an exact multi-word path (exact_path.cpp); each rounding test
// sends the arguments it cannot decide on. The argument reductions are in reduction.h. Each
// stage runs in the plain or in the fused arithmetic (arithmetic.h), chosen once.
#include "tangent.h"

#include <atomic>
#include <cstdint>

#include "arithmetic.h"
#include "double_double.h"
#include "first_stage.h"
#include "quick_path.h"
#include "tangent_limits.h"

namespace velqua {
namespace tangent_detail {
namespace {

// The reduced first stages, one for each range of arguments past 1.2.
enum ReducedStage { kHalfPiStage, kCodyWaiteStage, kPayneHanekStage };

// Arguments past 1.2 (finite), through one of the reduced first stages, else the rest; one
// instance for each range and arithmetic, each out of line so that the path up to 1.2 keeps
// no frame. From pi - 1.2 to 2^20 the stage reduces x itself, of either sign, so that the
// result takes the sign of the reduced argument alone.
template <ReducedStage kStage, bool kFused>
[[gnu::always_inline]] inline double reducedTangent(double x, double ax) {
  constexpr bool kReducesX = kStage == kCodyWaiteStage;
  std::uint64_t sign = kReducesX ? 0u : bitsOf(x) & kSignBit;
  Stage f;
  if constexpr (kStage == kHalfPiStage) f = halfPiStage<kFused>(ax, &sign);
  else if constexpr (kStage == kCodyWaiteStage) f = codyWaiteStage<kFused>(x, &sign);
  else f = payneHanekStage<kFused>(ax, &sign);
  if (!f.decided) return kFused ? fusedSlowTangent(x) : slowTangent(x);
  return withSignBit<kFused>(f.hi, sign);
}
template <ReducedStage kStage>
[[gnu::noinline]] double plainReducedTangent(double x, double ax) {
  return reducedTangent<kStage, false>(x, ax);
}
// The fused ones are compiled for LZCNT and BMI2 too: the wide reduction counts with LZCNT (BSR,
// its stand-in elsewhere, takes longer), and with BMI2 its products (MULX) and shifts by a
// count (SHLX, SHRX) take any registers, not RDX:RAX and CL, so that the reduction needs
// fewer moves and fewer saved registers (on huge arguments about 4% faster).
template <ReducedStage kStage>
[[gnu::noinline, gnu::target("fma,lzcnt,bmi2")]] double fusedReducedTangent(double x,
                                                                            double ax) {
  return reducedTangent<kStage, true>(x, ax);
}

// The plain arithmetic's direct arguments up to kFirstRowLimit, the tiny ones among them, out
// of line: about one tilt in a thousand, and the common path keeps neither a select for the
// first table row nor the test for tiny arguments.
[[gnu::noinline]] double plainFirstRowTangent(double x) {
  const double ax = __builtin_fabs(x);
  if (ax < kTiny) return x;  // before any arithmetic (tangent_limits.h)
  const Stage f = evenTangent<false, kFirstRow>(ax, 0.0);
  if (!f.decided) return slowTangent(x);
  return withSignOf<false>(f.hi, x, ax);
}

template <bool kFused>
[[gnu::always_inline]] inline double tangentIn(double x) {
  const double ax = __builtin_fabs(x);
  if constexpr (kFused) {
    // kTiny <= |x| <= kDirectLimit, as one comparison of the bits (NaN's are above both)
    if ((bitsOf(x) & ~kSignBit) - bitsOf(kTiny) <= bitsOf(kDirectLimit) - bitsOf(kTiny)) {
      const Stage f = fusedEvenTangent<false>(ax, 0.0);
      if (!f.decided) return fusedSlowTangent(x);
      return withSignOf<true>(f.hi, x, ax);
    }
    if (ax < kTiny) return x;  // before any arithmetic (tangent_limits.h)
  } else if (ax <= kDirectLimit) {
    if (ax <= kFirstRowLimit) return plainFirstRowTangent(x);
    const Stage f = evenTangent<false, kLaterRow>(ax, 0.0);
    if (!f.decided) return slowTangent(x);
    return withSignOf<false>(f.hi, x, ax);
  }
  if (ax < kPiLessDirect) {
    return kFused ? fusedReducedTangent<kHalfPiStage>(x, ax)
                  : plainReducedTangent<kHalfPiStage>(x, ax);
  }
  if (ax < kCodyWaiteLimit) {
    return kFused ? fusedReducedTangent<kCodyWaiteStage>(x, ax)
                  : plainReducedTangent<kCodyWaiteStage>(x, ax);
  }
  if (!(ax <= kLargest)) return x - x;  // inf and NaN give NaN
  return kFused ? fusedReducedTangent<kPayneHanekStage>(x, ax)
                : plainReducedTangent<kPayneHanekStage>(x, ax);
}

double plainTangent(double x) { return tangentIn<false>(x); }
[[gnu::target("fma")]] double fusedTangent(double x) { return tangentIn<true>(x); }

template <bool kFused>
[[gnu::always_inline]] inline bool firstStageIn(double x, double* hi, double* lo, bool* decided) {
  const double ax = __builtin_fabs(x);
  if (!(ax >= kTiny && ax <= kLargest)) return false;
  std::uint64_t sign = bitsOf(x) & kSignBit;
  const Stage f = anyFirstStage<kFused>(ax, &sign);
  if (f.hi == 0.0) return false;  // below a reduction's floor
  *hi = fromBits(bitsOf(f.hi) ^ sign);
  *lo = fromBits(bitsOf(f.lo) ^ sign);
  if (decided) *decided = f.decided;
  return true;
}
bool plainFirstStage(double x, double* hi, double* lo, bool* decided) {
  return firstStageIn<false>(x, hi, lo, decided);
}
[[gnu::target("fma")]] bool fusedFirstStage(double x, double* hi, double* lo, bool* decided) {
  return firstStageIn<true>(x, hi, lo, decided);
}

// The arithmetic in use, as the function that runs it. Constant-initialised (no start-up code)
// to the one that chooses: it asks the processor, stores its answer and runs it. Two threads
// that meet there store the same answer; a relaxed load sees the chooser or an answer, either
// of which is right.
using TangentFunction = double (*)(double);
double chooseTangent(double x);
std::atomic<TangentFunction> tangentInUse{chooseTangent};

TangentFunction processorsTangent() {
  return processorHasFusedMultiplyAdd() ? fusedTangent : plainTangent;
}

// The arithmetic in use, choosing it first if nothing has yet.
TangentFunction chosenTangent() {
  TangentFunction f = tangentInUse.load(std::memory_order_relaxed);
  if (f == chooseTangent) {
    f = processorsTangent();
    tangentInUse.store(f, std::memory_order_relaxed);
  }
  return f;
}

double chooseTangent(double x) { return chosenTangent()(x); }

}  // namespace

bool fusedArithmeticInUse() { return chosenTangent() == fusedTangent; }

bool useArithmetic(bool fused) {
  if (fused && !processorHasFusedMultiplyAdd()) return false;
  tangentInUse.store(fused ? fusedTangent : plainTangent, std::memory_order_relaxed);
  return true;
}

void useProcessorsArithmetic() {
  tangentInUse.store(processorsTangent(), std::memory_order_relaxed);
}

bool firstStage(double x, double* hi, double* lo, bool* decided) {
  return fusedArithmeticInUse() ? fusedFirstStage(x, hi, lo, decided)
                                : plainFirstStage(x, hi, lo, decided);
}

}  // namespace tangent_detail

double tangent(double x) {
  return tangent_detail::tangentInUse.load(std::memory_order_relaxed)(x);
}

}  // namespace velqua
