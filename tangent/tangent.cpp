// A correctly rounded tangent, the same on every machine, in three stages: a first stage in
// doubles with exact products where they matter (first_stage.h), then the double-double quick
// path (quick_path.cpp), then an exact multi-word path (exact_path.cpp); each rounding test
// sends the arguments it cannot decide on. The argument reductions are in reduction.h.
#include "tangent.h"

#include <cstdint>

#include "double_double.h"
#include "first_stage.h"
#include "quick_path.h"
#include "tangent_limits.h"

namespace velqua {
namespace tangent_detail {
namespace {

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

}  // namespace tangent_detail

double tangent(double x) {
  using namespace tangent_detail;
  const double ax = __builtin_fabs(x);
  if (ax <= kDirectLimit) {
    // Below kTiny, 0 < tan(x) - x < |x| 2^-55.5, under half an ulp: x itself, zeros and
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
