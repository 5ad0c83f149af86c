// Seeded doubles of the kinds that break floating-point code, the same on every platform.
#pragma once

#include <cstdint>
#include <cstring>

#include "velqua/test/seeded_random.h"

namespace velqua::test {

class RandomDoubles : public SeededRandom {
 public:
  explicit RandomDoubles(std::uint64_t seed) : SeededRandom(seed) {}

  // Any bit pattern, but never a signalling NaN: on 32-bit x86 a double returned from a call
  // passes through an x87 register, which quiets it, so the generator itself would differ.
  double bits() {
    std::uint64_t b = next();
    if ((b & 0x7FF0000000000000u) == 0x7FF0000000000000u && (b & 0x000FFFFFFFFFFFFFu) != 0)
      b |= 0x0008000000000000u;
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
  }

  // Zeros of both signs, small integers, ordinary values, huge and tiny magnitudes,
  // subnormals, raw bit patterns, inf and NaN.
  double awkward() {
    switch (below(16)) {
      case 0: return below(2) ? 0.0 : -0.0;
      case 1: return static_cast<double>(static_cast<int>(below(129)) - 64);
      case 2: case 3: case 4: return minusOneToOne();
      case 5: case 6: return minusOneToOne() * 1000.0;
      case 7: return minusOneToOne() * 1e150 * 1e150;
      case 8: return minusOneToOne() * 1e-150 * 1e-150;
      case 9: return minusOneToOne() * 0x1p-1060;
      case 10: return bits();
      case 11: return below(2) ? 1e308 * 10.0 : -1e308 * 10.0;
      default: return minusOneToOne() * 100.0;
    }
  }
};

}  // namespace velqua::test
