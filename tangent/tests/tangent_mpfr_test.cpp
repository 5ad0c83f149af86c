// The tangent against MPFR (native build only), in both arithmetics: a few hundred thousand
// seeded arguments over the whole range, through the whole function and through the exact path
// alone, the table of hard cases, the first stage's error bound, and the digest of MPFR's own
// tangents, which must be the golden one.
#include <gtest/gtest.h>

#include <cmath>

#include "arithmetic_fixture.h"
#include "exact_path.h"
#include "first_stage.h"
#include "mpfr_tangent.h"
#include "tangent_cases.h"
#include "tangent_hard_cases.h"
#include "tangent_limits.h"
#include "velqua/tangent.h"
#include "velqua/test/bits.h"

namespace velqua {
namespace {

// MPFR keeps constants such as pi cached; release them after each test for LeakSanitizer.
// Each test runs in both arithmetics.
class TangentMpfr : public test::InEachArithmetic {
 protected:
  void TearDown() override {
    mpfr_free_cache();
    InEachArithmetic::TearDown();
  }
};
VELQUA_IN_EACH_ARITHMETIC(TangentMpfr);

class MpfrDigest : public ::testing::Test {
 protected:
  void TearDown() override { mpfr_free_cache(); }
};

void expectLikeMpfr(double actual, double expected, double x, const char* path) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << path << " of " << test::describe(x);
    return;
  }
  EXPECT_PRED_FORMAT2(test::sameBits, actual, expected) << path << " of " << test::describe(x);
}

TEST_P(TangentMpfr, RandomArguments) {
  test::RandomDoubles r(0x54414E4745000003u);
  for (int i = 0; i < 300000; ++i) {
    const double x = test::tangentArgument(r);
    const double expected = test::mpfrTangent(x);
    expectLikeMpfr(tangent(x), expected, x, "tangent");
    expectLikeMpfr(tangent_detail::exactTangent(x), expected, x, "exact path");
    if (i % 8 == 0)
      expectLikeMpfr(tangent_detail::exactTangent(x, tangent_detail::kMaxWords), expected, x,
                     "exact path at its highest precision");
    if (HasFailure()) break;
  }
}

TEST_P(TangentMpfr, HardCases) {
  for (const test::TangentHardCase& c : test::kTangentHardCases) {
    const double x = test::fromBits(c.argument);
    const double expected = test::mpfrTangent(x);
    expectLikeMpfr(test::fromBits(c.expected), expected, x, "table entry");
    expectLikeMpfr(tangent(x), expected, x, "tangent");
  }
}

// The first stage's estimate stays well within the error bound its rounding test assumes
// (2^-66; the analysis gives 2^-66.6) on every path: the seeded arguments, arguments where the
// table's tangents are largest (up to 1.2 and within 1.2 of multiples of pi), and the doubles
// beside multiples of pi/2. A change that breaks the analysis shows here long before it
// misrounds.
TEST_P(TangentMpfr, FirstStageStaysWithinItsBound) {
  test::RandomDoubles r(0x54414E4745000004u);
  double worst = -INFINITY;
  double worstX = 0.0;
  auto check = [&](double x) {
    double hi, lo;
    if (!tangent_detail::firstStage(x, &hi, &lo)) return;
    const double e = test::mpfrRelativeErrorLog2(x, hi, lo);
    if (e > worst) {
      worst = e;
      worstX = x;
    }
  };
  for (int i = 0; i < 200000; ++i) check(test::tangentArgument(r));
  // Up to 1.2 and, reduced, within 1.2 of multiples of pi, where S = 1 + tan^2 is largest.
  for (int i = 0; i < 100000; ++i) {
    const double reduced = 1.1 + 0.1 * r.minusOneToOne();  // [1, 1.2)
    const double k = static_cast<double>(r.below(300000));
    check(k * 3.141592653589793 + (r.below(2) ? reduced : -reduced));
  }
  // Beside every boundary between table points, (i + 1/2) / 512 up to 1.2, at distances from one
  // double to a quarter of a step, as they are and as the reduced arguments of a few multiples
  // of pi: the sums that the error analysis takes as exact are at their narrowest there.
  for (int i = 0; i < 614; ++i) {
    for (const double k : {0.0, 1.0, 7.0, 333.0}) {
      const double boundary = k * 3.141592653589793 + (i + 0.5) / 512;
      for (int j = 0; j < 16; ++j) {
        const int exponent = -11 - static_cast<int>(r.below(42));
        const double distance = std::ldexp(1.0 + r.zeroToOne(), exponent);
        check(boundary + distance);
        check(boundary - distance);
      }
    }
  }
  for (int k = 1; k < 20000; k += 7) {
    double x = k * 1.5707963267948966;
    for (int j = 0; j < 4; ++j) x = std::nextafter(x, 0.0);
    for (int j = 0; j < 9; ++j, x = std::nextafter(x, INFINITY)) check(x);
  }
  std::printf("first stage, %s arithmetic: largest error 2^%.2f\n", GetParam() ? "fused" : "plain",
              worst);
  EXPECT_LT(worst, -67.5) << "at " << test::describe(worstX);
}

// Where the first stage changes its path: the tiny limit, 1.2, pi - 1.2, 2^20, 1.2 on either
// side of a multiple of pi; and pi/2, where the reduced argument of the cotangent crosses zero.
// The 200 doubles each side, both signs.
TEST_P(TangentMpfr, ArgumentsAroundEveryChangeOfPath) {
  const double borders[] = {tangent_detail::kTiny, 1.2, 3.141592653589793 - 1.2, 0x1p20,
                            1000 * 3.141592653589793 - 1.2, 1000 * 3.141592653589793 + 1.2,
                            0x1.921fb54442d18p+0};
  for (const double border : borders) {
    double x = border;
    for (int i = 0; i < 200; ++i) x = std::nextafter(x, 0.0);
    for (int i = 0; i < 401; ++i, x = std::nextafter(x, INFINITY)) {
      expectLikeMpfr(tangent(x), test::mpfrTangent(x), x, "tangent");
      expectLikeMpfr(tangent(-x), test::mpfrTangent(-x), -x, "tangent");
    }
  }
}

TEST_F(MpfrDigest, GoldenDigestIsMpfrs) {
  EXPECT_EQ(test::tangentDigest(test::mpfrTangent), test::kTangentDigest);
}

}  // namespace
}  // namespace velqua
