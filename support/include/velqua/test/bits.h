// Bit-pattern comparison of doubles: -0 differs from +0, and NaNs compare by payload.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "velqua/test/bit_patterns.h"

namespace velqua::test {

inline std::string describe(double v) {
  // The longest text, a negative double with a three-digit exponent, takes 45 characters and the
  // terminator, so 64 never truncates.
  char text[64];
  // 17 significant digits tell any two finite doubles apart; the hex pattern separates NaNs, which
  // print alike.
  std::snprintf(text, sizeof text, "%.17g (0x%016" PRIx64 ")", v, bitsOf(v));
  return text;
}

// Takes both expression texts before the values because EXPECT_PRED_FORMAT2 calls it so.
inline ::testing::AssertionResult sameBits(const char* actualExpr, const char*, double actual,
                                           double expected) {
  if (bitsOf(actual) == bitsOf(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actualExpr << " is " << describe(actual)
                                       << ", expected " << describe(expected);
}

}  // namespace velqua::test

#define EXPECT_SAME_BITS(actual, expected) \
  EXPECT_PRED_FORMAT2(::velqua::test::sameBits, actual, expected)
