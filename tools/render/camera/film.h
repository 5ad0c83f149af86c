// The spaces a picture passes through. Film space: the film centred on (0, 0), x to the right and
// y up. Pixel space: x to the right and y down from the picture's top-left corner. Camera space:
// along the right and up axes from the camera position, z against the viewing direction.
#pragma once

#include <cmath>

#include "camera.h"
#include "camera_records.h"
#include "vector_math.h"

namespace velqua::render {

inline double filmFromPixelX(const CameraFrame& frame, int width, double px) {
  return (px / width - 0.5) * frame.filmWidth;
}
inline double filmFromPixelY(const CameraFrame& frame, int height, double py) {
  return (0.5 - py / height) * frame.filmHeight;
}
inline double pixelFromFilmX(const CameraFrame& frame, int width, double fx) {
  return (fx / frame.filmWidth + 0.5) * width;
}
inline double pixelFromFilmY(const CameraFrame& frame, int height, double fy) {
  return (0.5 - fy / frame.filmHeight) * height;
}

// Camera-space coordinates of a world point (z negative in front of the camera), each axis taken
// at the length the camera's rays give it. False when the axes span no space.
inline bool cameraFromWorld(const CameraFrame& frame, const Vec3& world, double out[3]) {
  // Solve world - position = x R' + y U' + f F' for (x, y, f); the depth f runs along the
  // viewing direction, camera-space z against it.
  const Vec3 r = scaledAxis(frame.rightAxis), u = scaledAxis(frame.upAxis),
             f = scaledAxis(frame.forwardAxis);
  const Vec3 d{world.x - frame.cameraPosition.x, world.y - frame.cameraPosition.y,
               world.z - frame.cameraPosition.z};
  const double det = det3(r, u, f);
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return false;
  out[0] = det3(d, u, f) / det;
  out[1] = det3(r, d, f) / det;
  out[2] = -(det3(r, u, d) / det);
  return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

}  // namespace velqua::render
