// The tangent's hooks for the tools and benchmarks outside it that must see more than the
// tangent itself: which arithmetic it runs, where it decides an argument, and the arguments
// known to be hard for it. Library velqua_tangent_testing; no module links it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velqua/tangent.h"

namespace velqua::tangent_testing {

// Runs the fused arithmetic (true) or the plain one (false) from now on, whatever the processor
// would choose; false, with nothing changed, when the fused one is asked for and the processor
// lacks it. Not for use while other threads call the tangent.
bool useArithmetic(bool fused);

// Back to the processor's own choice.
void useProcessorsArithmetic();

// Where the tangent decides an argument: x itself below 2^-27; else the first stage when its
// rounding test passes, the quick path when its test passes, the exact path otherwise.
enum Stage : int { kBelowTiny, kFirstStage, kQuickPath, kExactPath, kNotFinite };

// A reduced argument below a stage's floor goes on to the next stage untested.
struct Route {
  Stage stage;
  bool firstFloor;  // the first stage's reduced argument was below its floor
  bool quickFloor;  // and the quick path's too (or its reduction gave too few words)
  // One number for each route, below 32.
  int key() const { return stage * 4 + (firstFloor ? 2 : 0) + (quickFloor ? 1 : 0); }
};

// The route of x in the arithmetic the tangent runs now.
Route routeOf(double x);

// Whether |x| = k pi/2 + r has k odd (which the quick and exact paths take as a cotangent, as the
// first stage does from 2^20 on): 1 when odd, 0 when even, 2 where there is no reduction.
int parityOf(double x);

// The arguments whose tangents lie closest to a rounding boundary, and the specials beside them,
// as bit patterns (a signalling NaN must not pass through a double on 32-bit x86).
struct ArgumentTable {
  const std::uint64_t* first;
  std::size_t count;
  const std::uint64_t* begin() const { return first; }
  const std::uint64_t* end() const { return first + count; }
};
ArgumentTable hardArguments();

}  // namespace velqua::tangent_testing
