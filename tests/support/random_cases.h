// A seeded generator of awkward cameras, frames and film positions, the same on every platform:
// the camera's records from the support library's awkward doubles.
#pragma once

#include <cstdint>

#include "camera_instance.h"
#include "camera_records.h"
#include "velqua/test/random_doubles.h"

namespace velqua::test {

// Vectors and axes of the kinds that break camera arithmetic, drawn from the seeded source.
class Random : public RandomDoubles {
 public:
  explicit Random(std::uint64_t seed) : RandomDoubles(seed) {}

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
