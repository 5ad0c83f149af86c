// A seeded run over hundreds of thousands of awkward cameras whose digest must come out the
// same, bit for bit, from every build of the camera.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "../support/bits.h"
#include "../support/random_cases.h"
#include "camera.h"

namespace velqua {
namespace {

// FNV-1a over the bit patterns of every output double. Which operand's NaN an operation
// passes on is left open by IEEE 754 and changes with the compiler's operand order, so every
// NaN is hashed as one quiet NaN; everything else, the sign of zero included, counts.
class Digest {
 public:
  void add(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t b = test::bitsOf(values[i]);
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
double randomTilt(test::Random& r) {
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

CameraInstance randomCamera(test::Random& r) {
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

TEST(Differential, SeededRunDigest) {
  test::Random r(0x56454C5155410001u);
  Digest digest;
  for (int i = 0; i < kCameras; ++i) {
    const CameraInstance c = randomCamera(r);
    const CameraFrame f = test::randomFrame(r);
    ProjectionMatrix m;
    buildPreviewProjection(&c, &m, &f);
    digest.add(m.element, 16);
    for (int k = 0; k < 2; ++k) {
      const double x = r.below(4) ? r.minusOneToOne() * 18 : r.awkward();
      const double y = r.below(4) ? r.minusOneToOne() * 12 : r.awkward();
      RayResult ray;
      evaluateRay(&c, x, y, &ray, &f);
      digest.add(&ray.rayOrigin.x, 9);
    }
  }
  std::printf("camera digest: %016" PRIx64 "\n", digest.value());
  EXPECT_EQ(digest.value(), kExpectedDigest);
}

}  // namespace
}  // namespace velqua
