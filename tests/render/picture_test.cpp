// What the pictures show of a model: the alpha channel is the model's coverage, whatever the
// overlay draws and however far back the camera stands; the overlay of a smooth closed model
// draws its outline and nothing across its surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "camera_description.h"
#include "module_camera.h"
#include "posed_shot.h"
#include "render.h"
#include "scene.h"
#include "shot.h"

namespace velqua::render {
namespace {

constexpr double kPi = 3.14159265358979323846;

double alphaSum(const Image& image) {
  double sum = 0;
  for (std::uint8_t a : image.alpha) sum += a / 255.0;
  return sum;
}

// A box of 2 x 1.5 x 1 seen along the forward axis f covers |f.x| 1.5 + |f.y| 2 + |f.z| 3 square
// units of the film plane (half its faces' areas, each at the cosine it is seen at); the film's
// screen height of 4 units spans the picture's 200 rows.
TEST(Picture, AlphaIsTheModelsCoverageUnderTheOverlayAndFromAfar) {
  const Scene scene = boxScene(Vec3{-1.0, 0.0, -0.5}, Vec3{1.0, 1.5, 0.5});
  const RayScene rays(scene);
  RenderSettings settings;
  settings.width = 300;
  settings.height = 200;
  settings.samples = 4;
  settings.occlusionRays = 0;
  settings.alpha = true;
  const Renderer renderer(scene, rays, settings);

  const char* const kCameras[] = {
      "preset orthographic\nheading 30\npitch 20\nkey FilmSize 0 4\n",
      "preset orthographic\nheading 30\npitch 20\nkey FilmSize 0 4\ndistance 1e12\n",
      "preset orthographic\nheading -50\npitch -35\nkey FilmSize 0 4\ntarget 0.3 0.7 0\ndistance 3e9\n",
  };
  for (const char* description : kCameras) {
    SCOPED_TRACE(description);
    ModuleCamera camera(defaultModulePath(""));
    const PosedShot p = posedShot(description, scene, camera, false);
    const Vec3& f = p.pose.frame.forwardAxis;
    const double length = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    const double area = (std::fabs(f.x) * 1.5 + std::fabs(f.y) * 2.0 + std::fabs(f.z) * 3.0) / length;
    const double pixelsPerUnit = 200.0 / 4.0;

    Image plain;
    renderer.render(camera, p.pose.frame, &plain);
    Image drawn = plain;
    drawPreviewOverlay(scene, rays, camera, p.pose.frame, p.matrix, Overlay::kVisible, &drawn);
    EXPECT_NE(drawn.rgb, plain.rgb) << "the overlay drew lines";
    EXPECT_EQ(drawn.alpha, plain.alpha) << "the lines changed the coverage";
    // Within a tenth of a pixel along each of the outline's (about 400) pixels.
    EXPECT_NEAR(alphaSum(plain), area * pixelsPerUnit * pixelsPerUnit, 40.0);
  }
}

// A closed convex body of revolution (its bottom rim the one crease), as a tessellated patch
// model writes one: four patches
// around whose border vertices repeat (seams), poles where a row of corners meets in one point
// (fans with empty triangles), and meridians every 11.25 degrees, so that the 45-degree views'
// rays run along the mesh's edges.
Scene potScene() {
  std::vector<std::pair<double, double>> profile;  // radius, height
  profile.push_back({0.0, 0.0});
  for (int i = 0; i <= 12; ++i) {
    const double t = i / 24.0;
    profile.push_back({1.0 + 0.3 * std::sin(kPi * t), 1.5 * t});
  }
  for (int i = 1; i <= 16; ++i) {
    const double a = 0.5 * kPi * i / 16;
    profile.push_back({1.3 * std::cos(a), 0.75 + 0.9 * std::sin(a)});
  }
  Scene s;
  s.materials.push_back(Material{0.7f, 0.7f, 0.7f, false});
  const int patches = 4, columns = 8;
  const auto rows = static_cast<std::uint32_t>(profile.size());
  for (int p = 0; p < patches; ++p) {
    const auto base = static_cast<std::uint32_t>(s.vertices.size());
    for (int j = 0; j <= columns; ++j) {
      const double a = 2.0 * kPi * (p + static_cast<double>(j) / columns) / patches;
      for (const auto& [r, y] : profile) s.vertices.push_back(Vec3{r * std::cos(a), y, r * std::sin(a)});
    }
    for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(columns); ++j) {
      for (std::uint32_t i = 0; i + 1 < rows; ++i) {
        // Each quad fanned from its first corner, wound outward.
        const std::uint32_t q[4] = {base + j * rows + i, base + j * rows + i + 1,
                                    base + (j + 1) * rows + i + 1, base + (j + 1) * rows + i};
        for (int k = 1; k < 3; ++k) {
          s.triangles.insert(s.triangles.end(), {q[0], q[k], q[k + 1]});
          s.material.push_back(0);
        }
      }
    }
  }
  updateBounds(s);
  findEdges(s);
  return s;
}

TEST(Picture, SmoothClosedModelsOverlayIsItsOutlineAlone) {
  const Scene scene = potScene();
  const RayScene rays(scene);
  RenderSettings settings = flatShading(320, 2);
  settings.alpha = true;
  const Renderer renderer(scene, rays, settings);

  for (const char* view : {"preset isometric", "preset military", "preset cabinet"}) {
    SCOPED_TRACE(view);
    ModuleCamera camera(defaultModulePath(""));
    const PosedShot p = posedShot(view, scene, camera, true);
    Image plain;
    renderer.render(camera, p.pose.frame, &plain);
    Image drawn = plain;
    drawPreviewOverlay(scene, rays, camera, p.pose.frame, p.matrix, Overlay::kVisible, &drawn);

    // Pixels the overlay darkened, on the outline (within three pixels of a pixel the model
    // does not wholly cover) and across the surface.
    const int w = plain.width, h = plain.height;
    auto covered = [&](int x, int y) {
      return x < 0 || y < 0 || x >= w || y >= h || plain.alpha[static_cast<std::size_t>(y) * w + x] == 255;
    };
    int outline = 0, across = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
        if (plain.rgb[at] - drawn.rgb[at] < 12) continue;
        bool inside = true;
        for (int dy = -3; dy <= 3 && inside; ++dy) {
          for (int dx = -3; dx <= 3 && inside; ++dx) inside = covered(x + dx, y + dy);
        }
        ++(inside ? across : outline);
      }
    }
    EXPECT_GT(outline, 300) << "the outline is drawn";
    EXPECT_EQ(across, 0) << "lines across the smooth surface";
  }
}

}  // namespace
}  // namespace velqua::render
