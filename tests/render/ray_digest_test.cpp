// The rays a small animated render gets from the module, hashed. Both builds run this against
// their own module (Velqua.so natively, Velqua.p under Wine) and must print the same digests.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "module_camera.h"
#include "ray_digest.h"

namespace velqua::render {
namespace {

constexpr std::uint64_t kExpectedRays = 0xbfb66adb8298ef01u;
constexpr std::uint64_t kExpectedPreview = 0x9c78379231089b8au;

TEST(RenderRays, AnimatedRenderDigest) {
  ModuleCamera camera(defaultModulePath(""));
  const RenderDigests d = renderDigests(camera);
  std::printf("render rays digest: %016" PRIx64 "\n", d.rays);
  std::printf("render preview digest: %016" PRIx64 "\n", d.preview);
  EXPECT_EQ(d.count, 5u * 24u * 16u * 4u);
  EXPECT_EQ(d.rays, kExpectedRays);
  EXPECT_EQ(d.preview, kExpectedPreview);
}

}  // namespace
}  // namespace velqua::render
