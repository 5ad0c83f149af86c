// The tangent against MPFR (native build only): a few hundred thousand seeded arguments over
// the whole range, through the whole function and through the exact path alone, the table of
// hard cases, and the digest of MPFR's own tangents, which must be the golden one.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/bits.h"
#include "../support/mpfr_tangent.h"
#include "../support/tangent_cases.h"
#include "../support/tangent_hard_cases.h"
#include "tangent.h"
#include "tangent_exact.h"

namespace velqua {
namespace {

// MPFR keeps constants such as pi cached; release them after each test for LeakSanitizer.
class TangentMpfr : public ::testing::Test {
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

TEST_F(TangentMpfr, RandomArguments) {
  test::Random r(0x54414E4745000003u);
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

TEST_F(TangentMpfr, HardCases) {
  for (const test::TangentHardCase& c : test::kTangentHardCases) {
    const double x = test::fromBits(c.argument);
    const double expected = test::mpfrTangent(x);
    expectLikeMpfr(test::fromBits(c.expected), expected, x, "table entry");
    expectLikeMpfr(tangent(x), expected, x, "tangent");
  }
}

TEST_F(TangentMpfr, GoldenDigestIsMpfrs) {
  EXPECT_EQ(test::tangentDigest(test::mpfrTangent), test::kTangentDigest);
}

}  // namespace
}  // namespace velqua
