// The preview the module gives agrees with the rays it shoots: each visible corner of a box,
// projected through the preview matrix, lands within a pixel of where the ray-cast render
// finds that corner.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "camera_description.h"
#include "module_camera.h"
#include "render.h"
#include "scene.h"
#include "shot.h"

namespace velqua::render {
namespace {

struct OverlayCase {
  const char* name;
  const char* description;
};

// Plain, oblique, shifted, from above, and a turned, banked camera with both tilts.
const OverlayCase kCases[] = {
    {"isometric", "preset isometric"},
    {"cavalier", "preset cavalier"},
    {"cabinet shifted", "preset cabinet\nkey HShift 0 0.08\nkey VShift 0 -0.12"},
    {"military", "preset military"},
    {"turned and tilted", "heading 20\npitch 30\nbank 10\nkey HTilt 0 25\nkey VTilt 0 -15"},
    {"long film, far camera", "film 48 20\nheading -30\npitch 15\ndistance 40\nkey HTilt 0 -10"},
};

TEST(PreviewOverlay, BoxCornersLandWhereTheRaysFindThem) {
  const Scene scene = boxScene(Vec3{-1.0, 0.0, -0.5}, Vec3{1.0, 1.5, 0.5});
  const RayScene rays(scene);
  RenderSettings settings;
  settings.width = 240;
  const Renderer renderer(scene, rays, settings);

  for (const OverlayCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ModuleCamera camera(defaultModulePath(""));
    Shot shot;
    readDescriptionText(c.description, c.name, shot.description);
    validateDescription(shot.description);
    setChannelKeys(shot, camera);
    frameShot(shot, scene, camera, true);
    const FramePose pose = poseFrames(shot, camera).front();
    camera.refreshAt(pose.time);
    ProjectionMatrix matrix;
    camera.previewProjection(pose.frame, &matrix);

    const int width = settings.width;
    const int height = pictureHeight(settings, pose.frame);
    const std::vector<Renderer::PixelHit> hits = renderer.centreHits(camera, pose.frame, width, height);
    const double footprint = camera.channelValue(0, pose.time) / height;  // world units a pixel

    int found = 0;
    for (int i = 0; i < 8; ++i) {
      const Vec3 corner{(i & 1) ? 1.0 : -1.0, (i & 2) ? 1.5 : 0.0, (i & 4) ? 0.5 : -0.5};
      // The pixel whose centre ray hits nearest the corner.
      double best = std::numeric_limits<double>::infinity();
      int bx = -1, by = -1;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const Renderer::PixelHit& h = hits[static_cast<std::size_t>(y) * width + x];
          if (!h.hit) continue;
          const double dx = h.position.x - corner.x, dy = h.position.y - corner.y,
                       dz = h.position.z - corner.z;
          const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
          if (d < best) best = d, bx = x, by = y;
        }
      }
      if (!(best < 2.0 * footprint)) continue;  // hidden behind the box
      ++found;
      double fx, fy;
      ASSERT_TRUE(previewFilmPosition(pose.frame, matrix, corner, &fx, &fy));
      EXPECT_NEAR(pixelX(pose.frame, width, fx), bx + 0.5, 1.0) << "corner " << i;
      EXPECT_NEAR(pixelY(pose.frame, height, fy), by + 0.5, 1.0) << "corner " << i;
    }
    EXPECT_GE(found, 4) << "too few corners seen to compare";
  }
}

}  // namespace
}  // namespace velqua::render
