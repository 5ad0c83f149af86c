// The preview the module gives agrees with the rays it shoots: each visible corner of a box,
// projected through the preview matrix, lands within a pixel of where the ray-cast render
// finds that corner.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "camera_description.h"
#include "module_camera.h"
#include "posed_shot.h"
#include "render.h"
#include "render_testing.h"
#include "scene.h"
#include "shot.h"
#include "vector_math.h"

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

  for (const OverlayCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ModuleCamera camera(defaultModulePath(""));
    const auto [pose, matrix] = posedShot(c.description, scene, camera, true);

    const int width = settings.width;
    const int height = pictureHeight(settings, pose.frame);
    const std::vector<PixelHit> hits = centreHits(rays, camera, pose.frame, width, height);
    const double footprint = camera.channelValue(index(Channel::kFilmSize), pose.time) / height;  // world units a pixel

    int found = 0;
    for (int i = 0; i < 8; ++i) {
      const Vec3 corner{(i & 1) ? 1.0 : -1.0, (i & 2) ? 1.5 : 0.0, (i & 4) ? 0.5 : -0.5};
      // The pixel whose centre ray hits nearest the corner.
      double best = std::numeric_limits<double>::infinity();
      int bx = -1, by = -1;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const PixelHit& h = hits[static_cast<std::size_t>(y) * width + x];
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
      EXPECT_NEAR(pixelFromFilmX(pose.frame, width, fx), bx + 0.5, 1.0) << "corner " << i;
      EXPECT_NEAR(pixelFromFilmY(pose.frame, height, fy), by + 0.5, 1.0) << "corner " << i;
    }
    EXPECT_GE(found, 4) << "too few corners seen to compare";
  }
}

// Camera space follows the module's rays: a point t along the ray from film position (x, y) sits
// at the film place and shift in world units, leaned by t times each tilt's tangent, at depth -t.
TEST(CameraFromWorld, PointsAlongTheModulesRaysSitWhereTheFilmAndTiltsPutThem) {
  const Scene scene = boxScene(Vec3{-1.0, 0.0, -0.5}, Vec3{1.0, 1.5, 0.5});
  for (const OverlayCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ModuleCamera camera(defaultModulePath(""));
    const FramePose pose = posedShot(c.description, scene, camera, true).pose;
    const auto value = [&](Channel ch) { return camera.channelValue(index(ch), pose.time); };
    const double s = value(Channel::kFilmSize), w = pose.frame.filmWidth, h = pose.frame.filmHeight;
    const double th = std::tan(value(Channel::kHTilt)), tv = std::tan(value(Channel::kVTilt));
    for (const double x : {-0.5 * w, 0.0, 0.3 * w}) {
      for (const double y : {-0.5 * h, 0.2 * h}) {
        RayResult ray;
        camera.evaluateRay(x, y, pose.frame, &ray);
        for (const double t : {0.0, 1.0, 7.5}) {
          const Vec3 p{ray.rayOrigin.x + t * ray.rayDirection.x, ray.rayOrigin.y + t * ray.rayDirection.y,
                       ray.rayOrigin.z + t * ray.rayDirection.z};
          double out[3];
          ASSERT_TRUE(cameraFromWorld(pose.frame, p, out));
          const double tolerance = 1e-9 * (1.0 + s + t);
          EXPECT_NEAR(out[0], x / h * s + w / h * s * value(Channel::kHShift) + t * th, tolerance);
          EXPECT_NEAR(out[1], y / h * s + s * value(Channel::kVShift) - t * tv, tolerance);
          EXPECT_NEAR(out[2], -t, tolerance);
        }
      }
    }
  }
}

// Camera space solved afresh for one point by Cramer's rule: world - position = x R' + y U' + f F'
// with the axes at their rays' lengths, z = -f.
bool cameraSpaceAlone(const CameraFrame& frame, const Vec3& world, double c[3]) {
  const Vec3 r = scaledAxis(frame.rightAxis), u = scaledAxis(frame.upAxis), f = scaledAxis(frame.forwardAxis);
  const Vec3 d{world.x - frame.cameraPosition.x, world.y - frame.cameraPosition.y, world.z - frame.cameraPosition.z};
  const double det = det3(r, u, f);
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
  c[0] = det3(d, u, f) / det;
  c[1] = det3(r, d, f) / det;
  c[2] = -(det3(r, u, d) / det);
  return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

// The preview's film position solved afresh for each point: what the per-frame projection must
// give to the bit.
bool filmPositionAlone(const CameraFrame& frame, const ProjectionMatrix& matrix, const Vec3& world, double* x,
                       double* y) {
  double c[3];
  if (!cameraSpaceAlone(frame, world, c)) return false;
  const double* m = matrix.element;
  const double xp = c[0] * m[0] + c[1] * m[4] + c[2] * m[8] + m[12];
  const double yp = c[0] * m[1] + c[1] * m[5] + c[2] * m[9] + m[13];
  const double wp = c[0] * m[3] + c[1] * m[7] + c[2] * m[11] + m[15];
  if (!(std::fabs(wp) > 0)) return false;
  *x = xp / wp;
  *y = yp / wp;
  return std::isfinite(*x) && std::isfinite(*y);
}

// Frames of every kind (axes of any length and direction, flat ones, ones that overflow when
// scaled) and matrices of any terms, points near and far, past the range of doubles and NaN:
// the frame's terms worked out once give every point the same answer and the same bits.
TEST(PreviewProjection, GivesWhatEachPointSolvedAloneGivesToTheBit) {
  std::mt19937_64 random(20270105);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  auto vector = [&](double scale) { return Vec3{scale * unit(random), scale * unit(random), scale * unit(random)}; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int projected = 0, refused = 0;
  for (int f = 0; f < 400; ++f) {
    CameraFrame frame{};
    frame.cameraPosition = vector(100.0);
    frame.rightAxis = vector(f % 7 == 0 ? 1e-3 : 2.0);
    frame.upAxis = vector(2.0);
    frame.forwardAxis = vector(f % 11 == 0 ? 1e3 : 2.0);
    if (f % 13 == 0) frame.upAxis = Vec3{2 * frame.rightAxis.x, 2 * frame.rightAxis.y, 2 * frame.rightAxis.z};  // flat
    if (f % 17 == 0) frame.forwardAxis = Vec3{0, 0, 0};
    if (f % 19 == 0) frame.rightAxis.x = 1e200;  // its length squared overflows
    frame.filmWidth = 36, frame.filmHeight = 24;
    ProjectionMatrix matrix;
    for (double& m : matrix.element) m = unit(random) * (f % 5 == 0 ? 1e-3 : 3.0);
    if (f % 3 == 0) matrix.element[3] = matrix.element[7] = matrix.element[11] = 0, matrix.element[15] = 1;
    const PreviewProjection preview(frame, matrix);
    for (int k = 0; k < 200; ++k) {
      Vec3 p = vector(k % 4 == 0 ? 1e6 : 50.0);
      if (k == 1) p.y = 1e308;
      if (k == 2) p.z = nan;
      if (k == 3) p = frame.cameraPosition;
      double ca[3], cb[3];
      const bool spaceAlone = cameraSpaceAlone(frame, p, ca);
      ASSERT_EQ(cameraFromWorld(frame, p, cb), spaceAlone) << "frame " << f << ", point " << k;
      if (spaceAlone) {
        ASSERT_TRUE(std::memcmp(ca, cb, sizeof ca) == 0) << "frame " << f << ", point " << k;
      }
      double ax = 0, ay = 0, bx = 0, by = 0;
      const bool alone = filmPositionAlone(frame, matrix, p, &ax, &ay);
      ASSERT_EQ(preview.filmPosition(p, &bx, &by), alone) << "frame " << f << ", point " << k;
      if (!alone) {
        ++refused;
        continue;
      }
      ++projected;
      ASSERT_TRUE(std::memcmp(&ax, &bx, sizeof ax) == 0 && std::memcmp(&ay, &by, sizeof ay) == 0)
          << "frame " << f << ", point " << k << ": " << ax << " " << ay << " against " << bx << " " << by;
    }
  }
  EXPECT_GT(projected, 50000);
  EXPECT_GT(refused, 1000);
}

}  // namespace
}  // namespace velqua::render

namespace velqua::render {
namespace {

// A front view of a wide box with a small one hidden behind it: by default the overlay draws
// the front box's outline and none of the hidden box's edges; with every edge drawn, the
// hidden ones show, lighter.
TEST(PreviewOverlay, HiddenEdgesAreLeftOutUnlessAllAreAsked) {
  const Scene scene = boxScene({Box{Vec3{-2, 0, -1}, Vec3{2, 2, 0}},
                                Box{Vec3{-0.5, 0.5, 2}, Vec3{0.5, 1.5, 3}}});
  const RayScene rays(scene);
  const Renderer renderer(scene, rays, flatShading(160, 1));

  ModuleCamera camera(defaultModulePath(""));
  const auto [pose, matrix] = posedShot("key FilmSize 0 3\ntarget 0 1 0\n", scene, camera, false);
  Image plain;
  renderer.render(camera, pose.frame, &plain);
  const int width = plain.width, height = plain.height;

  // How much the overlay darkened the pixels along an upright world segment: in percent of
  // the way to the line's colour (20) whatever lies below, summed across the line's width.
  auto darkening = [&](const Image& drawn, const Vec3& a, const Vec3& b) {
    int most = 0;
    for (int k = 1; k < 20; ++k) {
      const double s = k / 20.0;
      double fx, fy;
      EXPECT_TRUE(previewFilmPosition(pose.frame, matrix,
                                      Vec3{a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s},
                                      &fx, &fy));
      const int px = static_cast<int>(pixelFromFilmX(pose.frame, width, fx)), py = static_cast<int>(pixelFromFilmY(pose.frame, height, fy));
      for (int y = py - 1; y <= py + 1; ++y) {
        int across = 0;
        for (int x = px - 1; x <= px + 1; ++x) {
          const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
          if (plain.rgb[at] >= 30) across += 100 * (plain.rgb[at] - drawn.rgb[at]) / (plain.rgb[at] - 20);
        }
        most = std::max(most, across);
      }
    }
    return most;
  };
  const Vec3 hiddenA{-0.5, 0.5, 2}, hiddenB{-0.5, 1.5, 2};  // an upright edge of the hidden box
  const Vec3 frontA{-2, 0.2, -1}, frontB{-2, 1.8, -1};      // the front box's left side

  Image visible = plain;
  drawPreviewOverlay(scene, rays, camera, pose.frame, matrix, Overlay::kVisible, &visible);
  Image all = plain;
  drawPreviewOverlay(scene, rays, camera, pose.frame, matrix, Overlay::kAll, &all);
  EXPECT_GT(darkening(visible, frontA, frontB), 60);
  EXPECT_EQ(darkening(visible, hiddenA, hiddenB), 0);
  const int hidden = darkening(all, hiddenA, hiddenB);
  EXPECT_GT(hidden, 15);
  EXPECT_LT(hidden, darkening(all, frontA, frontB));
}

}  // namespace
}  // namespace velqua::render

namespace velqua::render {
namespace {

// A flat star of 40 points fanned from one corner, as a large concave face is cut when ears
// would take too long: the fan's triangles fold over one another, flat in one plane, and the
// edges where they fold are no lines of the face. Only its outline is drawn.
TEST(PreviewOverlay, AFlatFaceFoldedOverItselfDrawsOnlyItsOutline) {
  Scene scene;
  scene.materials.push_back(Material{0.8f, 0.8f, 0.8f, false});
  const int n = 40;
  for (int k = 0; k < n; ++k) {
    const double t = 2 * kPi * k / n, r = k % 2 ? 0.5 : 1.0;
    scene.vertices.push_back(Vec3{r * std::cos(t), r * std::sin(t), 0.0});
  }
  for (std::uint32_t k = 1; k + 1 < n; ++k) {
    scene.triangles.insert(scene.triangles.end(), {0u, k, k + 1});
    scene.material.push_back(0);
  }
  updateBounds(scene);
  findEdges(scene);
  const RayScene rays(scene);
  ModuleCamera camera(defaultModulePath(""));
  const auto [pose, matrix] = posedShot("key FilmSize 0 2.4\ntarget 0 0 0\n", scene, camera, false);
  const int width = 200, height = pictureHeight(RenderSettings{200}, pose.frame);

  // Pixel place of each outline corner, and distance from a point to the outline.
  std::vector<std::pair<double, double>> corners;
  for (const Vec3& v : scene.vertices) {
    double fx, fy;
    ASSERT_TRUE(previewFilmPosition(pose.frame, matrix, v, &fx, &fy));
    corners.emplace_back(pixelFromFilmX(pose.frame, width, fx), pixelFromFilmY(pose.frame, height, fy));
  }
  auto offOutline = [&](double x, double y) {
    double best = 1e300;
    for (int k = 0; k < n; ++k) {
      const auto& a = corners[k];
      const auto& b = corners[(k + 1) % n];
      const double dx = b.first - a.first, dy = b.second - a.second;
      const double t = std::clamp(((x - a.first) * dx + (y - a.second) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      best = std::min(best, std::hypot(x - a.first - t * dx, y - a.second - t * dy));
    }
    return best;
  };
  for (const Overlay mode : {Overlay::kVisible, Overlay::kAll}) {
    const std::vector<EdgeRun> runs = previewEdgeRuns(scene, featureEdges(scene), rays, camera, pose.frame, matrix, mode, width, height);
    double length = 0;
    for (const EdgeRun& r : runs) {
      EXPECT_LT(offOutline((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2), 0.05);
      EXPECT_TRUE(r.seen && r.outline);
      length += std::hypot(r.x1 - r.x0, r.y1 - r.y0);
    }
    double outline = 0;
    for (int k = 0; k < n; ++k) outline += std::hypot(corners[(k + 1) % n].first - corners[k].first, corners[(k + 1) % n].second - corners[k].second);
    EXPECT_NEAR(length, outline, 0.01 * outline);
  }
}

// A sheet of squares whose heights are noise: short silhouette loops and creases all over it,
// many of them lines of fewer than six edges, beside long ones along its rim.
Scene noisySheet(int n) {
  Scene scene;
  scene.materials.push_back(Material{0.8f, 0.8f, 0.8f, false});
  std::uint32_t h = 12345;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      h = h * 1664525u + 1013904223u;
      const double noise = (h >> 8) / 16777216.0 - 0.5;
      scene.vertices.push_back(Vec3{i - n / 2.0, 0.3 * std::sin(0.4 * i) + 0.8 * noise, j - n / 2.0});
    }
  }
  for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(n); ++j) {
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
      const std::uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
      scene.triangles.insert(scene.triangles.end(), {a, b, c, a, c, d});
      scene.material.insert(scene.material.end(), {0, 0});
    }
  }
  updateBounds(scene);
  findEdges(scene);
  return scene;
}

// A sheet large enough to be found in blocks on many threads, cut down a column into two patches
// whose border vertices repeat there (a seam): its feature edges are the whole sheet's, each
// side once between the same two triangles and with the same fold, on any number of threads.
TEST(PreviewOverlay, ASeamedSheetHasTheWholeSheetsFeatureEdges) {
  constexpr int n = 170, cut = n / 2;
  const Scene whole = noisySheet(n);
  Scene seamed = whole;
  // The cut column's vertices repeated, the quads right of it using the copies.
  std::vector<std::uint32_t> copy(seamed.vertices.size(), MeshEdge::kNone);
  for (int j = 0; j <= n; ++j) {
    const std::uint32_t v = static_cast<std::uint32_t>(j * (n + 1) + cut);
    copy[v] = static_cast<std::uint32_t>(seamed.vertices.size());
    seamed.vertices.push_back(seamed.vertices[v]);
  }
  for (std::size_t t = 0; t < seamed.triangles.size(); t += 3) {
    const std::uint32_t quad = static_cast<std::uint32_t>(t / 6), i = quad % n;
    for (std::size_t c = t; c < t + 3 && i >= static_cast<std::uint32_t>(cut); ++c) {
      if (copy[seamed.triangles[c]] != MeshEdge::kNone) seamed.triangles[c] = copy[seamed.triangles[c]];
    }
  }
  updateBounds(seamed);
  findEdges(seamed);
  // Each edge as its two places, its two triangles and its fold, in no order.
  using Key = std::tuple<double, double, double, double, double, double, std::uint32_t, std::uint32_t, float>;
  auto keys = [](const Scene& scene, const FeatureEdges& f) {
    std::vector<Key> out;
    for (std::size_t i = 0; i < f.edges.size(); ++i) {
      const MeshEdge& e = f.edges[i];
      Vec3 p = scene.vertices[e.a], q = scene.vertices[e.b];
      if (std::tie(q.x, q.y, q.z) < std::tie(p.x, p.y, p.z)) std::swap(p, q);
      out.emplace_back(p.x, p.y, p.z, q.x, q.y, q.z, std::min(e.left, e.right), std::max(e.left, e.right), f.cosine[i]);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const FeatureEdges alone = featureEdges(whole, 1);
  ASSERT_GT(alone.edges.size(), 50000u);
  EXPECT_EQ(std::count_if(alone.edges.begin(), alone.edges.end(), [](const MeshEdge& e) { return e.boundary(); }), 4 * n);
  const std::vector<Key> expected = keys(whole, alone);
  for (const int threads : {1, 2, 7}) {
    SCOPED_TRACE(threads);
    const FeatureEdges found = featureEdges(seamed, threads);
    EXPECT_TRUE(keys(seamed, found) == expected);
    // The same edges in the same order as on one thread.
    const FeatureEdges one = featureEdges(seamed, 1);
    ASSERT_EQ(found.edges.size(), one.edges.size());
    for (std::size_t i = 0; i < one.edges.size(); ++i) {
      ASSERT_TRUE(found.edges[i].a == one.edges[i].a && found.edges[i].b == one.edges[i].b &&
                  found.edges[i].left == one.edges[i].left && found.edges[i].right == one.edges[i].right)
          << i;
    }
  }
}

// The calling thread kept to its first core while it lives, and so the threads it starts.
class OneCore {
 public:
  OneCore() {
    sched_getaffinity(0, sizeof had_, &had_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &had_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneCore() { sched_setaffinity(0, sizeof had_, &had_); }

 private:
  cpu_set_t had_;
};

// The same runs in the same order, to the bit.
void expectTheSameRuns(const std::vector<EdgeRun>& runs, const std::vector<EdgeRun>& expected) {
  ASSERT_EQ(runs.size(), expected.size());
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const EdgeRun& a = expected[k];
    const EdgeRun& b = runs[k];
    EXPECT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.seen == b.seen &&
                a.outline == b.outline)
        << "run " << k;
  }
}

// On one core, every core, or a number of threads (the runs are sorted by direction in a part a
// thread and merged, where no two directions are equal): a noisy sheet, and rows of boxes whose
// runs share a few directions between them.
TEST(PreviewOverlay, TheSameRunsOnOneCoreAsOnEvery) {
  std::vector<Box> rows;
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 30; ++j) rows.push_back(Box{Vec3{i * 1.0, 0, j * 1.0}, Vec3{i + 0.6, 0.3 + 0.1 * ((i * 7 + j * 3) % 5), j + 0.6}});
  }
  const Scene scenes[] = {noisySheet(120), boxScene(rows)};
  ModuleCamera camera(defaultModulePath(""));
  for (const Scene& scene : scenes) {
    const RayScene rays(scene);
    const FeatureEdges edges = featureEdges(scene);
    for (const char* description : {"preset cabinet", "preset isometric\nkey HTilt 0 12"}) {
      SCOPED_TRACE(description);
      const auto [pose, matrix] = posedShot(description, scene, camera, true);
      for (const Overlay mode : {Overlay::kVisible, Overlay::kAll}) {
        std::vector<EdgeRun> alone;
        {
          const OneCore pinned;
          alone = previewEdgeRuns(scene, edges, rays, camera, pose.frame, matrix, mode, 480, 320);
        }
        EXPECT_GT(alone.size(), 1000u);
        for (const int threads : {0, 2, 3, 7}) {
          SCOPED_TRACE(threads);
          expectTheSameRuns(previewEdgeRuns(scene, edges, rays, camera, pose.frame, matrix, mode, 480, 320, threads), alone);
        }
      }
    }
  }
}

// The lines over a picture are drawn in bands of rows, a band a thread at a time: on any number
// of threads every pixel, those where lines cross a band's edge or one another among them, comes
// out the same.
TEST(PreviewOverlay, TheSamePictureOnAnyNumberOfThreads) {
  const Scene scene = noisySheet(120);
  const RayScene rays(scene);
  const FeatureEdges edges = featureEdges(scene);
  const Renderer renderer(scene, rays, flatShading(480, 1));
  ModuleCamera camera(defaultModulePath(""));
  const auto [pose, matrix] = posedShot("preset isometric\nkey HTilt 0 12", scene, camera, true);
  Image plain;
  renderer.render(camera, pose.frame, &plain);
  Image alone = plain;
  drawPreviewOverlay(scene, edges, rays, camera, pose.frame, matrix, Overlay::kAll, &alone, 1);
  EXPECT_NE(alone.rgb, plain.rgb);
  for (const int threads : {2, 3, 7}) {
    Image drawn = plain;
    drawPreviewOverlay(scene, edges, rays, camera, pose.frame, matrix, Overlay::kAll, &drawn, threads);
    EXPECT_TRUE(drawn.rgb == alone.rgb) << threads << " threads";
  }
}

// Boxes scattered and turned every way, so that many hide parts of others and no two edges of
// different boxes lie along one line of the picture; their edges' pieces traced in packets that
// mix pieces of many edges, cut across edges' ends and packets' ends: each box's edges drawn
// alone, their pieces in packets of their own, give the runs that they give among all the others.
TEST(PreviewOverlay, EachBoxAloneGivesTheRunsItGivesAmongTheOthers) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> place(-3.0, 3.0), size(0.3, 1.2), turn(-kPi, kPi);
  std::vector<Box> boxes;
  for (int k = 0; k < 40; ++k) {
    const Vec3 lo{place(random), 0.5 * place(random), place(random)};
    boxes.push_back(Box{lo, Vec3{lo.x + size(random), lo.y + size(random), lo.z + size(random)}});
  }
  Scene scene = boxScene(boxes);
  // Each box turned about its centre: about y, then x, then y again.
  const std::size_t corners = scene.vertices.size() / boxes.size();
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const Vec3 c{(boxes[k].lo.x + boxes[k].hi.x) / 2, (boxes[k].lo.y + boxes[k].hi.y) / 2, (boxes[k].lo.z + boxes[k].hi.z) / 2};
    const double a = turn(random), b = turn(random), g = turn(random);
    for (std::size_t v = k * corners; v < (k + 1) * corners; ++v) {
      Vec3 p{scene.vertices[v].x - c.x, scene.vertices[v].y - c.y, scene.vertices[v].z - c.z};
      p = Vec3{std::cos(a) * p.x + std::sin(a) * p.z, p.y, -std::sin(a) * p.x + std::cos(a) * p.z};
      p = Vec3{p.x, std::cos(b) * p.y - std::sin(b) * p.z, std::sin(b) * p.y + std::cos(b) * p.z};
      p = Vec3{std::cos(g) * p.x + std::sin(g) * p.z, p.y, -std::sin(g) * p.x + std::cos(g) * p.z};
      scene.vertices[v] = Vec3{c.x + p.x, c.y + p.y, c.z + p.z};
    }
  }
  updateBounds(scene);
  const RayScene rays(scene);
  const FeatureEdges features = featureEdges(scene);
  ModuleCamera camera(defaultModulePath(""));
  auto sorted = [](std::vector<EdgeRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const EdgeRun& a, const EdgeRun& b) {
      return std::tie(a.x0, a.y0, a.x1, a.y1, a.seen) < std::tie(b.x0, b.y0, b.x1, b.y1, b.seen);
    });
    return runs;
  };
  for (const char* description : {"preset cabinet", "heading 20\npitch 30\nbank 10\nkey HTilt 0 25\nkey VTilt 0 -15"}) {
    SCOPED_TRACE(description);
    const auto [pose, matrix] = posedShot(description, scene, camera, true);
    const std::vector<EdgeRun> together =
        sorted(previewEdgeRuns(scene, features, rays, camera, pose.frame, matrix, Overlay::kAll, 480, 320));
    std::vector<EdgeRun> alone;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      FeatureEdges one;
      for (std::size_t i = 0; i < features.edges.size(); ++i) {
        if (features.edges[i].a / corners != k) continue;
        one.edges.push_back(features.edges[i]);
        one.cosine.push_back(features.cosine[i]);
      }
      const std::vector<EdgeRun> runs = previewEdgeRuns(scene, one, rays, camera, pose.frame, matrix, Overlay::kAll, 480, 320);
      alone.insert(alone.end(), runs.begin(), runs.end());
    }
    alone = sorted(alone);
    const auto hidden = std::count_if(together.begin(), together.end(), [](const EdgeRun& r) { return !r.seen; });
    EXPECT_GT(hidden, 100);
    EXPECT_GT(together.size() - hidden, 100u);
    expectTheSameRuns(together, alone);
  }
}

}  // namespace
}  // namespace velqua::render
