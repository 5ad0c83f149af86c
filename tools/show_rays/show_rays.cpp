// Prints the rays and the preview matrix of a default camera for a few film positions.
#include <cstdio>

#include "camera.h"
#include "velqua/test/standard_frame.h"

// Gives a camera its default values, evaluates its ray at four film positions in the standard
// frame and prints each origin and direction, then prints the preview matrix. The defaults must be
// set before either call reads the camera. %.17g prints enough digits to recover each double
// exactly.
int main() {
  using namespace velqua;
  CameraInstance camera{};
  setDefaultValues(camera);
  const CameraFrame frame = standardFrame();

  std::printf("default camera, 36 x 24 film, screen height %g\n", camera.filmSize);
  const double positions[][2] = {{0, 0}, {12, -6}, {18, 12}, {-18, -12}};
  for (const auto& p : positions) {
    RayResult ray;
    evaluateRay(&camera, p[0], p[1], &ray, &frame);
    std::printf("film (%6.2f, %6.2f): origin (%.17g, %.17g, %.17g)  direction (%.17g, %.17g, %.17g)\n",
                p[0], p[1], ray.rayOrigin.x, ray.rayOrigin.y, ray.rayOrigin.z,
                ray.rayDirection.x, ray.rayDirection.y, ray.rayDirection.z);
  }
  ProjectionMatrix m;
  buildPreviewProjection(&camera, &m, &frame);
  std::printf("preview matrix:\n");
  // Row r starts at element 4 * r, so row 2 prints elements 8 to 11.
  for (int r = 0; r < 4; ++r) {
    std::printf("  %.17g %.17g %.17g %.17g\n", m.element[4 * r], m.element[4 * r + 1],
                m.element[4 * r + 2], m.element[4 * r + 3]);
  }
  return 0;
}
