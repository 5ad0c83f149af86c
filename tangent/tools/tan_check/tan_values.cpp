// Prints the tangent's constants as the code holds them, one per line ("name value" or
// "name[i] value..."; doubles in hexadecimal, exact), for tan_proofs.py, which recomputes the
// error bounds stated beside them: the tables, the series' coefficients, the fused table the
// compiler builds and the Taylor coefficients it is built from, the windows of 2/pi and the
// limits between the paths.
//   velqua_tan_values
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "exact_path.h"
#include "first_stage.h"
#include "reduction.h"
#include "tables/tangent_tables.h"
#include "tangent_limits.h"

namespace {

using namespace velqua::tangent_detail;
namespace tables = velqua::tangent_tables;

void value(const char* name, double v) { std::printf("%s %a\n", name, v); }

void row(const char* name, int i, const double* v, int n) {
  std::printf("%s[%d]", name, i);
  for (int k = 0; k < n; ++k) std::printf(" %a", v[k]);
  std::printf("\n");
}

void words(const char* name, int i, const std::uint64_t* w, int n) {
  std::printf("%s[%d]", name, i);
  for (int k = 0; k < n; ++k) std::printf(" 0x%016" PRIx64, w[k]);
  std::printf("\n");
}

}  // namespace

int main() {
  value("kTiny", kTiny);
  value("kQuarterPi", kQuarterPi);
  value("kDirectLimit", kDirectLimit);
  value("kPiLessDirect", kPiLessDirect);
  value("kCodyWaiteLimit", kCodyWaiteLimit);
  value("kFastFloor", kFastFloor);
  value("kCodyWaiteFloor", kCodyWaiteFloor);
  value("kFirstRowLimit", kFirstRowLimit);
  value("kTestScale", kTestScale);
  value("kPolynomialSteps", kPolynomialSteps);
  value("kTanSeries3", kTanSeries3);
  value("kTanSeries5", kTanSeries5);
  value("kTanSeries7", kTanSeries7);
  value("kHalfPi1", tables::kHalfPi1);
  value("kHalfPi2", tables::kHalfPi2);
  value("kHalfPi3", tables::kHalfPi3);
  value("kHalfPi4", tables::kHalfPi4);
  value("kHalfPiTail", tables::kHalfPiTail);
  value("kHalfPiHi", tables::kHalfPiHi);
  value("kHalfPiLo", tables::kHalfPiLo);
  value("kTwoOverPiDouble", tables::kTwoOverPiDouble);
  std::printf("kTableSteps %d\n", tables::kTableSteps);
  std::printf("kDecisionBits %d\n", kDecisionBits);
  std::printf("kPointScale 0x%016" PRIx64 "\n", kPointScale);
  std::printf("kSmallFraction 0x%016" PRIx64 "\n", kSmallFraction);
  for (int w = 0; w < tables::kTwoOverPiWords; ++w)
    std::printf("kTwoOverPi[%d] 0x%08" PRIx32 "\n", w, tables::kTwoOverPi[w]);
  for (int w = 0; w < tables::kHalfPiWords; ++w)
    std::printf("kHalfPi[%d] 0x%08" PRIx32 "\n", w, tables::kHalfPi[w]);
  for (int i = 0; i <= tables::kTableLast; ++i) row("kTanTable", i, tables::kTanTable[i], 4);
  for (int i = 0; i <= tables::kSplitTableLast; ++i)
    row("kTanSplitTable", i, tables::kTanSplitTable[i], 4);
  for (int i = 0; i < kFusedRows; ++i) {
    const double v[10] = {kFusedTable.T[i],    kFusedTable.Tl[i],   kFusedTable.Sd[i],
                          kFusedTable.Sdl[i],  kFusedTable.E[0][i], kFusedTable.E[1][i],
                          kFusedTable.E[2][i], kFusedTable.E[3][i], kFusedTable.E[4][i],
                          kFusedTable.E[5][i]};
    row("kFusedTable", i, v, 10);  // T, Tl, Sd, Sdl, E2..E7
    double c[9] = {};
    taylorCoefficients(kFusedTable.T[i], c);
    row("taylorCoefficients", i, c + 1, 8);  // c1..c8
  }
  for (int b = kWideFirstExponent; b <= kWideLastExponent; ++b)
    words("kTwoOverPiWindows", b, kTwoOverPiWindows.word[b - kWideFirstExponent], 3);
  for (int row = 0; row < kCoarseRows; ++row)
    words("kCoarseTwoOverPiWindows", kCoarseFirstExponent + 8 * row,
          kCoarseTwoOverPiWindows.word[row], 3);
  return 0;
}
