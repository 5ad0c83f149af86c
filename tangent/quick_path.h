// The tangent's quick path: a double-double evaluation for what the first stage's rounding
// test leaves, and past its own rounding test the exact path.
#pragma once

namespace velqua::tangent_detail {

// Everything past the first stage: the quick path, then the exact path. Out of line, so that
// the paths that call it keep no frame.
[[gnu::noinline]] double slowTangent(double x);

// The first stage and the quick path, for kTiny <= |x| < inf: true when either rounding test
// decides, with the correctly rounded tan(x) in *result; false otherwise, with the quick path's
// estimate in *result (or 0 when the reduced argument is too small for it). For tests.
bool quickTangent(double x, double* result);

}  // namespace velqua::tangent_detail
