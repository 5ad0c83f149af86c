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

}  // namespace velqua::test
