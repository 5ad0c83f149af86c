// The tangent's hooks for tools outside it (velqua/tangent_testing.h), from its internals.
#include "velqua/tangent_testing.h"

#include <array>
#include <cmath>
#include <iterator>
#include <utility>

#include "arithmetic.h"
#include "first_stage.h"
#include "quick_path.h"
#include "reduction.h"
#include "tangent_hard_cases.h"
#include "tangent_limits.h"

namespace velqua::tangent_testing {
namespace {

template <std::size_t... I>
constexpr std::array<std::uint64_t, sizeof...(I)> argumentsOf(std::index_sequence<I...>) {
  return {test::kTangentHardCases[I].argument...};
}
constexpr auto kHardArguments =
    argumentsOf(std::make_index_sequence<std::size(test::kTangentHardCases)>{});

}  // namespace

bool useArithmetic(bool fused) { return tangent_detail::useArithmetic(fused); }

void useProcessorsArithmetic() { tangent_detail::useProcessorsArithmetic(); }

Route routeOf(double x) {
  const double ax = std::fabs(x);
  if (!(ax <= tangent_detail::kLargest)) return {kNotFinite, false, false};
  if (ax < tangent_detail::kTiny) return {kBelowTiny, false, false};
  // Each stage's own hooks tell where it stops: the first stage's floor, then its rounding test,
  // then the quick path's test, which gives 0 when its own floor stopped it.
  double hi, lo;
  bool decided = false;
  const bool firstFloor = !tangent_detail::firstStage(x, &hi, &lo, &decided);
  if (!firstFloor && decided) return {kFirstStage, false, false};
  double quick;
  if (tangent_detail::quickTangent(x, &quick)) return {kQuickPath, firstFloor, false};
  return {kExactPath, firstFloor, quick == 0.0};
}

int parityOf(double x) {
  tangent_detail::Reduction red;
  const double ax = std::fabs(x);
  if (!(ax >= 0.5 && ax <= tangent_detail::kLargest) || !tangent_detail::reduce(ax, 3, &red)) return 2;
  return red.oddMultiple ? 1 : 0;
}

ArgumentTable hardArguments() { return {kHardArguments.data(), kHardArguments.size()}; }

}  // namespace velqua::tangent_testing
