// The presets and the oblique designer draw what they promise: where a unit step along each
// world axis lands on the film, measured through the module's preview (which the overlay test
// ties to its rays).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "camera_description.h"
#include "module_camera.h"
#include "posed_shot.h"
#include "render.h"
#include "render_testing.h"
#include "scene.h"
#include "shot.h"

namespace velqua::render {
namespace {

struct Step {
  double x, y;  // on the film, in world units of the screen
};

struct PresetCase {
  const char* preset;  // a preset name, or "oblique ANGLE RATIO"
  Step along[3];       // where unit steps along +x, +y and +z land
};

const double kHalfRoot2 = std::sqrt(0.5);
const double kIso = std::sqrt(2.0 / 3.0);  // foreshortening of every axis in an isometric view

const PresetCase kCases[] = {
    // Front elevation: x and y true, depth seen end on.
    {"orthographic", {{1, 0}, {0, 1}, {0, 0}}},
    // Depth drawn at 45 degrees, full length and half length.
    {"cavalier", {{1, 0}, {0, 1}, {kHalfRoot2, kHalfRoot2}}},
    {"cabinet", {{1, 0}, {0, 1}, {0.5 * kHalfRoot2, 0.5 * kHalfRoot2}}},
    // Plan true shape turned 45 degrees, verticals upright at full length.
    {"military", {{kHalfRoot2, kHalfRoot2}, {0, 1}, {-kHalfRoot2, kHalfRoot2}}},
    // Three axes equally foreshortened, 120 degrees apart.
    {"isometric",
     {{kIso * std::cos(M_PI / 6), kIso * std::sin(M_PI / 6)},
      {0, kIso},
      {-kIso * std::cos(M_PI / 6), kIso * std::sin(M_PI / 6)}}},
    // The oblique designer: depth at the angle given, the ratio of its length.
    {"oblique 45 0.5", {{1, 0}, {0, 1}, {0.5 * kHalfRoot2, 0.5 * kHalfRoot2}}},
    {"oblique 30 0.5", {{1, 0}, {0, 1}, {0.5 * std::cos(M_PI / 6), 0.5 * std::sin(M_PI / 6)}}},
    {"oblique 150 1", {{1, 0}, {0, 1}, {-std::cos(M_PI / 6), std::sin(M_PI / 6)}}},
};

TEST(Presets, UnitStepsLandWhereTheProjectionIsDefined) {
  const Scene scene = boxScene(Vec3{-1, 0, -1}, Vec3{1, 2, 1});
  for (const PresetCase& c : kCases) {
    SCOPED_TRACE(c.preset);
    ModuleCamera camera(defaultModulePath(""));
    Shot shot;
    double angle, ratio;
    if (std::sscanf(c.preset, "oblique %lf %lf", &angle, &ratio) == 2) {
      applyOblique(angle, ratio, shot.description);
    } else {
      applyPreset(c.preset, shot.description);
    }
    const auto [pose, matrix] = posedShot(shot, scene, camera, true);
    // World units of the screen per film unit.
    const double scale = camera.channelValue(index(Channel::kFilmSize), pose.time) / pose.frame.filmHeight;

    const Vec3 origin{0.25, 0.5, -0.125};
    double ox, oy;
    ASSERT_TRUE(previewFilmPosition(pose.frame, matrix, origin, &ox, &oy));
    for (int axis = 0; axis < 3; ++axis) {
      const Vec3 end{origin.x + (axis == 0), origin.y + (axis == 1), origin.z + (axis == 2)};
      double ex, ey;
      ASSERT_TRUE(previewFilmPosition(pose.frame, matrix, end, &ex, &ey));
      EXPECT_NEAR((ex - ox) * scale, c.along[axis].x, 1e-9) << "axis " << axis;
      EXPECT_NEAR((ey - oy) * scale, c.along[axis].y, 1e-9) << "axis " << axis;
    }
  }
}

// The projections named by how they draw the axes: each unit step along a world axis lands at
// the angle the drawing gives, at the lengths it gives up to one scale (the screen height fits
// the model). Steps along +z go away from a front view: the model's own z comes toward it.
struct DrawnCase {
  const char* preset;
  Step along[3];
  bool untilted;     // drawn by the camera's rotation alone, as an axonometric view
  bool anglesOnly;   // an axonometric view's lengths follow from its angles
};

Step polar(double degrees, double length) {
  return Step{length * std::cos(degrees * M_PI / 180), length * std::sin(degrees * M_PI / 180)};
}

const double kSin30 = 0.5, kCos30 = std::sqrt(0.75);
const DrawnCase kDrawn[] = {
    // ISO 5456-3 dimetric: x at 7 degrees, depth at 42 degrees at half length.
    {"dimetric", {polar(7, 1), {0, 1}, polar(138, 0.5)}, false, false},
    // The plan true shape turned 30 degrees, verticals at full length.
    {"planometric", {polar(30, 1), {0, 1}, polar(120, 1)}, false, false},
    // A camera turned 45 degrees and 30 above the horizon: horizontals rise 1 in 2.
    {"pixel-art", {{kHalfRoot2, kHalfRoot2 * kSin30}, {0, kCos30}, {-kHalfRoot2, kHalfRoot2 * kSin30}}, true, false},
    {"trimetric", {polar(15, 1), polar(90, 1), polar(130, 1)}, true, true},
    {"isometric", {polar(30, 1), polar(90, 1), polar(150, 1)}, true, false},
};

TEST(Presets, DrawnProjectionsDrawTheirAxes) {
  const Scene scene = boxScene(Vec3{-1, 0, -1}, Vec3{1, 2, 1});
  ModuleCamera camera(defaultModulePath(""));
  for (const DrawnCase& c : kDrawn) {
    SCOPED_TRACE(c.preset);
    Shot shot;
    applyPreset(c.preset, shot.description);
    const auto [pose, matrix] = posedShot(shot, scene, camera, true);
    const Vec3 origin{0.25, 0.5, -0.125};
    double ox, oy;
    ASSERT_TRUE(previewFilmPosition(pose.frame, matrix, origin, &ox, &oy));
    Step step[3];
    for (int axis = 0; axis < 3; ++axis) {
      const Vec3 end{origin.x + (axis == 0), origin.y + (axis == 1), origin.z + (axis == 2)};
      double ex, ey;
      ASSERT_TRUE(previewFilmPosition(pose.frame, matrix, end, &ex, &ey));
      step[axis] = Step{ex - ox, ey - oy};
    }
    // One scale for all three steps, from the x step.
    const double k = std::hypot(c.along[0].x, c.along[0].y) / std::hypot(step[0].x, step[0].y);
    for (int axis = 0; axis < 3; ++axis) {
      if (c.anglesOnly) {
        EXPECT_NEAR(std::remainder(std::atan2(step[axis].y, step[axis].x) -
                                       std::atan2(c.along[axis].y, c.along[axis].x), 2 * M_PI),
                    0.0, 1e-9) << "axis " << axis;
      } else {
        EXPECT_NEAR(step[axis].x * k, c.along[axis].x, 1e-9) << "axis " << axis;
        EXPECT_NEAR(step[axis].y * k, c.along[axis].y, 1e-9) << "axis " << axis;
      }
    }
    if (c.untilted) {
      EXPECT_EQ(camera.channelValue(index(Channel::kHTilt), pose.time), 0.0);
      EXPECT_EQ(camera.channelValue(index(Channel::kVTilt), pose.time), 0.0);
    }
  }
}

}  // namespace
}  // namespace velqua::render
