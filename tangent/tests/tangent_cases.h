// Seeded arguments for the tangent's tests, the same sequence on every platform: spread over
// the whole double range and weighted toward [-pi, pi].
#pragma once

#include <cstdint>
#include <cstring>

#include "velqua/test/random_doubles.h"

namespace velqua::test {

inline double tangentArgument(RandomDoubles& r) {
  switch (r.below(20)) {
    case 0: case 1: case 2: case 3: case 4: case 5:
      return r.minusOneToOne() * 3.141592653589793;  // [-pi, pi)
    case 6: case 7:
      return r.minusOneToOne() * 1.5707963267948966;  // [-pi/2, pi/2)
    case 8:
      return r.minusOneToOne() * 0x1p-8;  // small, where the polynomial alone decides
    case 9: case 10:
      return r.minusOneToOne() * 1e6;
    case 11: {  // a few ulps from a multiple of pi/2, below the Cody-Waite limit
      const double k = static_cast<double>(r.below(1u << 20) + 1);
      double v = k * 1.5707963267948966;
      std::uint64_t b;
      std::memcpy(&b, &v, sizeof b);
      b += static_cast<std::uint64_t>(static_cast<int>(r.below(9)) - 4);
      std::memcpy(&v, &b, sizeof v);
      return r.below(2) ? v : -v;
    }
    case 12: case 13: case 14: {  // any magnitude from 2^-30 to the largest, log-uniform
      const std::uint64_t exponent = 993 + r.below(2046 - 993 + 1);
      const std::uint64_t b = (exponent << 52) | (r.next() & 0x000FFFFFFFFFFFFFu) |
                              (static_cast<std::uint64_t>(r.below(2)) << 63);
      double v;
      std::memcpy(&v, &b, sizeof v);
      return v;
    }
    case 15: {  // up to 2^64, where the reduction reads the first words of 2/pi
      const std::uint64_t exponent = 1023 + r.below(65);
      const std::uint64_t b = (exponent << 52) | (r.next() & 0x000FFFFFFFFFFFFFu) |
                              (static_cast<std::uint64_t>(r.below(2)) << 63);
      double v;
      std::memcpy(&v, &b, sizeof v);
      return v;
    }
    default:
      return r.bits();  // any double, inf and NaN included
  }
}

// FNV-1a over the bit patterns of f(x) for `count` seeded arguments; NaNs hash as one quiet
// NaN. Both builds, and MPFR's tangent natively, must give kTangentDigest.
template <typename Function>
std::uint64_t tangentDigest(Function f, int count = 300000) {
  RandomDoubles r(0x54414E4745000001u);
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (int i = 0; i < count; ++i) {
    const double y = f(tangentArgument(r));
    std::uint64_t b;
    std::memcpy(&b, &y, sizeof b);
    if (y != y) b = 0x7FF8000000000000u;
    for (int k = 0; k < 8; ++k) hash = (hash ^ ((b >> (8 * k)) & 0xFF)) * 0x100000001B3u;
  }
  return hash;
}

constexpr std::uint64_t kTangentDigest = 0x79415cc62fdeb911u;

}  // namespace velqua::test
