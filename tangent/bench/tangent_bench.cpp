// Our correctly rounded tangent against the C library's std::tan on the same inputs: a mix in
// [-pi/2, pi/2], a mix in [-1e6, 1e6], huge arguments (2^20 to the largest doubles), and the
// camera's usual tilts in [-0.7, 0.7]; each as 65,536 random arguments and as the first 4,096 of
// them. The timing loop passes over a set again and again, and a processor's branch predictors
// learn which way each branch goes for a few thousand arguments in a row: the short sets show
// that, the long ones the arguments as a stream that does not repeat.
// Ours runs in the processor's arithmetic (BM_Tangent: fused where it has FMA) and, forced, in
// the plain one (BM_PlainTangent). Prints, per input set and length, std::tan's time over
// each of ours (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "arithmetic.h"
#include "bench_inputs.h"
#include "bench_main.h"
#include "tangent.h"

namespace {

using velqua::bench::inputs;
using velqua::bench::kCount;
using velqua::bench::kSetNames;
using velqua::bench::kShortCount;
using velqua::bench::Set;
using velqua::bench::kSets;

// The first `count` arguments of a set, over and over.
template <double (*F)(double)>
void run(benchmark::State& state, Set set, std::size_t count) {
  const std::vector<double>& all = inputs(set);
  const double* in = all.data();
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += F(in[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

double libmTan(double x) { return std::tan(x); }
double velquaTan(double x) { return velqua::tangent(x); }

void BM_StdTan(benchmark::State& state) {
  run<libmTan>(state, static_cast<Set>(state.range(0)), static_cast<std::size_t>(state.range(1)));
}
void BM_Tangent(benchmark::State& state) {
  run<velquaTan>(state, static_cast<Set>(state.range(0)), static_cast<std::size_t>(state.range(1)));
}
void BM_PlainTangent(benchmark::State& state) {
  velqua::tangent_detail::useArithmetic(false);
  run<velquaTan>(state, static_cast<Set>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  velqua::tangent_detail::useProcessorsArithmetic();
}
// With repetitions, each set's fastest run too: on a shared machine the slow runs are other
// work's, and the fastest is the steadiest figure.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
void sets(benchmark::internal::Benchmark* b) {
  for (const std::size_t count : {kCount, kShortCount})
    for (int set = 0; set < kSets; ++set) b->Args({set, static_cast<std::int64_t>(count)});
}
BENCHMARK(BM_StdTan)->Apply(sets)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Tangent)->Apply(sets)->ComputeStatistics("min", fastest);
BENCHMARK(BM_PlainTangent)->Apply(sets)->ComputeStatistics("min", fastest);

// Prints std::tan's time over ours and the time per call, per input set: from the fastest runs
// and from the medians when the runs are repeated, from the single runs otherwise.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median" && run.aggregate_name != "min") continue;
      // "BM_Tangent/<set>/<count>", with "_<statistic>" after it for an aggregate
      const std::string name = run.benchmark_name();
      const std::size_t slash = name.find('/');
      int set = -1;
      unsigned long count = 0;
      if (slash == std::string::npos ||
          std::sscanf(name.c_str() + slash + 1, "%d/%lu", &set, &count) != 2)
        continue;
      if (set < 0 || set >= kSets || count == 0) continue;
      const double ns = run.GetAdjustedRealTime() / static_cast<double>(count);
      const int which = name.rfind("BM_StdTan", 0) == 0    ? 0
                        : name.rfind("BM_Tangent", 0) == 0 ? 1
                                                           : 2;
      const std::string kind = aggregate ? run.aggregate_name : "single";
      times_[kind][which][{count, set}] = ns;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* kind : {"min", "median", "single"}) {
      if (!times_.count(kind)) continue;
      auto& t = times_[kind];
      if (std::string(kind) == "single" && times_.count("min")) continue;
      for (const auto& [key, ns] : t[1]) {
        if (!t[0].count(key)) continue;
        const double libm = t[0][key];
        std::printf("%-14s %5lu args %-6s std::tan %6.2f ns, velqua::tangent %6.2f ns: "
                    "std::tan / ours = %.2f",
                    kSetNames[key.second], key.first, kind, libm, ns, libm / ns);
        if (t[2].count(key))
          std::printf("; plain arithmetic %6.2f ns: std::tan / ours = %.2f", t[2][key],
                      libm / t[2][key]);
        std::printf("\n");
      }
    }
  }

 private:
  // times_[kind][0 for std::tan, 1 for ours, 2 for ours in the plain arithmetic][{count, set}],
  // in ns per call; the long sets first
  using Key = std::pair<unsigned long, int>;
  struct LongSetsFirst {
    bool operator()(const Key& a, const Key& b) const {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    }
  };
  std::map<std::string, std::array<std::map<Key, double, LongSetsFirst>, 3>> times_;
};

}  // namespace

std::unique_ptr<benchmark::BenchmarkReporter> velqua::bench::makeReporter() {
  return std::make_unique<RatioReporter>();
}
