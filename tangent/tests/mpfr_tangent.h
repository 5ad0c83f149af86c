// The reference tangent: MPFR's tan, correctly rounded to a double. Native tests and tools only.
#pragma once

#include <mpfr.h>

#include <cmath>

namespace velqua::test {

// tan(x) rounded to nearest, from MPFR. MPFR's exponent range is wider than a double's, but a
// tangent is never subnormal except tan(x) = x for subnormal x, which it gives exactly.
inline double mpfrTangent(double x) {
  if (std::isnan(x) || std::isinf(x)) return std::nan("");
  mpfr_t a, y;
  mpfr_init2(a, 53);
  mpfr_init2(y, 53);
  mpfr_set_d(a, x, MPFR_RNDN);
  mpfr_tan(y, a, MPFR_RNDN);
  const double result = mpfr_get_d(y, MPFR_RNDN);
  mpfr_clear(a);
  mpfr_clear(y);
  return result;
}

// log2 of |(hi + lo) / tan(x) - 1|, from MPFR at 300 bits (-inf when exact).
inline double mpfrRelativeErrorLog2(double x, double hi, double lo) {
  mpfr_t t, y;
  mpfr_init2(t, 300);
  mpfr_init2(y, 300);
  mpfr_set_d(t, x, MPFR_RNDN);
  mpfr_tan(t, t, MPFR_RNDN);
  mpfr_set_d(y, hi, MPFR_RNDN);
  mpfr_add_d(y, y, lo, MPFR_RNDN);  // exact at 300 bits
  mpfr_sub(y, y, t, MPFR_RNDN);
  mpfr_div(y, y, t, MPFR_RNDN);
  mpfr_abs(y, y, MPFR_RNDN);
  const double result = mpfr_zero_p(y) ? -INFINITY : std::log2(mpfr_get_d(y, MPFR_RNDU));
  mpfr_clear(t);
  mpfr_clear(y);
  return result;
}

}  // namespace velqua::test
