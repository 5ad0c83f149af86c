// The seeded run of awkward cameras whose digest every build of the camera must give alike:
// the core linked in, and the module file as the host loads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velqua/test/bits.h"
#include "camera_instance.h"
#include "camera_records.h"
#include "camera_values.h"
#include "random_cases.h"

namespace velqua::test {

// FNV-1a over the bit patterns of every output double. Which operand's NaN an operation
// passes on is left open by IEEE 754 and changes with the compiler's operand order, so every
// NaN is hashed as one quiet NaN; everything else, the sign of zero included, counts.
class Digest {
 public:
  void add(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t b = bitsOf(values[i]);
      if (values[i] != values[i]) b = 0x7FF8000000000000u;
      for (int k = 0; k < 8; ++k) hash_ = (hash_ ^ ((b >> (8 * k)) & 0xFF)) * 0x100000001B3u;
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325u;
};

// Tilts of every kind: ordinary angles, angles near odd multiples of pi/2 where the tangent
// explodes, and anything at all, huge arguments, subnormals, inf and NaN included.
inline double randomTilt(Random& r) {
  switch (r.below(6)) {
    case 0: return r.minusOneToOne() * 1.6;
    case 1: return r.minusOneToOne() * 0.5;
    case 2: {
      const double k = static_cast<double>(static_cast<int>(r.below(21)) - 10);
      return (k + 0.5) * 3.141592653589793 + r.minusOneToOne() * 1e-9;
    }
    case 3: return r.minusOneToOne() * 1000.0;
    default: return r.awkward();
  }
}

inline CameraInstance randomCamera(Random& r) {
  CameraInstance c{};
  setDefaultValues(c);
  if (r.below(4)) c.filmSize = r.below(2) ? r.minusOneToOne() * 10 : r.awkward();
  if (r.below(2)) c.hShift = r.below(2) ? r.minusOneToOne() : r.awkward();
  if (r.below(2)) c.vShift = r.below(2) ? r.minusOneToOne() : r.awkward();
  if (r.below(2)) c.hTilt = randomTilt(r);
  if (r.below(2)) c.vTilt = randomTilt(r);
  return c;
}

constexpr int kCameras = 300000;
constexpr std::uint64_t kExpectedDigest = 0x9d8d612f5d3aead5u;

// The seeded cases, in their order: each camera and frame, with the film positions of its two
// rays, as f(index, camera, frame, xs, ys).
template <class F>
void forEachSeededCase(const F& f) {
  Random r(0x56454C5155410001u);
  for (int i = 0; i < kCameras; ++i) {
    const CameraInstance c = randomCamera(r);
    const CameraFrame frame = randomFrame(r);
    double x[2], y[2];
    for (int k = 0; k < 2; ++k) {
      x[k] = r.below(4) ? r.minusOneToOne() * 18 : r.awkward();
      y[k] = r.below(4) ? r.minusOneToOne() * 12 : r.awkward();
    }
    f(i, c, frame, x, y);
  }
}

}  // namespace velqua::test
