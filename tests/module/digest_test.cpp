// The module file itself, as the host loads it, gives the seeded digests of the camera and of
// the tangent: natively Velqua.so, and in the 32-bit builds the Windows Velqua.p, under Wine or
// through our own loader. A digest computed from the module's own rays, beside the same digest
// of the core linked in, shows that what ships is what the tests prove.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "../../tangent/tests/tangent_cases.h"
#include "support/module_fixture.h"
#include "support/seeded_cameras.h"
#include "velqua/test/standard_frame.h"

namespace velqua::test {
namespace {

class ModuleDigest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    activate();
    instance = newInstance();
    ASSERT_NE(instance, nullptr);
  }
  void TearDown() override {
    if (instance) camera.destroy(instance);
  }
  void* instance = nullptr;
};

TEST_F(ModuleDigest, SeededCamerasThroughTheModule) {
  Digest digest;
  forEachSeededCase([&](int, const CameraInstance& c, const CameraFrame& f, const double* x, const double* y) {
    setValues(instance, c.filmSize, c.hShift, c.vShift, c.hTilt, c.vTilt);
    ProjectionMatrix m;
    camera.preview(instance, &m, &f);
    digest.add(m.element, 16);
    for (int k = 0; k < 2; ++k) {
      RayResult ray;
      camera.evaluateRay(instance, x[k], y[k], &ray, &f);
      digest.add(&ray.rayOrigin.x, 9);
    }
  });
  std::printf("module camera digest: %016" PRIx64 "\n", digest.value());
  EXPECT_EQ(digest.value(), kExpectedDigest);
}

// With the standard frame's unit axes a ray's x direction is the heading's tangent itself.
TEST_F(ModuleDigest, TangentThroughRayEvaluation) {
  const CameraFrame frame = standardFrame();
  const std::uint64_t digest = tangentDigest([&](double tilt) {
    record(instance).hTilt = tilt;
    RayResult ray;
    camera.evaluateRay(instance, 0.0, 0.0, &ray, &frame);
    return ray.rayDirection.x;
  });
  std::printf("module tangent digest: %016" PRIx64 "\n", digest);
  EXPECT_EQ(digest, kTangentDigest);
}

}  // namespace
}  // namespace velqua::test
