// A camera's five values for the camera model's tests, the rest of its instance zero.
#pragma once

#include "camera.h"

namespace velqua::test {

inline CameraInstance camera(double filmSize = 1, double hShift = 0, double vShift = 0,
                             double hTilt = 0, double vTilt = 0) {
  return CameraInstance{filmSize, hShift, vShift, hTilt, vTilt,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

}  // namespace velqua::test
