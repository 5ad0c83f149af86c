// The preview matrix for known cameras, and its agreement with the rays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/camera_values.h"
#include "camera.h"
#include "velqua/test/bits.h"
#include "velqua/test/standard_frame.h"

namespace velqua {
namespace {

// Holds the sixteen numbers of the preview matrix to fixed values at ordinary, degenerate and
// non-finite inputs, then holds the matrix to the camera's rays. preview() builds a matrix from a
// camera and a frame, and expectMatrix() compares it bit for bit, so a zero of the wrong sign
// fails. The last two tests shoot a ray with evaluateRay, send points of it through project() and
// expect the film position it was shot from.
constexpr double K = kPreviewDepth;
const double kInf = std::numeric_limits<double>::infinity();

// The standard frame's axes with another film.
CameraFrame film(double width, double height) {
  return makeFrame({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, width, height);
}

using test::camera;

ProjectionMatrix preview(const CameraInstance& c, const CameraFrame& f) {
  ProjectionMatrix m;
  EXPECT_EQ(buildPreviewProjection(&c, &m, &f), 1);
  return m;
}

void expectMatrix(const ProjectionMatrix& m, const double (&expected)[16]) {
  for (int k = 0; k < 16; ++k) {
    SCOPED_TRACE(::testing::Message() << "element " << k);
    EXPECT_SAME_BITS(m.element[k], expected[k]);
  }
}

TEST(PreviewProjection, DepthConstantIsNearest64500Over64499) {
  EXPECT_EQ(test::bitsOf(K), 0x3FF0001041DAC329u);
  EXPECT_SAME_BITS(K, 64500.0 / 64499.0);
  EXPECT_EQ(test::bitsOf(-K), 0xBFF0001041DAC329u);
}

TEST(PreviewProjection, KnownCameras) {
  // Here q, film size over film height, is 1/24, so the scale 1/q is 24. The zeros written -0.0
  // come from negating a product or quotient that is +0.
  expectMatrix(preview(camera(1, 0, 0, 0, 0), standardFrame()),
               {24, 0, 0, 0, 0, 24, 0, 0, 0, -0.0, K, 0, -0.0, -0.0, -K, 1});
  // With q = 2/24 the scale is 12. The tilt terms are tan(0.5) x 12 = 6.5556 and -tan(0.25) x 12 =
  // -3.0641; the shift terms are -(0.25 x 36) = -9 and -(24 x -0.5) = 12.
  expectMatrix(preview(camera(2, 0.25, -0.5, 0.5, 0.25), standardFrame()),
               {12, 0, 0, 0, 0, 12, 0, 0, 6.555629878125486, -3.0641030546524353, K, 0, -9, 12,
                -K, 1});
}

TEST(PreviewProjection, DegenerateFilm) {
  // Zero film height: q is infinite, so the scale and the tilt terms are signed zeros.
  expectMatrix(preview(camera(1, 0, 0, 0, 0), film(36, 0)),
               {0, 0, 0, 0, 0, 0, 0, 0, 0, -0.0, K, 0, -0.0, -0.0, -K, 1});
  // Zero film size: q is zero, so the scale is infinite and the tilt terms 0/0.
  const ProjectionMatrix m = preview(camera(0, 0, 0, 0, 0), standardFrame());
  EXPECT_SAME_BITS(m.element[0], kInf);
  EXPECT_SAME_BITS(m.element[5], kInf);
  // A NaN has many bit patterns, so these two are tested by kind and not by bits.
  EXPECT_TRUE(std::isnan(m.element[8]));
  EXPECT_TRUE(std::isnan(m.element[9]));
  for (int k : {1, 2, 3, 4, 6, 7, 11}) EXPECT_SAME_BITS(m.element[k], 0.0) << k;
  EXPECT_SAME_BITS(m.element[12], -0.0);
  EXPECT_SAME_BITS(m.element[13], -0.0);
}

TEST(PreviewProjection, FixedElementsWhateverTheInputs) {
  const double odd[] = {0.0, -0.0, 1e-310, -3.5, 1e300, kInf, -kInf,
                        std::numeric_limits<double>::quiet_NaN()};
  for (double a : odd) {
    for (double b : odd) {
      // Film size and film height are both a, so q becomes 0/0 or infinity over infinity in some
      // of the 64 mixes. A fixed zero got by multiplying with such an input would turn to NaN.
      const ProjectionMatrix m = preview(camera(a, b, a, b, a), film(b, a));
      EXPECT_SAME_BITS(m.element[10], K);
      EXPECT_SAME_BITS(m.element[14], -K);
      EXPECT_SAME_BITS(m.element[15], 1.0);
      for (int k : {1, 2, 3, 4, 6, 7, 11}) EXPECT_SAME_BITS(m.element[k], 0.0) << k;
    }
  }
}

// A camera-space point as a row vector times the matrix stored row by row.
void project(const ProjectionMatrix& m, double x, double y, double z, double out[4]) {
  // Column 3 of the matrix is 0, 0, 0, 1, so out[3] is 1 for a finite point and no perspective
  // division is needed.
  for (int c = 0; c < 4; ++c) {
    out[c] = ((x * m.element[c] + y * m.element[4 + c]) + z * m.element[8 + c]) +
             m.element[12 + c];
  }
}

TEST(PreviewProjection, RayStartMapsBackToItsFilmPosition) {
  const CameraInstance c = camera(2, 0.25, -0.5, 0.5, 0.25);
  const CameraFrame f = standardFrame();
  RayResult ray;
  evaluateRay(&c, 12, -6, &ray, &f);
  EXPECT_SAME_BITS(ray.rayOrigin.x, 1.75);
  EXPECT_SAME_BITS(ray.rayOrigin.y, -1.5);

  double p[4];
  // The frame sits at the origin, so world coordinates serve as camera coordinates. At z = 0 the
  // tilt terms drop out: 1.75 x 12 - 9 = 12 and -1.5 x 12 + 12 = -6.
  project(preview(c, f), ray.rayOrigin.x, ray.rayOrigin.y, 0, p);
  EXPECT_SAME_BITS(p[0], 12.0);
  EXPECT_SAME_BITS(p[1], -6.0);
  EXPECT_SAME_BITS(p[3], 1.0);
}

double dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

TEST(PreviewProjection, TiltTermsFollowTheRays) {
  // Camera space: x and y along the right and up axes from the camera position, z against
  // the viewing direction, the reading under which the tilt terms undo the rays' lean.
  const CameraFrame rotated =
      makeFrame({5, -1, 2}, {0.6, 0, -0.8}, {0, 1, 0}, {0.8, 0, 0.6}, 36, 24);
  struct Case {
    const char* name;
    CameraInstance camera;
    CameraFrame frame;
  };
  const Case cases[] = {
      {"heading and pitch up", camera(1, 0, 0, 0.5, 0.25), standardFrame()},
      {"heading and pitch down", camera(1, 0, 0, -0.7, -0.4), standardFrame()},
      {"shifted, scaled, rotated", camera(2, 0.25, -0.5, 0.5, 0.25), rotated},
      {"steep tilts of opposite signs", camera(0.3, -0.1, 0.2, 1.2, -1.3), rotated},
  };
  const double filmPositions[][2] = {{0, 0}, {12, -6}, {-17.5, 11}};
  for (const Case& c : cases) {
    const ProjectionMatrix m = preview(c.camera, c.frame);
    for (const auto& film : filmPositions) {
      RayResult ray;
      evaluateRay(&c.camera, film[0], film[1], &ray, &c.frame);
      // Going t along the ray moves x by t x tan(heading) and z by -t, so the scale and tilt terms
      // change by opposite amounts and the film position stays put.
      for (double t : {0.5, 4.0, 60.0}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", film (" << film[0] << ", " << film[1]
                                          << "), t " << t);
        const Vec3 world{ray.rayOrigin.x + t * ray.rayDirection.x,
                         ray.rayOrigin.y + t * ray.rayDirection.y,
                         ray.rayOrigin.z + t * ray.rayDirection.z};
        const Vec3 offset{world.x - c.frame.cameraPosition.x, world.y - c.frame.cameraPosition.y,
                          world.z - c.frame.cameraPosition.z};
        const double x = dot(offset, c.frame.rightAxis);
        const double y = dot(offset, c.frame.upAxis);
        const double z = -dot(offset, c.frame.forwardAxis);
        double p[4];
        project(m, x, y, z, p);
        // Within rounding of the largest term the projection sums.
        const double* e = m.element;
        // The terms nearly cancel, so the error follows their size and not the result's. At film
        // size 0.3, heading 1.2 and t 60, two terms near 12,300 leave at most 17.5, and the
        // tolerance is about 2.5e-9.
        const double xScale = std::fabs(x * e[0]) + std::fabs(z * e[8]) + std::fabs(e[12]);
        const double yScale = std::fabs(y * e[5]) + std::fabs(z * e[9]) + std::fabs(e[13]);
        EXPECT_NEAR(p[0], film[0], 1e-13 * xScale);
        EXPECT_NEAR(p[1], film[1], 1e-13 * yScale);
        EXPECT_SAME_BITS(p[3], 1.0);
      }
    }
  }
}

}  // namespace
}  // namespace velqua
