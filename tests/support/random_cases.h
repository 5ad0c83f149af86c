// A seeded generator of awkward cameras, frames and film positions, the same on every platform.
#pragma once

#include <cstdint>
#include <cstring>

#include "camera_instance.h"
#include "camera_records.h"
#include "seeded_random.h"

namespace velqua::test {

// Cases of the kinds that break camera arithmetic, drawn from the seeded source.
class Random : public SeededRandom {
 public:
  explicit Random(std::uint64_t seed) : SeededRandom(seed) {}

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

  // A double of the kinds that break camera arithmetic: zeros of both signs, small integers,
  // ordinary values, huge and tiny magnitudes, subnormals, raw bit patterns, inf and NaN.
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

  Vec3 awkwardVec() { return Vec3{awkward(), awkward(), awkward()}; }

  // Mostly plain unit axes, sometimes scaled or skewed ones, sometimes anything at all.
  Vec3 axis(int which) {
    switch (below(4)) {
      case 0: {
        Vec3 a{0, 0, 0};
        (&a.x)[which] = below(2) ? 1.0 : -1.0;
        return a;
      }
      case 1: return Vec3{minusOneToOne(), minusOneToOne(), minusOneToOne()};
      case 2: {
        Vec3 a{0, 0, 0};
        (&a.x)[which] = minusOneToOne() * 8.0;
        (&a.x)[(which + 1) % 3] = minusOneToOne();
        return a;
      }
      default: return awkwardVec();
    }
  }
};

inline CameraFrame randomFrame(Random& r) {
  CameraFrame f{};
  f.cameraPosition = r.below(3)
                         ? Vec3{r.minusOneToOne() * 50, r.minusOneToOne() * 50, r.minusOneToOne() * 50}
                         : r.awkwardVec();
  f.rightAxis = r.axis(0);
  f.upAxis = r.axis(1);
  f.forwardAxis = r.axis(2);
  f.filmWidth = r.below(3) ? 36.0 : r.awkward();
  f.filmHeight = r.below(3) ? 24.0 : r.awkward();
  return f;
}

}  // namespace velqua::test
