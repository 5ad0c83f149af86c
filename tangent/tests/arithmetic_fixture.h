// Tests run once in each of the tangent's arithmetics: plain, and fused where the processor has
// FMA (skipped where it has not). The processor's own choice comes back after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "arithmetic.h"

namespace velqua::test {

class InEachArithmetic : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!tangent_detail::useArithmetic(GetParam())) GTEST_SKIP() << "no FMA on this processor";
  }
  void TearDown() override { tangent_detail::useProcessorsArithmetic(); }

  // True for the arithmetic the processor itself chooses.
  bool isProcessorsChoice() const {
    return GetParam() == tangent_detail::processorHasFusedMultiplyAdd();
  }
};

inline std::string arithmeticName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Fused" : "Plain";
}

}  // namespace velqua::test

#define VELQUA_IN_EACH_ARITHMETIC(fixture) \
  INSTANTIATE_TEST_SUITE_P(Each, fixture, ::testing::Bool(), ::velqua::test::arithmeticName)
