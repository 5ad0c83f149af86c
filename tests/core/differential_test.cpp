// A seeded run over hundreds of thousands of awkward cameras whose digest must come out the
// same, bit for bit, from every build of the camera; natively, the same cameras and a table of
// awkward ones held field by field to the reference formulas.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>

#include "../support/camera_values.h"
#include "../support/random_cases.h"
#include "../support/seeded_cameras.h"
#include "camera.h"
#include "velqua/test/bits.h"
#include "velqua/test/standard_frame.h"
#if VELQUA_REFERENCE_CAMERA
#include "reference_camera.h"
#endif

namespace velqua {
namespace {

using test::Digest;
using test::forEachSeededCase;
using test::kExpectedDigest;

TEST(Differential, SeededRunDigest) {
  Digest digest;
  forEachSeededCase([&](int, const CameraInstance& c, const CameraFrame& f, const double* x, const double* y) {
    ProjectionMatrix m;
    buildPreviewProjection(&c, &m, &f);
    digest.add(m.element, 16);
    for (int k = 0; k < 2; ++k) {
      RayResult ray;
      evaluateRay(&c, x[k], y[k], &ray, &f);
      digest.add(&ray.rayOrigin.x, 9);
    }
  });
  std::printf("camera digest: %016" PRIx64 "\n", digest.value());
  EXPECT_EQ(digest.value(), kExpectedDigest);
}

#if VELQUA_REFERENCE_CAMERA

// The ray's nine doubles and the matrix's sixteen, named in memory order.
constexpr const char* kFieldNames[25] = {
    "rayOrigin.x",    "rayOrigin.y",  "rayOrigin.z",  "rayDirection.x", "rayDirection.y",
    "rayDirection.z", "filmNormal.x", "filmNormal.y", "filmNormal.z",   "matrix[0]",
    "matrix[1]",      "matrix[2]",    "matrix[3]",    "matrix[4]",      "matrix[5]",
    "matrix[6]",      "matrix[7]",    "matrix[8]",    "matrix[9]",      "matrix[10]",
    "matrix[11]",     "matrix[12]",   "matrix[13]",   "matrix[14]",     "matrix[15]"};
constexpr int kFirstMatrixField = 9;

using test::describe;

// Every input of a case in hex, so that a failure can be replayed from its message alone.
std::string describeInputs(const CameraInstance& c, const CameraFrame& f) {
  std::string text = "filmSize " + describe(c.filmSize) + ", hShift " + describe(c.hShift) +
                     ", vShift " + describe(c.vShift) + ", hTilt " + describe(c.hTilt) +
                     ", vTilt " + describe(c.vTilt);
  const Vec3* vectors[4] = {&f.cameraPosition, &f.rightAxis, &f.upAxis, &f.forwardAxis};
  const char* names[4] = {"cameraPosition", "rightAxis", "upAxis", "forwardAxis"};
  for (int i = 0; i < 4; ++i) {
    text += "; " + std::string(names[i]) + " (" + describe(vectors[i]->x) + ", " +
            describe(vectors[i]->y) + ", " + describe(vectors[i]->z) + ")";
  }
  return text + "; filmWidth " + describe(f.filmWidth) + ", filmHeight " + describe(f.filmHeight);
}

// Same bits, except that every NaN matches every NaN: which operand's NaN an operation passes
// on is left open by IEEE 754.
bool sameValue(double actual, double expected) {
  if (actual != actual && expected != expected) return true;
  return test::bitsOf(actual) == test::bitsOf(expected);
}

// Holds rays and matrices to the reference, counts the disagreements of each field and reports
// the first few of each with the case, the field, both values and the inputs.
class ReferenceComparison {
 public:
  void compareRay(const std::string& name, const CameraInstance& c, const CameraFrame& f, double x,
                  double y) {
    RayResult ray;
    evaluateRay(&c, x, y, &ray, &f);
    const test::ReferenceRay expected = test::referenceRay(c, x, y, f);
    const auto caseName = [&] {
      return name + ", film (" + describe(x) + ", " + describe(y) + ")";
    };
    compareFields(caseName, c, f, &ray.rayOrigin.x, expected.origin, 0, 9);
    ++rays_;
  }

  void compareMatrix(const std::string& name, const CameraInstance& c, const CameraFrame& f) {
    ProjectionMatrix m;
    buildPreviewProjection(&c, &m, &f);
    const test::ReferenceMatrix expected = test::referenceMatrix(c, f);
    const auto caseName = [&] { return name; };
    compareFields(caseName, c, f, m.element, expected.element, kFirstMatrixField, 16);
    ++matrices_;
  }

  // One failure per field that disagreed anywhere, with how often.
  void summarize() const {
    for (int k = 0; k < 25; ++k) {
      if (count_[k]) {
        ADD_FAILURE() << kFieldNames[k] << " differs from the reference in " << count_[k] << " of "
                      << (k < kFirstMatrixField ? rays_ : matrices_)
                      << (k < kFirstMatrixField ? " rays" : " matrices");
      }
    }
  }

 private:
  static constexpr int kShownPerField = 3;

  // caseName() is called only for a case that fails.
  template <typename CaseName>
  void compareFields(const CaseName& caseName, const CameraInstance& c, const CameraFrame& f,
                     const double* actual, const double* expected, int firstField, int count) {
    for (int i = 0; i < count; ++i) {
      if (sameValue(actual[i], expected[i])) continue;
      const int field = firstField + i;
      if (count_[field]++ < kShownPerField) {
        ADD_FAILURE() << caseName() << ": " << kFieldNames[field] << " is " << describe(actual[i])
                      << ", reference " << describe(expected[i])
                      << "\n  inputs: " << describeInputs(c, f);
      }
    }
  }

  int count_[25] = {};
  int rays_ = 0;
  int matrices_ = 0;
};

// The digest's seeded cameras, each with its matrix and two rays.
TEST(Differential, SeededCamerasMatchTheReference) {
  ReferenceComparison comparison;
  forEachSeededCase([&](int i, const CameraInstance& c, const CameraFrame& f, const double* x, const double* y) {
    const std::string name = "seeded camera " + std::to_string(i);
    comparison.compareMatrix(name, c, f);
    for (int k = 0; k < 2; ++k) comparison.compareRay(name, c, f, x[k], y[k]);
  });
  comparison.summarize();
}

// Cameras and frames at the edges of the arithmetic, each named.
TEST(Differential, AwkwardCamerasMatchTheReference) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double nearHalfPi = 1.5707963267948966;
  const CameraFrame standard = standardFrame();
  auto frame = [](Vec3 p, Vec3 r, Vec3 u, Vec3 f, double w = 36, double h = 24) {
    return makeFrame(p, r, u, f, w, h);
  };
  const Vec3 o{0, 0, 0}, X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
  struct Case {
    const char* name;
    CameraInstance camera;
    CameraFrame frame;
    double x, y;
  };
  const Case cases[] = {
      {"default camera, film corner", test::camera(), standard, 18, 12},
      {"shifts and tilts, rotated camera", test::camera(2, 0.25, -0.5, 0.5, 0.25),
       frame({1, 2, 3}, {0, 0, -1}, Y, {1, 0, 0}), 12, -6},
      {"skewed axes of mixed lengths", test::camera(3.7, 0.31, -0.17, 0.9, -1.1),
       frame({-4.5, 7.25, 0.1}, {0.3, -2.1, 0.7}, {1.3, 0.2, -0.45}, {-0.6, 0.35, 0.55}), 7.3,
       -11.9},
      {"negative zeros everywhere", test::camera(-0.0, -0.0, -0.0, -0.0, -0.0),
       frame({-0.0, -0.0, -0.0}, X, Y, Z, -0.0, 24), -0.0, -0.0},
      {"zero film height", test::camera(), frame(o, X, Y, Z, 36, 0), 12, -6},
      {"zero film size, shifted", test::camera(0, 0.25, -0.5), frame({1, 2, 3}, X, Y, Z), 18, -12},
      {"infinite film size", test::camera(inf, 0.25, 0, 0.5, 0), standard, 0, 3},
      {"subnormal film height", test::camera(1, 0.5, 0.5, 0.2, 0.2), frame(o, X, Y, Z, 36, 5e-324),
       1e-300, -1e-300},
      {"subnormal film position, shifts and tilts",
       test::camera(1e-310, 4e-320, -4e-320, 1e-315, -1e-315), standard, 3e-321, -3e-321},
      {"heading at the double nearest pi/2", test::camera(1, 0, 0, nearHalfPi), standard, 0, 0},
      {"pitch at the double nearest -pi/2", test::camera(1, 0, 0, 0, -nearHalfPi), standard, 0, 0},
      {"huge tilts", test::camera(1, 0, 0, 1e300, -0x1.fffffffffffffp+1023), standard, 5, 5},
      {"infinite and NaN tilts", test::camera(1, 0.1, 0.1, inf, nan), standard, 12, -6},
      {"axes whose lengths overflow", test::camera(2, 0.25, 0.25, 0.5, 0.5),
       frame(o, {1e200, 0, 0}, {0, 1e160, 1e160}, {0, 0, -1e155}), 1, 1},
      {"axes whose squares underflow", test::camera(2, 0.25, 0.25, 0.5, 0.5),
       frame(o, {1e-200, 0, 0}, {0, 3e-162, 0}, {0, 0, 1e-170}), 1, 1},
      {"zero axes", test::camera(1, 0.25, 0.25, 0.5, 0.5), frame({1, 1, 1}, o, o, o), 12, -6},
      {"film position at infinity", test::camera(1, 0.25, 0, 0, 0), standard, inf, -inf},
  };
  ReferenceComparison comparison;
  for (const Case& c : cases) {
    comparison.compareMatrix(c.name, c.camera, c.frame);
    comparison.compareRay(c.name, c.camera, c.frame, c.x, c.y);
  }
  comparison.summarize();
}

#endif  // VELQUA_REFERENCE_CAMERA

}  // namespace
}  // namespace velqua
