// Smooth shading: the corners' normals are a file's own where it gives them, else the
// triangles' normals about each corner weighted by their angles, across edges flatter than the
// crease angle; what the pictures cover does not change with them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "camera_description.h"
#include "model_import.h"
#include "module_camera.h"
#include "obj_reader.h"
#include "posed_shot.h"
#include "render.h"
#include "render_testing.h"
#include "scene.h"
#include "shot.h"
#include "support/temp_folder.h"

namespace velqua::render {
namespace {

constexpr double kPi = 3.14159265358979323846;

double angleBetween(const Normal& n, const Vec3& d) {
  const double nl = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
  const double dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return std::acos(std::min(1.0, (n.x * d.x + n.y * d.y + n.z * d.z) / (nl * dl))) * 180.0 / kPi;
}

// A unit sphere of `rows` bands and `columns` meridians, one vertex at each pole, wound outward.
Scene sphere(int rows, int columns) {
  Scene s;
  s.materials.push_back(Material{0.7f, 0.7f, 0.7f, false});
  s.vertices.push_back(Vec3{0, 1, 0});
  for (int i = 1; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const double t = kPi * i / rows, p = 2 * kPi * j / columns;
      s.vertices.push_back(Vec3{std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)});
    }
  }
  s.vertices.push_back(Vec3{0, -1, 0});
  const auto south = static_cast<std::uint32_t>(s.vertices.size() - 1);
  auto at = [&](int i, int j) { return static_cast<std::uint32_t>(1 + (i - 1) * columns + (j % columns)); };
  auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    s.triangles.insert(s.triangles.end(), {a, b, c});
    s.material.push_back(0);
  };
  for (int j = 0; j < columns; ++j) {
    add(0, at(1, j + 1), at(1, j));
    for (int i = 1; i + 1 < rows; ++i) {
      add(at(i, j), at(i, j + 1), at(i + 1, j + 1));
      add(at(i, j), at(i + 1, j + 1), at(i + 1, j));
    }
    add(south, at(rows - 1, j), at(rows - 1, j + 1));
  }
  updateBounds(s);
  findEdges(s);
  return s;
}

TEST(SmoothNormals, ASphereShadesAlongItsRadii) {
  // Few triangles for one thread, and enough for many.
  for (const int rows : {24, 200}) {
    SCOPED_TRACE(rows);
    Scene s = sphere(rows, 2 * rows);
    smoothNormals(s);
    ASSERT_EQ(s.normals.size(), s.triangles.size());
    double worst = 0;
    for (std::size_t c = 0; c < s.triangles.size(); ++c) {
      worst = std::max(worst, angleBetween(s.normals[c], s.vertices[s.triangles[c]]));
    }
    // The flat triangles themselves lean up to half a band (90 / rows degrees) from the radii.
    EXPECT_LT(worst, 0.15 * 90.0 / rows);
  }
}

TEST(SmoothNormals, CreasesOfTheCreaseAngleAndMoreStaySharp) {
  // A box: every corner shades as its own face.
  Scene box = boxScene(Vec3{0, 0, 0}, Vec3{1, 2, 3});
  smoothNormals(box);
  for (std::size_t c = 0; c < box.triangles.size(); ++c) EXPECT_LT(angleBetween(box.normals[c], box.normal(c / 3)), 1e-5);

  // A roof of two slopes, each two triangles, meeting at the ridge (z = 0) at `fold` degrees.
  for (const double fold : {30.0, 39.0, 41.0, 60.0}) {
    SCOPED_TRACE(fold);
    const double h = std::tan(0.5 * fold * kPi / 180.0);
    Scene s;
    s.materials.push_back(Material{0.7f, 0.7f, 0.7f, false});
    s.vertices = {{0, 0, 0}, {0, 0, 1}, {1, -h, 0}, {1, -h, 1}, {-1, -h, 0}, {-1, -h, 1}};
    s.triangles = {0, 1, 3, 0, 3, 2, 0, 4, 5, 0, 5, 1};
    s.material = {0, 0, 0, 0};
    updateBounds(s);
    findEdges(s);
    smoothNormals(s);
    // At the ridge, the slopes' bisector (straight up) when they meet flatter than the crease
    // angle, else each slope's own normal.
    const bool smooth = fold < kSmoothAngleDegrees;
    for (std::size_t c = 0; c < s.triangles.size(); ++c) {
      const std::uint32_t v = s.triangles[c];
      if (v > 1) continue;
      const Vec3 want = smooth ? Vec3{0, 1, 0} : s.normal(c / 3);
      EXPECT_LT(angleBetween(s.normals[c], want), 1e-4) << "corner " << c;
    }
  }
}

TEST(SmoothNormals, AHitShadesByItsCornersOnTheSideTheRayMeets) {
  Scene s;
  s.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  s.triangles = {0, 1, 2};  // its front toward +z
  const float r = 1 / std::sqrt(2.0f);
  s.normals = {{0, 0, 1}, {r, 0, r}, {0, r, r}};
  Hit hit{1.0, 0, 0, 0, 0, 0.5f, 0.25f};
  // 0.25 of the first corner's, 0.5 of the second's, 0.25 of the third's, made unit.
  const double sum[3] = {0.5 * r, 0.25 * r, 0.25 + 0.75 * r};
  const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
  // Seen from either side; and with a file's normals that point against the triangle's
  // winding, still on the side the ray meets.
  for (const bool against : {false, true}) {
    if (against) {
      for (Normal& c : s.normals) c = Normal{-c.x, -c.y, -c.z};
    }
    for (const float side : {1.0f, -1.0f}) {
      SCOPED_TRACE(std::to_string(side) + (against ? ", normals against the winding" : ""));
      const float facing[3] = {0, 0, side};
      float n[3];
      s.shadingNormal(hit, facing, n);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], side * sum[k] / length, 1e-6) << k;
    }
  }
  // Without corner normals, the geometric normal.
  s.normals.clear();
  const float facing[3] = {0, 0, -1};
  float n[3];
  s.shadingNormal(hit, facing, n);
  EXPECT_EQ(n[2], -1.0f);
}

class ModelNormals : public velqua::test::TempFolderTest {};

// A PLY file's own normals, leaning from its faces, are the shading normals, in the host's
// axes (z mirrored from the file's right-handed y up).
TEST_F(ModelNormals, AFilesOwnNormalsShade) {
  const std::string ply =
      "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
      "property float nx\nproperty float ny\nproperty float nz\nelement face 1\n"
      "property list uchar int vertex_indices\nend_header\n"
      "0 0 0 -0.6 0 0.8\n1 0 0 0.6 0 0.8\n1 1 0 0.6 0 0.8\n0 1 0 -0.6 0 0.8\n4 0 1 2 3\n";
  const Scene s = loadModelScene(write("n.ply", ply));
  ASSERT_EQ(s.normals.size(), 6u);
  for (std::size_t c = 0; c < 6; ++c) {
    const Vec3& v = s.vertices[s.triangles[c]];
    const Vec3 want{v.x == 0 ? -0.6 : 0.6, 0, -0.8};
    EXPECT_LT(angleBetween(s.normals[c], want), 1e-5) << "corner " << c;
  }
  // An OBJ's shade smooth from its triangles.
  const Scene obj = loadModelScene(write("flat.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"));
  ASSERT_EQ(obj.normals.size(), 6u);
  for (const Normal& n : obj.normals) EXPECT_LT(angleBetween(n, Vec3{0, 0, -1}), 1e-5);
}

// An OBJ's vn normals, named by a corner's third field in its forms, counted back from the
// face or from the file's start, in the host's axes; a corner that names none, or one the file
// lacks, has none. Quads and triangles alike, in files of some megabytes too, which are read in
// parts on several threads.
TEST(ObjNormals, EveryCornerHasTheNormalItNames) {
  for (const bool trianglesOnly : {false, true}) {
    for (const int quads : {5, 40000}) {
      SCOPED_TRACE(std::to_string(quads) + (trianglesOnly ? " quads as triangles" : " quads"));
      std::string text;
      char line[200];
      for (int q = 0; q < quads; ++q) {
        const double x = q % 200, y = q / 200;
        for (int k = 0; k < 4; ++k) {
          // Each corner's normal leans out from the quad's middle; the file's front is +z.
          const double cx = x + (k == 1 || k == 2), cy = y + (k >= 2);
          std::snprintf(line, sizeof line, "v %g %g 0\nvn %g %g 1\n", cx, cy, cx - x - 0.5, cy - y - 0.5);
          text += line;
        }
        const int a = 4 * q + 1;
        switch (trianglesOnly ? 5 : q % 5) {
          case 0: text += "f -4//-4 -3//-3 -2//-2 -1//-1\n"; break;
          case 1: text += "f -4/1/-4 -3/1/-3 -2/1/-2 -1/1/-1\n"; break;
          case 2: text += "f -4 -3 -2 -1\n"; break;
          case 3: text += "f -4//-4 -3//9999999 -2 -1//-1\n"; break;
          case 4:
            std::snprintf(line, sizeof line, "f %d//%d %d//%d %d//%d\nf %d//%d %d//%d %d//%d\n", a, a, a + 1, a + 1,
                          a + 2, a + 2, a, a, a + 2, a + 2, a + 3, a + 3);
            text += line;
            break;
          default: text += "f -4//-4 -3//-3 -2//-2\nf -4//-4 -2//-2 -1//-1\n"; break;
        }
      }
      const Scene s = readObjText(text, "m.obj", ModelAxes{}, nullptr);
      ASSERT_EQ(s.vertices.size(), 4u * quads);
      ASSERT_EQ(s.normals.size(), s.triangles.size());
      int wrong = 0;
      for (std::size_t c = 0; c < s.triangles.size(); ++c) {
        const std::uint32_t i = s.triangles[c];
        const int q = static_cast<int>(i / 4), k = static_cast<int>(i % 4), form = trianglesOnly ? 5 : q % 5;
        const bool named = form != 2 && !(form == 3 && (k == 1 || k == 2));
        const Vec3& v = s.vertices[i];
        const Normal& n = s.normals[c];
        if (!named) {
          wrong += n.x != 0 || n.y != 0 || n.z != 0;
        } else {
          // The file's (x, y, z) is the host's (x, y, -z).
          wrong += !(angleBetween(n, Vec3{v.x - (q % 200) - 0.5, v.y - (q / 200) - 0.5, -1}) < 1e-4);
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(SmoothNormals, ThePictureCoversWhatItCoveredFlat) {
  Scene smooth = sphere(12, 24);
  smoothNormals(smooth);
  Scene flat = smooth;
  flat.normals.clear();
  RenderSettings settings;
  settings.width = 160;
  settings.height = 120;
  settings.samples = 2;
  settings.occlusionRays = 2;
  settings.alpha = true;
  Image pictures[2];
  for (int k = 0; k < 2; ++k) {
    const Scene& s = k ? flat : smooth;
    const RayScene rays(s);
    const Renderer renderer(s, rays, settings);
    ModuleCamera camera(defaultModulePath(""));
    const FramePose pose =
        posedShot("preset orthographic\nheading 30\npitch 20\nkey FilmSize 0 3\n", s, camera, false).pose;
    renderer.render(camera, pose.frame, &pictures[k]);
  }
  EXPECT_EQ(pictures[0].alpha, pictures[1].alpha);
  EXPECT_NE(pictures[0].rgb, pictures[1].rgb) << "the smooth sphere shades otherwise";
}

}  // namespace
}  // namespace velqua::render
