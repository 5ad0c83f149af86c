// Rays traced in packets meet what each ray meets traced alone: the same triangle at the same
// distance with the same normal and the same place on it, the same shadows, and the same
// occlusion for short rays every which way; in tiles cut to 4 and 8 rays as in whole ones, with
// rays that cannot be traced among them, where rays pass exactly through the demo's edges (views
// along its axes) and where its axis marker's boxes overlap, face upon face.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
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

// Every test below runs at each width of instructions the processor has, the widest as the
// renderer takes them and each narrower way the packets fall back to on an older processor.
class RayPackets : public testing::TestWithParam<PacketInstructions> {
 protected:
  void SetUp() override {
    if (!limitPacketInstructions(GetParam())) GTEST_SKIP() << "the processor lacks these instructions";
  }
  void TearDown() override { limitPacketInstructions(PacketInstructions::kAvx512); }
};

std::string instructionsName(const testing::TestParamInfo<PacketInstructions>& info) {
  const char* const kNames[] = {"Avx512", "Avx2", "Plain"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Instructions, RayPackets,
                         testing::Values(PacketInstructions::kAvx512, PacketInstructions::kAvx2,
                                         PacketInstructions::kPlain),
                         instructionsName);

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

// The same triangle at the same distance, with the same normal and the same place on it.
void expectSameHit(const Hit& packet, const Hit& alone) {
  EXPECT_EQ(packet.triangle, alone.triangle);
  EXPECT_EQ(packet.t, alone.t);
  EXPECT_EQ(packet.nx, alone.nx);
  EXPECT_EQ(packet.ny, alone.ny);
  EXPECT_EQ(packet.nz, alone.nz);
  EXPECT_EQ(packet.u, alone.u);
  EXPECT_EQ(packet.v, alone.v);
}

// Traces count rays as one packet and each alone: every lane taken as kernelRay takes it (its
// origin, direction and entry to the bit) and meeting what the ray meets alone. The rays taken
// and met, in that order.
std::pair<int, int> expectPacketAsAlone(const RayScene& rays, const RayResult* ray, int count) {
  float origin[kPacketRays][3], direction[kPacketRays][3];
  double entry[kPacketRays];
  bool took[kPacketRays];
  kernelRays(rays, ray, count, origin, direction, entry, took);
  Hit hits[kPacketRays];
  bool found[kPacketRays];
  intersectPacket(rays, ray, count, hits, found);
  int taken = 0, met = 0;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    float o[3], d[3];
    double e;
    EXPECT_EQ(took[i], rays.kernelRay(ray[i], o, d, &e));
    if (took[i]) {
      EXPECT_EQ(entry[i], e);
      EXPECT_EQ(std::signbit(entry[i]), std::signbit(e));
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(origin[i][k], o[k]);
        EXPECT_EQ(direction[i][k], d[k]);
      }
      ++taken;
    }
    Hit alone;
    EXPECT_EQ(found[i], rays.intersect(ray[i], &alone));
    if (!found[i]) continue;
    ++met;
    expectSameHit(hits[i], alone);
  }
  return {taken, met};
}

TEST_P(RayPackets, MeetWhatSingleRaysMeet) {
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
        expectSameHit(hits[i], alone);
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

// Rays whose steps into the scene's bounds take every turn: along an axis inside and outside a
// slab, on a face of the bounds with a zero of either sign, starting inside the bounds, running
// away from them, with a direction so small that the slabs lie beyond the doubles' range,
// origins far beyond what the kernels follow, and coordinates that are not finite. Each is taken
// as kernelRay takes it, to the bit, and meets what it meets traced alone.
TEST_P(RayPackets, OddRaysAreTakenAndMeetAsAlone) {
  const Scene scene = demoScene();
  const RayScene rays(scene);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  Vec3 lo, hi;
  rays.kernelBounds(&lo, &hi);
  const Vec3 mid = scene.centre();
  auto ray = [](Vec3 o, Vec3 d) { return RayResult{o, d, Vec3{0, 0, -1}}; };
  const RayResult kRays[] = {
      ray({mid.x + 0.3, mid.y + 0.2, 40}, {0, 0, -1}),           // straight down the z axis
      ray({mid.x - 0.7, 30, mid.z + 0.1}, {0, -1, 0}),           // straight down, y
      ray({mid.x + 0.3, mid.y + 0.2, 40}, {-0.0, 0.0, -2}),      // zeros of both signs
      ray({mid.x, hi.y + 1, 40}, {0, 0, -1}),                    // along z above the bounds
      ray({lo.x, mid.y, 40}, {0, 0, -1}),                        // on a face of the bounds
      ray({lo.x, mid.y, 40}, {-0.0, 0, -1}),
      ray({mid.x, hi.y, 40}, {0.1, -0.0, -1}),
      ray(mid, {0.3, -0.9, 0.1}),                                // from inside
      ray({mid.x, mid.y, 40}, {0, 0, 1}),                        // away from the bounds
      ray({mid.x + 40, mid.y + 40, 40}, {-1, -1, -1}),           // toward a corner
      ray({mid.x + 0.1, mid.y, 40}, {1e-310, 2e-310, -1e-300}),  // slabs beyond the range
      ray({mid.x, mid.y, 1e17}, {0, 0, -1}),                     // far back
      ray({mid.x, mid.y, 1e300}, {0, 0, -1}),                    // beyond the kernels' reach
      ray({mid.x, mid.y, 40}, {0, 0, -1e30}),                    // a direction beyond it
      ray({mid.x, mid.y, 40}, {0, nan, -1}),                     // not finite
      ray({inf, mid.y, 40}, {0, 0, -1}),
      ray({mid.x, mid.y, 40}, {0, 0, 0}),                        // no direction
      ray({mid.x + 0.2, mid.y - 0.1, 40}, {0.01, 0.02, -1}),
  };
  const int count = static_cast<int>(std::size(kRays));
  int taken = 0, met = 0;
  for (int first = 0; first < count; first += kPacketRays) {
    const int whole = std::min(kPacketRays, count - first);
    for (const int n : {whole, 9, 5, 3, 1}) {
      if (n > whole) continue;
      SCOPED_TRACE(n);
      const auto [took, hit] = expectPacketAsAlone(rays, kRays + first, n);
      if (n == whole) taken += took, met += hit;
    }
  }
  EXPECT_GE(taken, 10) << taken;
  EXPECT_GE(met, 5) << met;
}

}  // namespace
}  // namespace velqua::render

namespace velqua::render {
namespace {

// A packet's rays of one direction, as a parallel camera gives them, from origins that take
// each turn of the way into the scene's bounds: within them, on a face and an edge, entering two
// slabs at once (toward a corner), through a corner only, just missing one, far back, beyond the
// kernels' reach and not finite. Each is taken as kernelRay takes it, to the bit, and meets what
// it meets alone; directions with every sign, one leaning only a little, and one whose
// reciprocal is beyond the doubles' range.
TEST_P(RayPackets, RaysOfOneDirectionAreTakenAsAlone) {
  const Scene scene = demoScene();
  const RayScene rays(scene);
  Vec3 lo, hi;
  rays.kernelBounds(&lo, &hi);
  const Vec3 mid = scene.centre();
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const Vec3 kDirections[] = {{0.3, -0.9, 0.1}, {-0.41, -0.8, -0.37}, {0.5, 0.6, -0.7}, {1e-9, -1, 2e-9}, {1e-310, -1, 0.2}};
  int taken = 0, met = 0;
  for (const Vec3& d : kDirections) {
    SCOPED_TRACE(d.x);
    // Back from a point along the direction, so that the ray runs through that point.
    auto through = [&d](Vec3 p, double back) { return Vec3{p.x - back * d.x, p.y - back * d.y, p.z - back * d.z}; };
    const double s = 40 / std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    const Vec3 kOrigins[] = {
        mid,                                          // within
        through(mid, 3),
        through(Vec3{lo.x, mid.y, mid.z}, 0),         // on a face
        through(Vec3{lo.x, hi.y, mid.z}, 0),          // on an edge
        through(Vec3{d.x > 0 ? lo.x : hi.x, d.y > 0 ? lo.y : hi.y, mid.z}, s),  // two slabs at once
        through(Vec3{d.x > 0 ? lo.x : hi.x, d.y > 0 ? lo.y : hi.y, d.z > 0 ? lo.z : hi.z}, s),  // three
        through(Vec3{d.x > 0 ? hi.x : lo.x, d.y > 0 ? lo.y : hi.y, mid.z}, s),  // a corner only
        through(Vec3{(d.x > 0 ? hi.x : lo.x) + 1e-9, d.y > 0 ? lo.y : hi.y, mid.z}, s),  // just missing
        through(Vec3{mid.x + 0.31, mid.y - 0.2, mid.z + 0.17}, s),
        through(Vec3{mid.x - 0.5, mid.y, mid.z + 0.9}, s),
        through(mid, 1e17),                           // far back
        through(mid, 1e300),                          // beyond the kernels' reach
        Vec3{mid.x, nan, mid.z},                      // not finite
        Vec3{inf, mid.y, mid.z},
        Vec3{mid.x, mid.y, -inf},
        through(Vec3{mid.x + 0.1, mid.y, mid.z - 0.3}, s),
    };
    static_assert(std::size(kOrigins) == kPacketRays);
    std::vector<RayResult> packet;
    for (const Vec3& o : kOrigins) packet.push_back(RayResult{o, d, Vec3{0, 0, -1}});
    // The whole packet, one of ordinary rays only (the packet above has rays that stop a
    // quick way), and cut ones.
    for (int first : {0, 8}) {
      for (const int n : {kPacketRays - first, 5, 1}) {
        SCOPED_TRACE(first * 100 + n);
        const auto [took, hit] = expectPacketAsAlone(rays, &packet[first], n);
        if (first == 0 && n == kPacketRays) taken += took, met += hit;
      }
    }
  }
  EXPECT_GE(taken, 40) << taken;
  EXPECT_GE(met, 25) << met;
  // Rays a few units in the last place either side of one through an edge of the bounds only,
  // where the side entered last and the side left first are a rounding apart, in directions
  // every way round.
  for (int n = 0; n < 200; ++n) {
    const double a = 0.731 * n, b = 0.4 + 0.0113 * n;
    const Vec3 d{std::cos(a) * std::sin(b), -std::cos(b), std::sin(a) * std::sin(b)};
    const double s = 40 / std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    const Vec3 edge{d.x > 0 ? hi.x : lo.x, d.y > 0 ? lo.y : hi.y, mid.z};
    std::vector<RayResult> grazing;
    for (int i = -kPacketRays / 2; i < kPacketRays / 2; ++i) {
      Vec3 o{edge.x - s * d.x, edge.y - s * d.y, edge.z - s * d.z};
      for (int k = 0; k < std::abs(i); ++k) o.x = std::nextafter(o.x, i < 0 ? -inf : inf);
      grazing.push_back(RayResult{o, d, Vec3{0, 0, -1}});
    }
    SCOPED_TRACE(n);
    expectPacketAsAlone(rays, grazing.data(), kPacketRays);
  }
}

// Camera rays through a lattice of 1 / kLatticeSide over the unit square at height 0, set off
// from its points by (dx, dy) of a step, along each direction in 4 x 4 tiles: each tile traced
// as one packet and each ray alone. The rays met.
constexpr int kLatticeSide = 64;
int expectLatticeAsAlone(const RayScene& rays, const std::vector<Vec3>& directions, double dx, double dy) {
  int met = 0;
  for (const Vec3& d : directions) {
    SCOPED_TRACE(d.x);
    for (int ty = 0; ty < kLatticeSide; ty += 4) {
      for (int tx = 0; tx < kLatticeSide; tx += 4) {
        std::vector<RayResult> tile;
        for (int y = ty; y < ty + 4; ++y) {
          for (int x = tx; x < tx + 4; ++x) {
            const Vec3 p{(x + dx) / kLatticeSide, (y + dy) / kLatticeSide, 0.0};
            tile.push_back(RayResult{Vec3{p.x - 3 * d.x, p.y - 3 * d.y, p.z - 3 * d.z}, d, Vec3{0, 0, -1}});
          }
        }
        SCOPED_TRACE(ty * kLatticeSide + tx);
        met += expectPacketAsAlone(rays, tile.data(), kPacketRays).second;
      }
    }
  }
  return met;
}

// True ties: a square of triangles twice over, vertex for vertex, and a third time cut into other
// triangles, all in one plane, face upon face; camera rays through its triangles, exactly
// through their shared edges and vertices, straight down and leaning. A ray meets two or three
// triangles at one distance, and the packet reports the one that the ray alone reports.
TEST_P(RayPackets, RaysThroughTiedTrianglesMeetWhatSingleRaysMeet) {
  Scene scene;
  scene.materials.push_back(Material{0.8f, 0.8f, 0.8f, false});
  // An n x n grid of squares over the unit square, each cut along one diagonal or the other.
  auto grid = [&scene](int n, bool other) {
    const auto base = static_cast<std::uint32_t>(scene.vertices.size());
    for (int j = 0; j <= n; ++j) {
      for (int i = 0; i <= n; ++i) scene.vertices.push_back(Vec3{static_cast<double>(i) / n, static_cast<double>(j) / n, 0.0});
    }
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const std::uint32_t a = base + j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
        if (other) scene.triangles.insert(scene.triangles.end(), {a, b, d, b, c, d});
        else scene.triangles.insert(scene.triangles.end(), {a, b, c, a, c, d});
        scene.material.insert(scene.material.end(), {0, 0});
      }
    }
  };
  grid(16, false);
  grid(16, false);
  grid(12, true);
  updateBounds(scene);
  const RayScene rays(scene);
  const std::vector<Vec3> kDirections = {{0, 0, -1}, {0.13, -0.07, -1}, {-0.2, 0.31, -0.9}};
  // Rays on the lattice, so that every fourth row and column runs exactly through the first
  // grids' edges and vertices (the leaning ones as near as rounding lets them).
  const int met = expectLatticeAsAlone(rays, kDirections, 0.0, 0.0);
  EXPECT_GT(met, 3 * kLatticeSide * kLatticeSide * 3 / 4);
}

}  // namespace
}  // namespace velqua::render

namespace velqua::render {
namespace {

// Near ties: two leaning sheets of triangles over the unit square, cut into grids that do not
// line up, one a hair below the other, their distances along the rays one to a few units in the
// last place of single precision apart (the rays meet them at a distance of about 1, from above a
// marker triangle at height 1 that sets the scene's bounds), and a fan whose gap grows from
// nothing to four units across the square; each with the far sheet first in the list of
// triangles and last, so that the kernels meet the farther one first for many rays. Straight
// down and leaning, the packet meets what each ray meets alone, to the bit.
TEST_P(RayPackets, RaysThroughNearlyTiedSheetsMeetWhatSingleRaysMeet) {
  constexpr double kUlp = 0x1p-23;  // a unit in the last place of single precision at 1
  struct Case {
    double gap, fan;  // the far sheet's depth below the near one at x = 0 and its growth to x = 1, in units
    bool farFirst;
  };
  const Case kCases[] = {{1, 0, false}, {1, 0, true}, {2, 0, false}, {2, 0, true}, {3, 0, true},
                         {5, 0, false}, {0, 4, false}, {0, 4, true}, {1, 2, true}};
  const std::vector<Vec3> kDirections = {{0, 0, -1}, {0.1311, -0.0703, -1}, {-0.2037, 0.3119, -0.9}, {0.7, 0.5, -0.3}};
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.gap * 100 + test.fan * 10 + test.farFirst);
    Scene scene;
    scene.materials.push_back(Material{0.8f, 0.8f, 0.8f, false});
    // An n x n grid of squares over the unit square on one leaning plane, lowered by gap units and
    // by fan more toward x = 1, each square cut along one diagonal.
    auto sheet = [&scene](int n, double gap, double fan) {
      const auto base = static_cast<std::uint32_t>(scene.vertices.size());
      for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
          const double x = static_cast<double>(i) / n;
          const double y = static_cast<double>(j) / n;
          scene.vertices.push_back(Vec3{x, y, 0.3137 * x - 0.2113 * y + 0.01731 - (gap + fan * x) * kUlp});
        }
      }
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
          const std::uint32_t a = base + j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
          scene.triangles.insert(scene.triangles.end(), {a, b, c, a, c, d});
          scene.material.insert(scene.material.end(), {0, 0});
        }
      }
    };
    if (test.farFirst) sheet(3, test.gap, test.fan);
    sheet(2, 0, 0);
    if (!test.farFirst) sheet(3, test.gap, test.fan);
    const auto marker = static_cast<std::uint32_t>(scene.vertices.size());
    scene.vertices.insert(scene.vertices.end(), {Vec3{5, 5, 1}, Vec3{5.1, 5, 1}, Vec3{5, 5.1, 1}});
    scene.triangles.insert(scene.triangles.end(), {marker, marker + 1, marker + 2});
    scene.material.push_back(0);
    updateBounds(scene);
    const RayScene rays(scene);
    // Rays set off the lattice, away from the sheets' edges: only the ties send them alone.
    EXPECT_GT(expectLatticeAsAlone(rays, kDirections, 0.37, 0.61), 4 * kLatticeSide * kLatticeSide * 3 / 4);
  }
}

}  // namespace
}  // namespace velqua::render
