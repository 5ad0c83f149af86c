// Camera frames for the tests, checks, tools and benchmarks that drive the camera: one built
// from its parts, and the standard frame most of them use.
#pragma once

#include <cstring>

#include "camera_records.h"

namespace velqua {

// A frame with the host's layout: position, right/up/forward axes, film width and height; the
// host's bytes the camera never reads are zero.
inline CameraFrame makeFrame(Vec3 position, Vec3 right, Vec3 up, Vec3 forward, double filmWidth,
                             double filmHeight) {
  CameraFrame frame;
  std::memset(&frame, 0, sizeof frame);
  frame.cameraPosition = position;
  frame.rightAxis = right;
  frame.upAxis = up;
  frame.forwardAxis = forward;
  frame.filmWidth = filmWidth;
  frame.filmHeight = filmHeight;
  return frame;
}

// The standard frame: the camera at the origin with unit axes (x right, y up, z forward) and a
// 36 x 24 film.
inline CameraFrame standardFrame() {
  return makeFrame({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 36, 24);
}

}  // namespace velqua
