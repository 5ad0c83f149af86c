// How a picture covers the film: the film centred on (0, 0), x to the right and y up, pixel
// coordinates x to the right and y down from the picture's top-left corner.
#pragma once

#include "camera_records.h"

namespace velqua::render {

inline double filmX(const CameraFrame& frame, int width, double px) {
  return (px / width - 0.5) * frame.filmWidth;
}
inline double filmY(const CameraFrame& frame, int height, double py) {
  return (0.5 - py / height) * frame.filmHeight;
}
inline double pixelX(const CameraFrame& frame, int width, double fx) {
  return (fx / frame.filmWidth + 0.5) * width;
}
inline double pixelY(const CameraFrame& frame, int height, double fy) {
  return (0.5 - fy / frame.filmHeight) * height;
}

}  // namespace velqua::render
