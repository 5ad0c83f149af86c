// The tangent's quick path: a double-double evaluation for what the first stage's rounding
// test leaves, and past its own rounding test the exact path.
#pragma once

namespace velqua::tangent_detail {

// Everything past the first stage: the quick path, then the exact path, in the plain and in the
// fused arithmetic (the second only where the processor has FMA). Out of line, so that the
// paths that call them keep no frame.
[[gnu::noinline]] double slowTangent(double x);
[[gnu::noinline, gnu::target("fma")]] double fusedSlowTangent(double x);

// The first stage and the quick path, for kTiny <= |x| < inf, in the arithmetic the tangent
// runs now: true when either rounding test decides, with the correctly rounded tan(x) in
// *result; false otherwise, with the quick path's estimate in *result (or 0 when the reduced
// argument is too small for it). For tests.
bool quickTangent(double x, double* result);

}  // namespace velqua::tangent_detail
