// The tangent's exact path: tan(x) correctly rounded from multi-word fixed-point arithmetic
// alone, where the quick path's rounding test cannot decide.
#pragma once

#include "reduction.h"

namespace velqua::tangent_detail {

// A comparison's two sides, each off by under 2^12 units of their last word together, have the
// sign of their difference when it is 2^kDecisionBits units or more (exact_path.cpp).
constexpr int kDecisionBits = 14;

// tan(x) correctly rounded, for any x. It starts with `words` fraction words (2 to kMaxWords,
// 6 by default) and goes on to kMaxWords when a comparison is too close to call.
double exactTangent(double x, int words = 6);

}  // namespace velqua::tangent_detail
