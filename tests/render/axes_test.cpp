// A drawing of the model's axes gives the camera that draws them so: the model's unit axes,
// projected through the module's own preview matrix, land at the angles and length ratios
// asked for; drawings that are no projection are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "axes.h"
#include "module_camera.h"
#include "posed_shot.h"
#include "render.h"
#include "render_error.h"
#include "render_testing.h"
#include "scene.h"
#include "shot.h"

namespace velqua::render {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The drawing the module's preview makes of the model's unit axes (lengths relative to the
// longest), for the camera of a description.
AxesDrawing drawnAxes(const CameraDescription& description, ModuleCamera& camera) {
  static const Scene scene = boxScene(Vec3{-1, 0, -1}, Vec3{1, 2, 1});
  Shot shot;
  shot.description = description;
  const auto [pose, matrix] = posedShot(shot, scene, camera, true);
  const Vec3 origin{0.25, 0.5, -0.125};
  double ox, oy;
  EXPECT_TRUE(previewFilmPosition(pose.frame, matrix, origin, &ox, &oy));
  AxesDrawing drawn{};
  double longest = 0;
  for (int i = 0; i < 3; ++i) {
    const Vec3 axis = toHostAxes(ModelAxes{}, i == 0, i == 1, i == 2);
    double ex, ey;
    EXPECT_TRUE(previewFilmPosition(
        pose.frame, matrix, Vec3{origin.x + axis.x, origin.y + axis.y, origin.z + axis.z}, &ex, &ey));
    drawn.angle[i] = std::atan2(ey - oy, ex - ox) * 180.0 / kPi;
    drawn.length[i] = std::hypot(ex - ox, ey - oy);
    longest = std::fmax(longest, drawn.length[i]);
  }
  for (double& l : drawn.length) l /= longest;
  return drawn;
}

// Degrees from a to b, -180 to 180.
double turn(double a, double b) { return std::remainder(b - a, 360.0); }

void expectDrawnAs(const AxesDrawing& asked, const AxesDrawing& drawn) {
  double longest = 0;
  for (double l : asked.length) longest = std::fmax(longest, l);
  for (int i = 0; i < 3; ++i) {
    const double length = asked.length[i] / longest;
    EXPECT_NEAR(drawn.length[i], length, 1e-9) << "axis " << i;
    // An axis of no length has no angle.
    if (length > 0) {
      EXPECT_NEAR(turn(asked.angle[i], drawn.angle[i]), 0.0, 1e-9) << "axis " << i;
    }
  }
}

struct AxesCase {
  const char* name;
  AxesDrawing drawing;
};

const AxesCase kCases[] = {
    {"isometric", {{30, 90, 330}, {1, 1, 1}}},
    {"isometric from below and behind", {{210, 270, 150}, {1, 1, 1}}},
    {"trimetric, no vertical axis upright", {{-20, 100, 235}, {1, 0.8, 0.55}}},
    {"free oblique", {{0, 90, 200}, {1, 1, 0.7}}},
    {"oblique, depth up and left at twice the length", {{0, 90, 300}, {0.5, 0.5, 1}}},
    {"turned plan with short verticals", {{20, 95, 290}, {1, 0.4, 1}}},
    {"front view: depth of no length", {{0, 90, 17}, {2, 2, 0}}},
    {"mirror image", {{180, 90, 330}, {1, 1, 1}}},
};

TEST(Axes, ModelAxesLandAtTheAnglesAndLengthsAsked) {
  ModuleCamera camera(defaultModulePath(""));
  for (const AxesCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CameraDescription d;
    applyAxes(c.drawing, d);
    expectDrawnAs(c.drawing, drawnAxes(d, camera));
  }
}

// Random drawings, half of them with their axes within 1e-1 to 1e-8 of one line: each is drawn
// as asked, or refused as too near one line, and those well off a line are all drawn.
TEST(Axes, AnyDrawingOffALineIsDrawnAndNoneOtherwise) {
  ModuleCamera camera(defaultModulePath(""));
  std::mt19937_64 random(20261219);
  std::uniform_real_distribution<double> angle(-360.0, 360.0), length(0.05, 1.0), unit(0.0, 1.0);
  int drawn = 0, refused = 0, wellOff = 0;
  for (int k = 0; k < 600; ++k) {
    AxesDrawing drawing{{angle(random), angle(random), angle(random)},
                        {length(random), length(random), length(random)}};
    if (k % 2) {
      // Near a line: the second and third axes along the first or against it, a little off.
      const double off = std::pow(10.0, -1.0 - 7.0 * unit(random));
      drawing.angle[1] = drawing.angle[0] + (k % 4 == 1 ? 0.0 : 180.0) + off * angle(random);
      drawing.angle[2] = drawing.angle[0] + 180.0 + off * angle(random);
    }
    double a[3], b[3], spread = 0;
    for (int i = 0; i < 3; ++i) {
      a[i] = drawing.length[i] * std::cos(drawing.angle[i] * kPi / 180);
      b[i] = drawing.length[i] * std::sin(drawing.angle[i] * kPi / 180);
    }
    for (int i = 0; i < 3; ++i) spread = std::fmax(spread, std::fabs(a[i] * b[(i + 1) % 3] - b[i] * a[(i + 1) % 3]));
    SCOPED_TRACE("drawing " + std::to_string(k) + ", spread " + std::to_string(spread));
    CameraDescription d;
    try {
      applyAxes(drawing, d);
    } catch (const Refusal& e) {
      EXPECT_LT(spread, 0.01) << e.what();
      ++refused;
      continue;
    }
    expectDrawnAs(drawing, drawnAxes(d, camera));
    ++drawn;
    wellOff += spread >= 0.05;
  }
  EXPECT_GT(wellOff, 200);
  EXPECT_GT(refused, 50);
  EXPECT_GT(drawn - wellOff, 50);
}

// The rays agree: three thin bars along the model's axes, ray-cast, run at the angles asked
// (each the principal direction of the pixels whose centre rays hit it).
TEST(Axes, RenderedBarsRunAtTheAnglesAsked) {
  const double t = 0.004, a = 0.15;  // half thickness; the bars start clear of the origin
  const Scene scene = boxScene(std::vector<Box>{{Vec3{a, -t, -t}, Vec3{1, t, t}},
                                                {Vec3{-t, a, -t}, Vec3{t, 1, t}},
                                                {Vec3{-t, -t, -1}, Vec3{t, t, -a}}});
  const RayScene rays(scene);
  RenderSettings settings;
  settings.width = 600;
  ModuleCamera camera(defaultModulePath(""));
  for (const AxesCase& c : {kCases[0], kCases[2], kCases[3], kCases[5]}) {
    SCOPED_TRACE(c.name);
    Shot shot;
    applyAxes(c.drawing, shot.description);
    const FramePose pose = poseFirstFrame(shot, scene, camera, true);
    const int height = pictureHeight(settings, pose.frame);
    const std::vector<PixelHit> hits = centreHits(rays, camera, pose.frame, settings.width, height);
    for (int bar = 0; bar < 3; ++bar) {
      double n = 0, mx = 0, my = 0, sxx = 0, syy = 0, sxy = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < settings.width; ++x) {
          const PixelHit& h = hits[static_cast<std::size_t>(y) * settings.width + x];
          if (!h.hit || static_cast<int>(h.triangle / 12) != bar) continue;
          // Picture coordinates with y up.
          const double px = x + 0.5, py = -(y + 0.5);
          n += 1, mx += px, my += py, sxx += px * px, syy += py * py, sxy += px * py;
        }
      }
      ASSERT_GT(n, 50) << "bar " << bar;
      mx /= n, my /= n;
      const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
      const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / kPi;
      // A line's direction is known up to a half turn.
      EXPECT_NEAR(std::remainder(angle - c.drawing.angle[bar], 180.0), 0.0, 0.1) << "bar " << bar;
    }
  }
}

// Of the two cameras that draw a drawing alike, the one whose film lies on a face of the model.
TEST(Axes, TheFilmLiesOnTheFaceTheDrawingShowsTrue) {
  struct Pose {
    const char* name;
    AxesDrawing drawing;
    double heading, pitch, bank, hTilt, vTilt;  // degrees
  };
  const double full = std::atan(std::sqrt(0.5)) * 180.0 / kPi;
  const Pose kPoses[] = {
      {"cavalier: the front", {{0, 90, 225}, {1, 1, 1}}, 0, 0, 0, -full, full},
      {"depth toward the viewer drawn up: the front, rays rising", {{0, 90, 45}, {1, 1, 1}}, 0, 0, 0, full, -full},
      {"military: the plan", {{45, 90, 315}, {1, 1, 1}}, 45, 90, 0, 0, -45},
      {"isometric", {{30, 90, 330}, {1, 1, 1}}, 45, full, 0, 0, 0},
  };
  for (const Pose& p : kPoses) {
    SCOPED_TRACE(p.name);
    const AxesCamera c = solveAxes(p.drawing);
    EXPECT_NEAR(c.heading * 180 / kPi, p.heading, 1e-9);
    EXPECT_NEAR(c.pitch * 180 / kPi, p.pitch, 1e-9);
    EXPECT_NEAR(c.bank * 180 / kPi, p.bank, 1e-9);
    EXPECT_NEAR(c.hTilt * 180 / kPi, p.hTilt, 1e-9);
    EXPECT_NEAR(c.vTilt * 180 / kPi, p.vTilt, 1e-9);
  }
}

TEST(Axes, DrawingsThatAreNoProjectionAreRefused) {
  const double nan = std::nan("");
  const struct {
    const char* name;
    AxesDrawing drawing;
    const char* message;
  } kRefused[] = {
      {"one line", {{0, 180, 0}, {1, 1, 0.5}}, "on one line"},
      {"one line, turned", {{35, 215, 395}, {1, 0.3, 2}}, "on one line"},
      {"two of no length", {{0, 90, 45}, {0, 1, 0}}, "on one line"},
      {"all of no length", {{0, 90, 45}, {0, 0, 0}}, "needs a length above 0"},
      {"a negative length", {{0, 90, 45}, {1, -1, 1}}, "cannot be negative"},
      {"an angle not a number", {{0, nan, 45}, {1, 1, 1}}, "finite"},
      {"an infinite length", {{0, 90, 45}, {1, 1, HUGE_VAL}}, "finite"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    try {
      solveAxes(c.drawing);
      ADD_FAILURE() << "not refused";
    } catch (const Refusal& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace velqua::render
