// The preview matrix for known cameras, and its agreement with the rays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/bits.h"
#include "../support/camera_values.h"
#include "camera.h"
#include "standard_frame.h"

namespace velqua {
namespace {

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
  expectMatrix(preview(camera(1, 0, 0, 0, 0), standardFrame()),
               {24, 0, 0, 0, 0, 24, 0, 0, 0, -0.0, K, 0, -0.0, -0.0, -K, 1});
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
  project(preview(c, f), ray.rayOrigin.x, ray.rayOrigin.y, 0, p);
  EXPECT_SAME_BITS(p[0], 12.0);
  EXPECT_SAME_BITS(p[1], -6.0);
  EXPECT_SAME_BITS(p[3], 1.0);
}

TEST(PreviewProjection, TiltTermsFollowTheRays) {
  // A point one unit down a tilted ray lands where the ray's film position was, moved by the
  // tilt: heading carries +tan along x, pitch -tan along y, as in the rays.
  const CameraInstance c = camera(1, 0, 0, 0.5, 0.25);
  const CameraFrame f = standardFrame();
  RayResult ray;
  evaluateRay(&c, 0, 0, &ray, &f);
  double p[4];
  project(preview(c, f), 0, 0, 1, p);
  EXPECT_NEAR(p[0], 24 * ray.rayDirection.x, 1e-12);
  EXPECT_NEAR(p[1], 24 * ray.rayDirection.y, 1e-12);
  EXPECT_GT(p[0], 0);
  EXPECT_LT(p[1], 0);
}

}  // namespace
}  // namespace velqua
