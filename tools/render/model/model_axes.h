// How a model file's axes become the host's. The host is left-handed with +y up and a front
// view looking along +z; most model formats (OBJ, glTF, and what assimp hands over) are
// right-handed with +y up and the model's front toward +z, toward a viewer in front of it.
// Mirroring z turns one into the other, so that a model's front faces a front view as it does
// in the user's modeller; a mirror turns the faces' winding too, which the readers undo.
#pragma once

#include <string>

#include "camera_records.h"

namespace velqua::render {

enum class UpAxis { kY, kZ };
enum class Handedness { kRight, kLeft };

struct ModelAxes {
  UpAxis up = UpAxis::kY;
  Handedness handedness = Handedness::kRight;
};

// A point of the file in the host's axes:
//   right-handed, y up: (x, y, -z)   the front (+z) toward a front view's camera
//   right-handed, z up: (x, z, y)    the front (-y) toward that camera, z up
//   left-handed,  y up: (x, y, z)    already the host's axes
//   left-handed,  z up: (x, z, -y)
inline Vec3 toHostAxes(const ModelAxes& axes, double x, double y, double z) {
  const bool right = axes.handedness == Handedness::kRight;
  if (axes.up == UpAxis::kY) return right ? Vec3{x, y, -z} : Vec3{x, y, z};
  return right ? Vec3{x, z, y} : Vec3{x, z, -y};
}

// Whether the conversion is a mirror, so that a triangle's corners must be taken in the other
// order to keep its front face in front.
inline bool reversesWinding(const ModelAxes& axes) { return axes.handedness == Handedness::kRight; }

inline const char* upAxisName(UpAxis up) { return up == UpAxis::kY ? "y" : "z"; }
inline const char* handednessName(Handedness h) { return h == Handedness::kRight ? "right" : "left"; }

// "y"/"z" and "right"/"left"; false for anything else.
inline bool parseUpAxis(const std::string& text, UpAxis* up) {
  if (text == "y" || text == "Y") { *up = UpAxis::kY; return true; }
  if (text == "z" || text == "Z") { *up = UpAxis::kZ; return true; }
  return false;
}
inline bool parseHandedness(const std::string& text, Handedness* h) {
  if (text == "right") { *h = Handedness::kRight; return true; }
  if (text == "left") { *h = Handedness::kLeft; return true; }
  return false;
}

}  // namespace velqua::render
