// Finds arguments that are hard for a correctly rounded tangent and writes them, with their
// tangents from MPFR, as tangent/tests/tangent_hard_cases.h:
//   velqua_tan_hard_cases [--seconds S] [--threads T] > tangent/tests/tangent_hard_cases.h
// Three kinds: special arguments (zeros, subnormals, the largest doubles, inf, NaN, the
// doubles beside pi/4 and pi/2); the doubles closest to a multiple of pi/2, per binade; and
// arguments whose tangent lies extremely close to a midpoint between two doubles (or to a
// double), found by walking blocks of consecutive doubles with a cubic expansion of tan in
// 128-bit fixed point and confirmed with MPFR.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mpfr_tangent.h"
#include "velqua/test/bit_patterns.h"
#include "velqua/test/random_doubles.h"

namespace {

using u128 = unsigned __int128;  // native-only tool
constexpr mpfr_prec_t kPrec = 2400;

using velqua::test::bitsOf;
using velqua::test::fromBits;
using velqua::test::mpfrTangent;

// How close tan(x) comes to a rounding boundary: bits of 0s or 1s after the rounding bit,
// and whether the boundary is a midpoint (hard for rounding to nearest) or a double.
struct Closeness {
  double run;
  bool midpoint;
};

Closeness closeness(double x) {
  mpfr_t a, y, f;
  mpfr_inits2(400, a, y, f, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(a, x, MPFR_RNDN);
  mpfr_tan(y, a, MPFR_RNDN);
  mpfr_abs(y, y, MPFR_RNDN);
  // In units of half an ulp of the result, tan(x) = F; an integer F is a double or a midpoint.
  const long e = mpfr_get_exp(y);  // y in [2^(e-1), 2^e)
  mpfr_mul_2si(f, y, 54 - e, MPFR_RNDN);
  mpfr_t n;
  mpfr_init2(n, 400);
  mpfr_rint(n, f, MPFR_RNDN);
  mpz_t z;
  mpz_init(z);
  mpfr_get_z(z, n, MPFR_RNDN);
  const bool odd = mpz_odd_p(z) != 0;
  mpz_clear(z);
  mpfr_sub(f, f, n, MPFR_RNDN);
  mpfr_abs(f, f, MPFR_RNDN);
  const double d = mpfr_get_d(f, MPFR_RNDN);
  mpfr_clears(a, y, f, n, static_cast<mpfr_ptr>(nullptr));
  return {d > 0 ? -std::log2(d) : 999.0, odd};
}

struct Found {
  double x;
  double run;
  bool midpoint;
};

bool closerFirst(const Found& a, const Found& b) { return a.run > b.run; }

std::mutex foundLock;
std::vector<Found> found;

// frac(v) * 2^128, v any real.
u128 fraction128(const mpfr_t v) {
  mpfr_t t;
  mpfr_init2(t, 600);
  mpfr_frac(t, v, MPFR_RNDN);
  if (mpfr_sgn(t) < 0) mpfr_add_ui(t, t, 1, MPFR_RNDN);
  mpfr_mul_2ui(t, t, 128, MPFR_RNDN);
  mpz_t z;
  mpz_init(z);
  mpfr_get_z(z, t, MPFR_RNDN);
  u128 r = 0;
  for (int k = 1; k >= 0; --k) {
    mpz_t part;
    mpz_init(part);
    mpz_tdiv_q_2exp(part, z, 64 * k);
    r = (r << 64) | static_cast<u128>(mpz_get_ui(part) & 0xFFFFFFFFFFFFFFFFu);
    mpz_clear(part);
  }
  mpz_clear(z);
  mpfr_clear(t);
  return r;
}

// Walks the 2^bits doubles from x0 upward (all in x0's binade); records those whose tangent
// comes within 2^-threshold half-ulps of a double or midpoint. False if the block does not fit.
bool walkBlock(double x0, int bits, int threshold) {
  const std::uint64_t b0 = bitsOf(x0);
  const std::uint64_t length = std::uint64_t{1} << bits;
  if (((b0 + length) >> 52) != (b0 >> 52)) return false;
  const double x1 = fromBits(b0 + length);
  const int ex = static_cast<int>(b0 >> 52) - 1023;

  mpfr_t X, y, y1, h, c0, c1, c2, c3, t, d;
  mpfr_inits2(400, X, y, y1, h, c0, c1, c2, c3, t, d, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(X, x0, MPFR_RNDN);
  mpfr_tan(y, X, MPFR_RNDN);
  mpfr_set_d(X, x1, MPFR_RNDN);
  mpfr_tan(y1, X, MPFR_RNDN);
  bool ok = mpfr_sgn(y) == mpfr_sgn(y1) && mpfr_get_exp(y) == mpfr_get_exp(y1) && mpfr_sgn(y) != 0;
  if (ok) {
    const int s = mpfr_sgn(y);
    const long e = mpfr_get_exp(y);
    // g(j) = |tan(x0 + j u)| / (half an ulp) = c0 + c1 j + c2 j^2 + c3 j^3 + ...
    const long scale = 54 - e;
    mpfr_abs(c0, y, MPFR_RNDN);
    mpfr_mul_2si(c0, c0, scale, MPFR_RNDN);
    mpfr_sqr(t, y, MPFR_RNDN);
    mpfr_add_ui(t, t, 1, MPFR_RNDN);  // 1 + y^2 = tan'
    mpfr_mul_2si(c1, t, scale + ex - 52, MPFR_RNDN);
    mpfr_mul(c2, t, y, MPFR_RNDN);  // tan''/2 = y (1 + y^2)
    mpfr_mul_2si(c2, c2, scale + 2 * (ex - 52), MPFR_RNDN);
    mpfr_sqr(d, y, MPFR_RNDN);
    mpfr_mul_ui(d, d, 3, MPFR_RNDN);
    mpfr_add_ui(d, d, 1, MPFR_RNDN);
    mpfr_mul(c3, t, d, MPFR_RNDN);  // tan'''/6 = (1 + y^2)(1 + 3 y^2)/3
    mpfr_div_ui(c3, c3, 3, MPFR_RNDN);
    mpfr_mul_2si(c3, c3, scale + 3 * (ex - 52), MPFR_RNDN);
    if (s < 0) {
      mpfr_neg(c1, c1, MPFR_RNDN);
      mpfr_neg(c3, c3, MPFR_RNDN);
    }
    // Forward differences: D0 = g(0), D1 = c1 + c2 + c3, D2 = 2 c2 + 6 c3, D3 = 6 c3.
    u128 D0 = fraction128(c0);
    mpfr_add(t, c1, c2, MPFR_RNDN);
    mpfr_add(t, t, c3, MPFR_RNDN);
    u128 D1 = fraction128(t);
    mpfr_mul_ui(t, c2, 2, MPFR_RNDN);
    mpfr_mul_ui(d, c3, 6, MPFR_RNDN);
    mpfr_add(t, t, d, MPFR_RNDN);
    u128 D2 = fraction128(t);
    const u128 D3 = fraction128(d);

    // The expansion must still hold at the far end: compare with MPFR there.
    mpfr_abs(t, y1, MPFR_RNDN);
    mpfr_mul_2si(t, t, scale, MPFR_RNDN);
    const u128 end = fraction128(t);

    const u128 limit = static_cast<u128>(1) << (128 - threshold);
    std::vector<std::uint64_t> hits;
    for (std::uint64_t j = 0; j < length; ++j) {
      const u128 dist = D0 < (static_cast<u128>(1) << 127) ? D0 : static_cast<u128>(0) - D0;
      if (dist < limit) hits.push_back(j);
      D0 += D1;
      D1 += D2;
      D2 += D3;
    }
    const u128 diff = D0 - end;
    const u128 off = diff < (static_cast<u128>(1) << 127) ? diff : static_cast<u128>(0) - diff;
    ok = off < (static_cast<u128>(1) << (128 - 44));
    if (ok) {
      for (std::uint64_t j : hits) {
        const double x = fromBits(b0 + j);
        const Closeness c = closeness(x);
        std::lock_guard<std::mutex> lock(foundLock);
        found.push_back({x, c.run, c.midpoint});
      }
    }
  }
  mpfr_clears(X, y, y1, h, c0, c1, c2, c3, t, d, static_cast<mpfr_ptr>(nullptr));
  return ok;
}

// The doubles closest to multiples of pi/2 in the binade [2^ex, 2^(ex+1)), from the continued
// fraction of 2^(ex-52) 2/pi: convergents, semi-convergents and their small multiples.
void closestToHalfPiMultiples(int ex, std::vector<Found>& out) {
  mpfr_t alpha, t, dist;
  mpfr_inits2(kPrec, alpha, t, dist, static_cast<mpfr_ptr>(nullptr));
  mpfr_const_pi(t, MPFR_RNDN);
  mpfr_ui_div(alpha, 2, t, MPFR_RNDN);
  mpfr_mul_2si(alpha, alpha, ex - 52, MPFR_RNDN);
  mpfr_frac(alpha, alpha, MPFR_RNDN);

  std::vector<std::uint64_t> candidates;
  const std::uint64_t lo = std::uint64_t{1} << 52, hi = std::uint64_t{1} << 53;
  std::uint64_t qPrev = 0, q = 1;  // q_{-1} = 0, q_0 = 1
  mpfr_set(t, alpha, MPFR_RNDN);
  for (int step = 0; step < 200 && q < hi; ++step) {
    if (mpfr_zero_p(t)) break;
    mpfr_ui_div(t, 1, t, MPFR_RNDN);
    mpfr_t a;
    mpfr_init2(a, kPrec);
    mpfr_floor(a, t);
    const double ad = mpfr_get_d(a, MPFR_RNDN);
    mpfr_sub(t, t, a, MPFR_RNDN);
    mpfr_clear(a);
    for (double s = 1; s <= ad && s <= 64; ++s) {  // semi-convergents q_{k-1} + s q_k
      const double qs = static_cast<double>(qPrev) + s * static_cast<double>(q);
      if (qs >= 0x1p53) break;
      candidates.push_back(qPrev + static_cast<std::uint64_t>(s) * q);
    }
    const double next = static_cast<double>(qPrev) + ad * static_cast<double>(q);
    if (next >= 0x1p53) break;
    const std::uint64_t qn = qPrev + static_cast<std::uint64_t>(ad) * q;
    qPrev = q;
    q = qn;
    candidates.push_back(q);
  }
  double bestDist = 1e300;
  std::uint64_t best = 0;
  for (std::uint64_t c : candidates) {
    if (c == 0) continue;
    for (std::uint64_t j = (lo + c - 1) / c; j * c < hi && j <= (lo + c - 1) / c + 16; ++j) {
      const std::uint64_t m = j * c;
      mpfr_set_ui(t, static_cast<unsigned long>(m), MPFR_RNDN);
      mpfr_mul(dist, alpha, t, MPFR_RNDN);
      mpfr_frac(dist, dist, MPFR_RNDN);
      if (mpfr_cmp_d(dist, 0.5) > 0) mpfr_ui_sub(dist, 1, dist, MPFR_RNDN);
      const double d = mpfr_get_d(dist, MPFR_RNDN);
      if (d < bestDist) {
        bestDist = d;
        best = m;
      }
    }
  }
  if (best != 0) {
    const double x = std::ldexp(static_cast<double>(best), ex - 52);
    out.push_back({x, -std::log2(bestDist * 1.5707963267948966), false});
  }
  mpfr_clears(alpha, t, dist, static_cast<mpfr_ptr>(nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  unsigned threads = std::thread::hardware_concurrency();
  int keep = 48;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (opt == "--threads") threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (opt == "--keep") keep = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--threads T] [--keep N]\n", argv[0]);
      return 2;
    }
  }
  if (threads == 0) threads = 1;

  // Closest to multiples of pi/2: below 2^20 every k, above it every binade.
  std::vector<Found> nearHalfPi;
  {
    mpfr_t v, k;
    mpfr_inits2(200, v, k, static_cast<mpfr_ptr>(nullptr));
    std::vector<Found> small;
    for (unsigned long n = 1; n < 667545; ++n) {
      mpfr_const_pi(v, MPFR_RNDN);
      mpfr_mul_ui(v, v, n, MPFR_RNDN);
      mpfr_div_2ui(v, v, 1, MPFR_RNDN);
      const double x = mpfr_get_d(v, MPFR_RNDN);
      mpfr_sub_d(k, v, x, MPFR_RNDN);
      mpfr_abs(k, k, MPFR_RNDN);
      small.push_back({x, -std::log2(mpfr_get_d(k, MPFR_RNDN)), false});
    }
    mpfr_clears(v, k, static_cast<mpfr_ptr>(nullptr));
    std::sort(small.begin(), small.end(), closerFirst);
    small.resize(8);
    std::fprintf(stderr, "closest below 2^20: %a at 2^-%.2f\n", small[0].x, small[0].run);
    nearHalfPi = small;
    std::vector<Found> big;
    for (int ex = 20; ex <= 1023; ++ex) closestToHalfPiMultiples(ex, big);
    std::sort(big.begin(), big.end(), closerFirst);
    std::fprintf(stderr, "closest above 2^20: %a at 2^-%.2f\n", big[0].x, big[0].run);
    big.resize(16);
    nearHalfPi.insert(nearHalfPi.end(), big.begin(), big.end());
  }

  // Tangents close to rounding boundaries.
  std::atomic<std::uint64_t> blocks{0}, walked{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k) {
    pool.emplace_back([&, k] {
      velqua::test::RandomDoubles r(0x4841524400000000u + k);
      while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <
             seconds) {
        const int ex = -27 + static_cast<int>(r.below(58));  // binades 2^-27 .. 2^30
        const std::uint64_t b =
            (static_cast<std::uint64_t>(ex + 1023) << 52) | (r.next() & 0x000FFFFFFFFFFFFFu);
        const int bits = ex <= 10 ? 20 : std::max(10, 30 - ex);
        if (walkBlock(fromBits(b), bits, 28)) {
          ++blocks;
          walked += std::uint64_t{1} << bits;
        }
      }
      mpfr_free_cache();  // this thread's constants
    });
  }
  for (std::thread& t : pool) t.join();
  std::sort(found.begin(), found.end(), closerFirst);
  std::vector<Found> midpoints, doubles;
  for (const Found& f : found) (f.midpoint ? midpoints : doubles).push_back(f);
  if (static_cast<int>(midpoints.size()) > keep) midpoints.resize(keep);
  if (static_cast<int>(doubles.size()) > keep / 4) doubles.resize(keep / 4);
  std::fprintf(stderr, "%" PRIu64 " blocks, %" PRIu64 " arguments walked, %zu close ones\n",
               blocks.load(), walked.load(), found.size());

  std::printf("// Generated by tangent/tools/tan_check/tan_hard_cases (MPFR); do not edit by hand.\n");
  std::printf("// Arguments that are hard for a correctly rounded tangent, with tan rounded to\n");
  std::printf("// nearest by MPFR, as bit patterns. A run is the count of equal bits after the\n");
  std::printf("// rounding bit.\n#pragma once\n\n#include <cstdint>\n\n");
  std::printf("namespace velqua::test {\n\n");
  std::printf("struct TangentHardCase {\n  std::uint64_t argument, expected;\n};\n\n");
  std::printf("constexpr TangentHardCase kTangentHardCases[] = {\n");
  auto line = [](double x, const char* what) {
    for (double v : {x, -x}) {
      const double t = mpfrTangent(v);
      std::printf("    {0x%016" PRIx64 "u, 0x%016" PRIx64 "u},  // %a: %s\n", bitsOf(v),
                  std::isnan(t) ? 0x7FF8000000000000u : bitsOf(t), v, what);
    }
  };
  std::printf("    // Special arguments.\n");
  line(0.0, "zero");
  line(fromBits(1), "the smallest subnormal");
  line(fromBits(0x000FFFFFFFFFFFFFu), "the largest subnormal");
  line(0x1p-1022, "the smallest normal");
  line(fromBits(bitsOf(0x1p-27) - 1), "just below 2^-27");
  line(0x1p-27, "2^-27");
  line(0x1.921fb54442d18p-1, "the double nearest pi/4");
  line(0x1.921fb54442d19p-1, "just above pi/4");
  line(0.5, "tan 1/2");
  line(1.0, "one");
  line(0x1.921fb54442d18p+0, "the double nearest pi/2");
  line(0x1.921fb54442d19p+0, "just above pi/2");
  line(0x1.921fb54442d18p+1, "the double nearest pi");
  line(fromBits(bitsOf(0x1p20) - 1), "just below 2^20");
  line(0x1p20, "2^20");
  line(0x1p1023, "2^1023");
  line(fromBits(0x7FEFFFFFFFFFFFFFu), "the largest double");
  line(fromBits(0x7FEFFFFFFFFFFFFEu), "below the largest double");
  line(std::numeric_limits<double>::infinity(), "infinity");
  line(std::numeric_limits<double>::quiet_NaN(), "NaN");
  std::printf("    // Closest to a multiple of pi/2 (|r| = 2^-n).\n");
  char text[96];
  for (const Found& f : nearHalfPi) {
    std::snprintf(text, sizeof text, "|r| = 2^-%.1f", f.run);
    line(f.x, text);
  }
  std::printf("    // Tangents closest to a midpoint between doubles.\n");
  for (const Found& f : midpoints) {
    std::snprintf(text, sizeof text, "run of %.1f toward a midpoint", f.run);
    line(f.x, text);
  }
  std::printf("    // Tangents closest to a double.\n");
  for (const Found& f : doubles) {
    std::snprintf(text, sizeof text, "run of %.1f toward a double", f.run);
    line(f.x, text);
  }
  std::printf("};\n\n}  // namespace velqua::test\n");
  mpfr_free_cache();
  return 0;
}
