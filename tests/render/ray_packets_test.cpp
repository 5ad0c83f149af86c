// Rays traced in packets meet what each ray meets traced alone: the same triangle at the same
// distance with the same normal and the same place on it, the same shadows, and the same
// occlusion for short rays every which way; in tiles cut to 4 and 8 rays as in whole ones, with
// rays that cannot be traced among them, where rays pass exactly through the demo's edges (views
// along its axes) and where its axis marker's boxes overlap, face upon face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "camera_description.h"
#include "film.h"
#include "module_camera.h"
#include "ray_packets.h"
#include "render_testing.h"
#include "scene.h"
#include "shot.h"

namespace velqua::render {
namespace {

// The module's rays over a film of w x h samples, 4 x 4 tiles of them in turn, the last
// column and row of tiles cut as the film ends; tile sizes 16, 8 and 4 and every odd size too.
std::vector<std::vector<RayResult>> filmTiles(const char* description, const Scene& scene, int w, int h) {
  ModuleCamera camera(defaultModulePath(""));
  Shot shot;
  readDescriptionText(description, "test camera", shot.description);
  validateDescription(shot.description);
  const FramePose pose = poseFirstFrame(shot, scene, camera, true);
  std::vector<std::vector<RayResult>> tiles;
  for (int y = 0; y < h; y += 4) {
    for (int x = 0; x < w; x += 4) {
      std::vector<RayResult>& tile = tiles.emplace_back();
      for (int r = y; r < std::min(y + 4, h); ++r) {
        for (int c = x; c < std::min(x + 4, w); ++c) {
          RayResult ray;
          camera.evaluateRay(filmFromPixelX(pose.frame, w, c + 0.5), filmFromPixelY(pose.frame, h, r + 0.5), pose.frame, &ray);
          tile.push_back(ray);
        }
      }
    }
  }
  return tiles;
}

TEST(RayPackets, MeetWhatSingleRaysMeet) {
  const Scene scene = demoScene();
  const RayScene rays(scene);
  const char* const kCameras[] = {"preset cabinet\n", "preset isometric\nkey HTilt 0 14\nkey VTilt 0 -9\n",
                                  "preset orthographic\nheading 90\npitch 0\n", "preset orthographic\nheading 0\npitch 0\n",
                                  "preset orthographic\nheading 0\npitch 90\n", "preset orthographic\nheading 45\npitch 0\n",
                                  "preset orthographic\nheading 0\npitch 90\nkey FilmSize 0 13\n",
                                  "preset orthographic\nheading 0\npitch 90\nkey FilmSize 0 6.5\n"};
  constexpr float kLight[3] = {-0.3985f, 0.7970f, -0.4540f};
  const float inf = std::numeric_limits<float>::infinity();
  int met = 0, shadowed = 0, occluded = 0, missed = 0;
  for (const char* description : kCameras) {
    SCOPED_TRACE(description);
    for (std::vector<RayResult>& tile : filmTiles(description, scene, 203, 130)) {
      // A ray with no direction, and one beyond what the kernels follow: neither is traced.
      if (tile.size() == 7) tile[2].rayDirection = Vec3{0, 0, 0};
      if (tile.size() == 3) tile[1].rayOrigin.x = std::numeric_limits<double>::quiet_NaN();
      const int count = static_cast<int>(tile.size());
      Hit hits[kPacketRays];
      bool found[kPacketRays];
      intersectPacket(rays, tile.data(), count, hits, found);
      float origin[kPacketRays][3];
      int lit = 0;
      for (int i = 0; i < count; ++i) {
        Hit alone;
        ASSERT_EQ(found[i], rays.intersect(tile[i], &alone)) << "ray " << i << " of " << count;
        if (!found[i]) {
          ++missed;
          continue;
        }
        ++met;
        EXPECT_EQ(hits[i].triangle, alone.triangle);
        EXPECT_EQ(hits[i].t, alone.t);
        EXPECT_EQ(hits[i].nx, alone.nx);
        EXPECT_EQ(hits[i].ny, alone.ny);
        EXPECT_EQ(hits[i].nz, alone.nz);
        EXPECT_EQ(hits[i].u, alone.u);
        EXPECT_EQ(hits[i].v, alone.v);
        // From just in front of the hit toward the light.
        const RayResult& ray = tile[i];
        for (int k = 0; k < 3; ++k) {
          const double o = k == 0 ? ray.rayOrigin.x : k == 1 ? ray.rayOrigin.y : ray.rayOrigin.z;
          const double d = k == 0 ? ray.rayDirection.x : k == 1 ? ray.rayDirection.y : ray.rayDirection.z;
          origin[lit][k] = static_cast<float>(o + hits[i].t * d) + 1e-3f * kLight[k];
        }
        ++lit;
      }
      float toward[kPacketRays][3];
      for (auto& d : toward) std::copy_n(kLight, 3, d);
      bool blocked[kPacketRays];
      occludedPacket(rays, origin, toward, 0.0f, inf, lit, true, blocked);
      for (int i = 0; i < lit; ++i) {
        EXPECT_EQ(blocked[i], rays.occluded(origin[i], kLight, 0.0f, inf)) << "shadow ray " << i;
        shadowed += blocked[i];
      }
      // Short rays from the same points every which way, as occlusion rays go.
      float every[kPacketRays][3];
      for (int i = 0; i < lit; ++i) {
        const float a = 0.7f * i, b = 0.3f + 0.19f * i;
        every[i][0] = std::cos(a) * std::sin(b), every[i][1] = std::cos(b), every[i][2] = std::sin(a) * std::sin(b);
      }
      occludedPacket(rays, origin, every, 0.0f, 1.5f, lit, false, blocked);
      for (int i = 0; i < lit; ++i) {
        EXPECT_EQ(blocked[i], rays.occluded(origin[i], every[i], 0.0f, 1.5f)) << "occlusion ray " << i;
        occluded += blocked[i];
      }
    }
  }
  // The film saw the model and the sky, lit faces and shadowed ones.
  EXPECT_GT(met, 10000);
  EXPECT_GT(missed, 1000);
  EXPECT_GT(shadowed, 500);
  EXPECT_GT(occluded, 500);
}

}  // namespace
}  // namespace velqua::render
