// Builds of the tangent timed by turns in one process, for a host whose speed swings while a
// benchmark runs (another machine's work on the same core can slow floating-point code by half
// for seconds at a time). Each build is a shared library that exports velqua::tangent (the
// target velqua_tangent_shared, or one built from another revision by
// scripts/tangent-by-turns.sh), "plain:" before its path to force its plain arithmetic,
// "libm" for the C library's tan, or "llvm-libc" for LLVM's libc's (where the program was
// built with it, from Debian's libllvmlibc-22-dev). One Google Benchmark iteration is one
// round: every build in turn, starting with a different one each round, over the same 8,192
// arguments of a set. A swing then meets every build alike, and the ratio of two builds' times
// in the same round keeps little of it.
//
//   velqua_tangent_by_turns [Google Benchmark flags] [--set=NAME] [--rounds=N] BUILD...
//
// NAME is one of halfpi, million, huge, tilt (all four by default); N rounds a set (3,000).
// Prints per set and build the fastest, the tenth percentile and the median time a call over
// the rounds, and each build's median ratio of its time to the first build's, round by round
// (above 1: slower than the first).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_inputs.h"

namespace {

using velqua::bench::inputs;
using velqua::bench::kSets;
using velqua::bench::Set;

using Tangent = double (*)(double);

struct Build {
  std::string name;
  Tangent tangent;
};

double libmTan(double x) { return std::tan(x); }

#if defined(VELQUA_LLVM_LIBC_TAN)
// LLVM's libc's tan, its symbol renamed where the build takes it from the archive.
extern "C" double velqua_llvm_libc_tan(double);
#endif

// The build a command-line word names, or false with a message.
bool loadBuild(const char* word, Build* out) {
  out->name = word;  // shown without the folders
  const std::size_t slash = out->name.rfind('/');
  if (slash != std::string::npos)
    out->name = std::string(std::strncmp(word, "plain:", 6) == 0 ? "plain:" : "") +
                out->name.substr(slash + 1);
  if (std::strcmp(word, "libm") == 0) {
    out->tangent = libmTan;
    return true;
  }
  if (std::strcmp(word, "llvm-libc") == 0) {
#if defined(VELQUA_LLVM_LIBC_TAN)
    out->tangent = velqua_llvm_libc_tan;
    return true;
#else
    std::fprintf(stderr, "velqua_tangent_by_turns: built without LLVM's libc\n");
    return false;
#endif
  }
  const bool plain = std::strncmp(word, "plain:", 6) == 0;
  const char* path = plain ? word + 6 : word;
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "velqua_tangent_by_turns: cannot load %s: %s\n", path, dlerror());
    return false;
  }
  out->tangent = reinterpret_cast<Tangent>(dlsym(library, "_ZN6velqua7tangentEd"));
  if (!out->tangent) {
    std::fprintf(stderr, "velqua_tangent_by_turns: %s has no velqua::tangent\n", path);
    return false;
  }
  if (plain) {
    using Use = bool (*)(bool);
    const auto use = reinterpret_cast<Use>(
        dlsym(library, "_ZN6velqua14tangent_detail13useArithmeticEb"));
    if (!use || !use(false)) {
      std::fprintf(stderr, "velqua_tangent_by_turns: %s cannot run its plain arithmetic\n", path);
      return false;
    }
  }
  return true;
}

constexpr std::size_t kChunk = 8192;
const char* const kSetWords[kSets] = {"halfpi", "million", "huge", "tilt"};

std::vector<Build> builds;
// times[set][build]: ns a call, one entry a round
std::vector<std::vector<double>> times[kSets];

void byTurns(benchmark::State& state, Set set) {
  const std::vector<double>& all = inputs(set);
  std::vector<std::vector<double>>& t = times[set];
  t.assign(builds.size(), {});
  std::size_t round = 0;
  double sink = 0;
  for (auto _ : state) {
    const double* in = all.data() + (round * kChunk) % all.size();
    for (std::size_t k = 0; k < builds.size(); ++k) {
      const std::size_t b = (round + k) % builds.size();
      const Tangent f = builds[b].tangent;
      const auto start = std::chrono::steady_clock::now();
      double sum = 0;
      for (std::size_t i = 0; i < kChunk; ++i) sum += f(in[i]);
      const auto stop = std::chrono::steady_clock::now();
      sink += sum;
      t[b].push_back(std::chrono::duration<double, std::nano>(stop - start).count() / kChunk);
    }
    ++round;
  }
  benchmark::DoNotOptimize(sink);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void report() {
  for (int set = 0; set < kSets; ++set) {
    const std::vector<std::vector<double>>& t = times[set];
    if (t.empty() || t[0].empty()) continue;
    std::printf("%s, %zu rounds of %zu arguments:\n", velqua::bench::kSetNames[set], t[0].size(),
                kChunk);
    for (std::size_t b = 0; b < builds.size(); ++b) {
      std::printf("  %-24s fastest %7.2f ns, tenth %7.2f ns, median %7.2f ns",
                  builds[b].name.c_str(), percentile(t[b], 0.0), percentile(t[b], 0.1),
                  percentile(t[b], 0.5));
      if (b > 0) {
        std::vector<double> ratio;
        for (std::size_t r = 0; r < t[b].size(); ++r) ratio.push_back(t[b][r] / t[0][r]);
        std::printf("; over the first, by round: median %.3f (quartiles %.3f, %.3f)",
                    percentile(ratio, 0.5), percentile(ratio, 0.25), percentile(ratio, 0.75));
      }
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int only = -1;
  long rounds = 3000;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::strtol(argv[i] + 9, nullptr, 10);
      if (rounds < 1) {
        std::fprintf(stderr, "velqua_tangent_by_turns: --rounds needs a count above 0\n");
        return 2;
      }
      continue;
    }
    if (std::strncmp(argv[i], "--set=", 6) == 0) {
      only = -2;
      for (int set = 0; set < kSets; ++set)
        if (std::strcmp(argv[i] + 6, kSetWords[set]) == 0) only = set;
      if (only == -2) {
        std::fprintf(stderr, "velqua_tangent_by_turns: no set %s\n", argv[i] + 6);
        return 2;
      }
      continue;
    }
    Build b;
    if (!loadBuild(argv[i], &b)) return 2;
    builds.push_back(b);
  }
  if (builds.empty()) {
    std::fprintf(stderr,
                 "usage: velqua_tangent_by_turns [benchmark flags] [--set=halfpi|million|huge|"
                 "tilt] [--rounds=N] BUILD...\n"
                 "  BUILD: a shared build of the tangent, plain:BUILD, libm or llvm-libc\n");
    return 2;
  }
  for (int set = 0; set < kSets; ++set) {
    if (only >= 0 && set != only) continue;
    benchmark::RegisterBenchmark((std::string("ByTurns/") + kSetWords[set]).c_str(), byTurns,
                                 static_cast<Set>(set))
        ->Iterations(rounds)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report();
  return 0;
}
