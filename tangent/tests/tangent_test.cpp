// The tangent in both builds and in both arithmetics: the values the camera relies on, the
// special arguments, the table of hard cases (expected results computed once with MPFR), the
// exact path on its own, and a seeded digest that both builds must print alike.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "arithmetic_fixture.h"
#include "exact_path.h"
#include "quick_path.h"
#include "tangent_cases.h"
#include "tangent_hard_cases.h"
#include "tangent_limits.h"
#include "velqua/tangent.h"
#include "velqua/test/bits.h"

namespace velqua {
namespace {

using test::fromBits;

class Tangent : public test::InEachArithmetic {};
VELQUA_IN_EACH_ARITHMETIC(Tangent);

TEST_P(Tangent, ValuesTheCameraNames) {
  EXPECT_SAME_BITS(tangent(0.5), 0.5463024898437905);
  EXPECT_SAME_BITS(tangent(-0.5), -0.5463024898437905);
  EXPECT_SAME_BITS(tangent(1.5707963267948966), 1.633123935319537e16);
  EXPECT_SAME_BITS(tangent(-1.5707963267948966), -1.633123935319537e16);
}

TEST_P(Tangent, ZerosInfinitiesAndNaN) {
  EXPECT_SAME_BITS(tangent(0.0), 0.0);
  EXPECT_SAME_BITS(tangent(-0.0), -0.0);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_NE(tangent(inf), tangent(inf));
  EXPECT_NE(tangent(-inf), tangent(-inf));
  EXPECT_NE(tangent(std::numeric_limits<double>::quiet_NaN()),
            tangent(std::numeric_limits<double>::quiet_NaN()));
}

// Below 2^-27 tan x rounds to x, which the tangent returns before any arithmetic: subnormals, the
// smallest normals and the double just below the limit, both signs.
TEST_P(Tangent, TinyArgumentsAreTheirOwnTangent) {
  const double tiny[] = {0x1p-1074, 0x1.ffffffffffffep-1023, 0x1p-1022, 0x1.0000000000001p-1022,
                         0x1.8p-600, 0x1p-28, 0x1.fffffffffffffp-28};
  for (const double x : tiny) {
    EXPECT_SAME_BITS(tangent(x), x);
    EXPECT_SAME_BITS(tangent(-x), -x);
  }
}

// Each hard case through the whole function and through the exact path alone, starting from
// its first, its highest and a deliberately low precision.
TEST_P(Tangent, HardCasesRoundAsMpfrDoes) {
  for (const test::TangentHardCase& c : test::kTangentHardCases) {
    const double x = fromBits(c.argument);
    SCOPED_TRACE(test::describe(x));
    const double expected = fromBits(c.expected);
    if (expected != expected) {
      EXPECT_NE(tangent(x), tangent(x));
      continue;
    }
    EXPECT_SAME_BITS(tangent(x), expected);
    EXPECT_SAME_BITS(tangent_detail::exactTangent(x), expected);
    EXPECT_SAME_BITS(tangent_detail::exactTangent(x, tangent_detail::kMaxWords), expected);
    // Two words decide few of these, so this runs the step up to the highest precision.
    EXPECT_SAME_BITS(tangent_detail::exactTangent(x, 2), expected);
  }
}

// Arguments just above 2^-10, where the sum of tan a and S th would fall below half of tan a if
// the second table point began at 2^-10 itself; the fused arithmetic once misrounded these.
TEST_P(Tangent, ArgumentsBesideTheSecondTablePoint) {
  EXPECT_SAME_BITS(tangent(0x1.00000001e847ep-10), 0x1.000005573dbf7p-10);
  EXPECT_SAME_BITS(tangent(-0x1.00000001e848p-10), -0x1.000005573dbf9p-10);
}

// Whatever the quick path decides, the exact path must agree with.
TEST_P(Tangent, QuickAndExactPathsAgree) {
  test::RandomDoubles r(0x54414E4745000002u);
  for (int i = 0; i < 20000; ++i) {
    const double x = test::tangentArgument(r);
    const double ax = x < 0 ? -x : x;
    if (!(ax >= tangent_detail::kTiny && ax <= tangent_detail::kLargest)) continue;
    double quick;
    if (!tangent_detail::quickTangent(x, &quick)) continue;
    SCOPED_TRACE(test::describe(x));
    EXPECT_SAME_BITS(tangent_detail::exactTangent(x), quick);
  }
}

// Printed once, in the arithmetic the processor chooses; both must give the golden digest.
TEST_P(Tangent, SeededDigest) {
  const std::uint64_t digest = test::tangentDigest([](double x) { return tangent(x); });
  if (isProcessorsChoice())
    std::printf("tangent digest: %016llx\n", static_cast<unsigned long long>(digest));
  EXPECT_EQ(digest, test::kTangentDigest);
}

}  // namespace
}  // namespace velqua
