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

// Camera-space coordinates of world points for one frame (z negative in front of the camera),
// each axis taken at the length the camera's rays give it: what depends on the frame alone
// worked out once, the rest in the steps each point would take on its own, so to the same bits.
class CameraSpace {
 public:
  explicit CameraSpace(const CameraFrame& frame)
      : position_(frame.cameraPosition), right_(scaledAxis(frame.rightAxis)), up_(scaledAxis(frame.upAxis)),
        forward_(scaledAxis(frame.forwardAxis)) {
    // The cofactors of the offset's terms in det3(offset, up, forward).
    const Vec3& u = up_;
    const Vec3& f = forward_;
    upForward_[0] = u.y * f.z - u.z * f.y;
    upForward_[1] = u.x * f.z - u.z * f.x;
    upForward_[2] = u.x * f.y - u.y * f.x;
    det_ = det3(right_, up_, forward_);
    spans_ = std::fabs(det_) > 0 && std::isfinite(det_);
  }

  // False when the axes span no space or the point's coordinates are not finite.
  bool of(const Vec3& world, double out[3]) const {
    if (!spans_) return false;
    // Solve world - position = x R' + y U' + f F' for (x, y, f); the depth f runs along the
    // viewing direction, camera-space z against it.
    const Vec3 d{world.x - position_.x, world.y - position_.y, world.z - position_.z};
    out[0] = (d.x * upForward_[0] - d.y * upForward_[1] + d.z * upForward_[2]) / det_;
    out[1] = det3(right_, d, forward_) / det_;
    out[2] = -(det3(right_, up_, d) / det_);
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
  }

 private:
  Vec3 position_, right_, up_, forward_;
  double upForward_[3];
  double det_;
  bool spans_;  // the axes span space
};

// Camera-space coordinates of one world point. False when the axes span no space.
inline bool cameraFromWorld(const CameraFrame& frame, const Vec3& world, double out[3]) {
  return CameraSpace(frame).of(world, out);
}

}  // namespace velqua::render
