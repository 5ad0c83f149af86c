// The long check of velqua::tangent against MPFR: seeded random arguments over the whole
// double range (weighted toward [-pi, pi]), the table of hard cases, and the five doubles
// around every multiple of pi/2 below 2^20 (or around M of them spread evenly over that
// range), through the full function and through its exact path alone, in each arithmetic
// (plain, and fused where the processor has FMA). Prints the figures; exits 1 on any mismatch.
//   velqua_tan_check [--count N] [--near M] [--seed S] [--threads T]
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arithmetic.h"
#include "exact_path.h"
#include "mpfr_tangent.h"
#include "quick_path.h"
#include "tangent_cases.h"
#include "tangent_hard_cases.h"
#include "tangent_limits.h"
#include "velqua/tangent.h"
#include "velqua/test/bit_patterns.h"

namespace {

using namespace velqua;

using test::bitsOf;
using test::fromBits;

bool same(double a, double b) { return (a != a && b != b) || bitsOf(a) == bitsOf(b); }

struct Tally {
  std::uint64_t checked = 0, wrong = 0, wrongExact = 0, slow = 0;
  void add(const Tally& o) {
    checked += o.checked;
    wrong += o.wrong;
    wrongExact += o.wrongExact;
    slow += o.slow;
  }
};

std::mutex printLock;
std::atomic<int> printed{0};

void check(double x, Tally& t) {
  const double expected = test::mpfrTangent(x);
  const double got = tangent(x);
  double quick;
  const double ax = std::fabs(x);
  if (ax >= tangent_detail::kTiny && ax <= tangent_detail::kLargest &&
      !tangent_detail::quickTangent(x, &quick))
    ++t.slow;
  const double exact = tangent_detail::exactTangent(x);
  ++t.checked;
  const bool badFull = !same(got, expected);
  const bool badExact = !same(exact, expected);
  if (badFull) ++t.wrong;
  if (badExact) ++t.wrongExact;
  if ((badFull || badExact) && printed++ < 20) {
    std::lock_guard<std::mutex> lock(printLock);
    std::printf("mismatch: x = %a (0x%016" PRIx64 "): tangent %a, exact path %a, MPFR %a\n", x,
                bitsOf(x), got, exact, expected);
  }
}

// The whole check in the arithmetic the tangent runs now; true when nothing mismatches.
bool checkAll(const char* name, std::uint64_t count, std::uint64_t near, std::uint64_t seed,
              unsigned threads) {
  Tally hard;
  std::uint64_t hardWrongTable = 0;
  for (const test::TangentHardCase& c : test::kTangentHardCases) {
    const double x = fromBits(c.argument);
    check(x, hard);
    if (!same(test::mpfrTangent(x), fromBits(c.expected))) ++hardWrongTable;
  }

  // The doubles nearest k pi/2 and two on each side, for every k with k pi/2 below 2^20, or
  // for `near` of those k spread evenly.
  constexpr unsigned long kLastMultiple = 667544;
  const std::uint64_t multiples = near < kLastMultiple ? near : kLastMultiple;
  std::vector<Tally> nearTallies(threads);
  {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        mpfr_t v;
        mpfr_init2(v, 200);
        for (std::uint64_t j = t; j < multiples; j += threads) {
          const unsigned long k = static_cast<unsigned long>(1 + j * kLastMultiple / multiples);
          mpfr_const_pi(v, MPFR_RNDN);
          mpfr_mul_ui(v, v, k, MPFR_RNDN);
          mpfr_div_2ui(v, v, 1, MPFR_RNDN);
          const std::uint64_t b = bitsOf(mpfr_get_d(v, MPFR_RNDN));
          for (int d = -2; d <= 2; ++d) check(fromBits(b + d), nearTallies[t]);
        }
        mpfr_clear(v);
        mpfr_free_cache();
      });
    }
    for (std::thread& th : pool) th.join();
  }
  Tally nearHalfPi;
  for (const Tally& t : nearTallies) nearHalfPi.add(t);

  std::vector<Tally> tallies(threads);
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k) {
    pool.emplace_back([&, k] {
      test::RandomDoubles r(seed + k * 0x9E3779B97F4A7C15u);
      const std::uint64_t mine = count / threads + (k < count % threads ? 1 : 0);
      for (std::uint64_t i = 0; i < mine; ++i) check(test::tangentArgument(r), tallies[k]);
      mpfr_free_cache();  // this thread's constants
    });
  }
  for (std::thread& t : pool) t.join();
  Tally random;
  for (const Tally& t : tallies) random.add(t);

  std::printf("%s arithmetic: hard cases: %" PRIu64 " checked, %" PRIu64
              " mismatches (exact path alone: %"
              PRIu64 "), %" PRIu64 " through the exact path, %" PRIu64
              " table entries disagreeing with MPFR\n",
              name, hard.checked, hard.wrong, hard.wrongExact, hard.slow, hardWrongTable);
  std::printf("%s arithmetic: near multiples of pi/2 below 2^20: %" PRIu64 " checked, %" PRIu64
              " mismatches (exact path alone: %" PRIu64 "), %" PRIu64 " through the exact path\n",
              name, nearHalfPi.checked, nearHalfPi.wrong, nearHalfPi.wrongExact, nearHalfPi.slow);
  std::printf("%s arithmetic: random arguments: %" PRIu64 " checked, %" PRIu64
              " mismatches (exact path alone: %"
              PRIu64 "), %" PRIu64 " through the exact path (1 in %.0f)\n",
              name, random.checked, random.wrong, random.wrongExact, random.slow,
              random.slow ? static_cast<double>(random.checked) / random.slow : 0.0);
  const bool ok = hard.wrong + hard.wrongExact + hardWrongTable + nearHalfPi.wrong +
                      nearHalfPi.wrongExact + random.wrong + random.wrongExact ==
                  0;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t count = 10000000;
  std::uint64_t near = ~std::uint64_t{0};
  std::uint64_t seed = 0x54414E0000000001u;
  unsigned threads = std::thread::hardware_concurrency();
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    // Every option takes a number; one without it, or with anything else, is an error.
    char* end = nullptr;
    const std::uint64_t value = i + 1 < argc ? std::strtoull(argv[i + 1], &end, 0) : 0;
    const bool numeric = end != nullptr && end != argv[i + 1] && *end == '\0';
    if (numeric && opt == "--count") count = value;
    else if (numeric && opt == "--near") near = value;
    else if (numeric && opt == "--seed") seed = value;
    else if (numeric && opt == "--threads") threads = static_cast<unsigned>(value);
    else {
      std::fprintf(stderr, "usage: %s [--count N] [--near M] [--seed S] [--threads T]\n",
                   argv[0]);
      return 2;
    }
  }
  if (threads == 0) threads = 1;

  bool ok = true;
  for (const bool fused : {false, true}) {
    const char* name = fused ? "fused" : "plain";
    if (!tangent_detail::useArithmetic(fused)) {
      std::printf("%s arithmetic: not on this processor, not checked\n", name);
      continue;
    }
    ok = checkAll(name, count, near, seed, threads) && ok;
  }
  std::printf("%s\n", ok ? "tangent check: no mismatches" : "tangent check: MISMATCHES");
  mpfr_free_cache();
  return ok ? 0 : 1;
}
