// The tangent's exact path: tan(x) correctly rounded from multi-word fixed-point arithmetic
// alone, where the quick path's rounding test cannot decide.
#pragma once

#include "reduction.h"

namespace velqua::tangent_detail {

// tan(x) correctly rounded, for any x. It starts with `words` fraction words (2 to kMaxWords,
// 6 by default) and goes on to kMaxWords when a comparison is too close to call.
double exactTangent(double x, int words = 6);

}  // namespace velqua::tangent_detail
