// Rays of the camera for known cameras, compared bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/camera_values.h"
#include "camera.h"
#include "velqua/test/bits.h"
#include "velqua/test/standard_frame.h"

namespace velqua {
namespace {

// Holds evaluateRay to fixed origins, directions and film normals, compared bit for bit through
// expectVec. One table of cameras and frames covers tilts, shifts, a zero film size and rotated,
// stretched or zero axes. The later tests cover what the table does not: one direction for the
// whole film, which outputs turn to NaN, and which bytes the call writes. withAxes starts from the
// standard frame, so its film stays 36 by 24.
constexpr double kNearHalfPi = 1.5707963267948966;  // the double nearest pi/2
constexpr double kTanHalf = 0.5463024898437905;      // tan(0.5)
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using test::camera;

// Comparing bits tells -0.0 from 0.0 but also one NaN from another, so the tests check NaN results
// with isnan and do not send them here.
void expectVec(const Vec3& actual, const Vec3& expected, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_SAME_BITS(actual.x, expected.x);
  EXPECT_SAME_BITS(actual.y, expected.y);
  EXPECT_SAME_BITS(actual.z, expected.z);
}

struct RayCase {
  const char* name;
  CameraInstance camera;
  CameraFrame frame;
  double x, y;
  Vec3 origin, direction, normal;
};

CameraFrame withAxes(Vec3 right, Vec3 up, Vec3 forward, Vec3 position = {0, 0, 0}) {
  CameraFrame f = standardFrame();
  f.cameraPosition = position;
  f.rightAxis = right;
  f.upAxis = up;
  f.forwardAxis = forward;
  return f;
}

TEST(EvaluateRay, KnownCameras) {
  const CameraFrame std_ = standardFrame();
  // An axis enters as itself times its length, so a right axis of length 2 counts as 4: the origin
  // is 4 x 12/24 = 2 and the direction 4 x tan(0.5) = 2.185. The film normal is the forward axis
  // unscaled, hence 3 beside a direction of 9. In the rotated case the film point gives 1 and the
  // shift 0.75 along -z, so z is 3 - 1.75 = 1.25. The double nearest pi/2 lies just below it, so
  // its tangent is finite.
  const RayCase cases[] = {
      {"default, film centre", camera(), std_, 0, 0, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}},
      {"default, film (12,-6)", camera(), std_, 12, -6, {0.5, -0.25, 0}, {0, 0, 1}, {0, 0, 1}},
      {"default, film corner", camera(), std_, 18, 12, {0.75, 0.5, 0}, {0, 0, 1}, {0, 0, 1}},
      {"shifted, film centre", camera(2, 0.25, -0.5), std_, 0, 0, {0.75, -1, 0}, {0, 0, 1},
       {0, 0, 1}},
      {"shifted, film (12,-6)", camera(2, 0.25, -0.5), std_, 12, -6, {1.75, -1.5, 0}, {0, 0, 1},
       {0, 0, 1}},
      {"heading 0.5", camera(1, 0, 0, 0.5), std_, 12, -6, {0.5, -0.25, 0}, {kTanHalf, 0, 1},
       {0, 0, 1}},
      {"pitch 0.5", camera(1, 0, 0, 0, 0.5), std_, 12, -6, {0.5, -0.25, 0}, {0, -kTanHalf, 1},
       {0, 0, 1}},
      {"both tilts -0.5", camera(1, 0, 0, -0.5, -0.5), std_, 0, 0, {0, 0, 0},
       {-kTanHalf, kTanHalf, 1}, {0, 0, 1}},
      {"rotated camera", camera(2, 0.25, -0.5, 0.5, 0.25),
       withAxes({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 2, 3}), 12, -6, {1, 0.5, 1.25},
       {1, -0.25534192122103627, -0.5463024898437905}, {1, 0, 0}},
      {"right axis of length 2 enters at 4", camera(1, 0, 0, 0.5),
       withAxes({2, 0, 0}, {0, 1, 0}, {0, 0, 1}), 12, 0, {2, 0, 0}, {2.185209959375162, 0, 1},
       {0, 0, 1}},
      {"forward axis of length 3 enters at 9", camera(), withAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 3}),
       0, 0, {0, 0, 0}, {0, 0, 9}, {0, 0, 3}},
      {"zero right axis drops x, shift and heading", camera(1, 0.25, 0, 0.5),
       withAxes({0, 0, 0}, {0, 1, 0}, {0, 0, 1}), 12, -6, {0, -0.25, 0}, {0, 0, 1}, {0, 0, 1}},
      {"zero forward axis", camera(), withAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 0}), 3, 4,
       {0.125, 1.0 / 6.0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"zero film size pins origins to the camera", camera(0, 0.25, -0.5),
       withAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}), 18, -12, {1, 2, 3}, {0, 0, 1},
       {0, 0, 1}},
      {"heading at the double nearest pi/2", camera(1, 0, 0, kNearHalfPi), std_, 0, 0, {0, 0, 0},
       {1.633123935319537e16, 0, 1}, {0, 0, 1}},
      {"pitch at the double nearest -pi/2", camera(1, 0, 0, 0, -kNearHalfPi), std_, 0, 0,
       {0, 0, 0}, {0, 1.633123935319537e16, 1}, {0, 0, 1}},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    RayResult ray;
    EXPECT_EQ(evaluateRay(&c.camera, c.x, c.y, &ray, &c.frame), 1);
    expectVec(ray.rayOrigin, c.origin, "origin");
    expectVec(ray.rayDirection, c.direction, "direction");
    expectVec(ray.filmNormal, c.normal, "film normal");
  }
}

TEST(EvaluateRay, DirectionIsTheSameForEveryFilmPosition) {
  const CameraFrame frame = withAxes({0.6, 0, -0.8}, {0, 1, 0}, {0.8, 0, 0.6}, {5, -1, 2});
  const CameraInstance c = camera(3, 0.1, -0.2, 0.3, -0.4);
  // The ray from the film centre is the yardstick. Film position enters the origin alone, so one
  // camera's rays are parallel and twelve other positions must give the same bits.
  RayResult first;
  evaluateRay(&c, 0, 0, &first, &frame);
  for (double x : {-18.0, -1.5, 7.0, 18.0}) {
    for (double y : {-12.0, 0.25, 12.0}) {
      RayResult ray;
      evaluateRay(&c, x, y, &ray, &frame);
      expectVec(ray.rayDirection, first.rayDirection, "direction");
    }
  }
}

TEST(EvaluateRay, ZeroFilmHeightGivesNaNOriginsOnly) {
  CameraFrame frame = standardFrame();
  frame.filmHeight = 0;
  const CameraInstance c = camera();
  // Dividing by the zero height gives NaN for x = 0 and infinity for x = 12; the infinity then
  // meets a zero axis component, and infinity x 0 is NaN too. The direction does not depend on the
  // film height, so it stays finite.
  for (double x : {0.0, 12.0}) {
    RayResult ray;
    EXPECT_EQ(evaluateRay(&c, x, -6, &ray, &frame), 1);
    EXPECT_TRUE(std::isnan(ray.rayOrigin.x));
    EXPECT_TRUE(std::isnan(ray.rayOrigin.y));
    EXPECT_TRUE(std::isnan(ray.rayOrigin.z));
    expectVec(ray.rayDirection, {0, 0, 1}, "direction");
    expectVec(ray.filmNormal, {0, 0, 1}, "film normal");
  }
}

TEST(EvaluateRay, NonFiniteTiltGivesNaNDirectionAndKeepsOrigins) {
  const CameraFrame frame = standardFrame();
  // The tangent of an infinity is NaN, so both values end the same way. The origin uses no tangent
  // and keeps its bits.
  for (double tilt : {std::numeric_limits<double>::infinity(), kNaN}) {
    const CameraInstance c = camera(1, 0, 0, tilt);
    RayResult ray;
    EXPECT_EQ(evaluateRay(&c, 12, -6, &ray, &frame), 1);
    expectVec(ray.rayOrigin, {0.5, -0.25, 0}, "origin");
    // Even the zero components of the right axis carry the NaN: 0 x NaN is NaN.
    EXPECT_TRUE(std::isnan(ray.rayDirection.x));
    EXPECT_TRUE(std::isnan(ray.rayDirection.y));
    EXPECT_TRUE(std::isnan(ray.rayDirection.z));
  }
}

TEST(EvaluateRay, WritesAllNineDoublesAndNothingElse) {
  const CameraFrame frame = standardFrame();
  const CameraInstance c = camera(2, 0.25, -0.5, 0.5, 0.25);
  const CameraInstance before = c;
  // Eight guard bytes lie on each side of the record; a write into them would replace their 0xA5.
  unsigned char buffer[sizeof(RayResult) + 16];
  std::memset(buffer, 0xA5, sizeof buffer);
  auto* ray = reinterpret_cast<RayResult*>(buffer + 8);
  evaluateRay(&c, 12, -6, ray, &frame);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(buffer[i], 0xA5);
    EXPECT_EQ(buffer[sizeof buffer - 1 - i], 0xA5);
  }
  const double* written = &ray->rayOrigin.x;
  // A double the call skipped would still hold eight bytes of 0xA5, a pattern that none of the
  // expected results has.
  for (int i = 0; i < 9; ++i) EXPECT_NE(test::bitsOf(written[i]), 0xA5A5A5A5A5A5A5A5u) << i;
  EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
}

}  // namespace
}  // namespace velqua
