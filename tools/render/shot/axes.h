// Any parallel projection from its drawing: how the model's own x, y and z unit axes are to be
// drawn (each at an angle on the picture and a relative length) gives the camera item's
// rotation and the two ray tilts that draw them so.
//
// The picture of a world vector w is (w.R - tan(HTilt) w.F, w.U + tan(VTilt) w.F) for the
// camera's right, up and forward axes R, U, F: rays lean by the tilts, the film stays square to
// F. Three drawn axes fix five numbers (their images up to one common scale), as many as the
// rotation and the two tilts have; every drawing whose three axes do not lie on one line is
// such a picture (Pohlke's theorem).
#pragma once

#include <array>

#include "camera_description.h"
#include "model_axes.h"

namespace velqua::render {

// The drawing of the model's x, y and z unit axes: angles in degrees counter-clockwise from the
// picture's right, lengths relative to one another.
struct AxesDrawing {
  std::array<double, 3> angle;
  std::array<double, 3> length;
};

// The camera that draws them: the camera item's rotation and the two tilts, in radians.
struct AxesCamera {
  double heading, pitch, bank;
  double hTilt, vTilt;
};

// Solves for the camera that draws the model's axes (in the file's axes, `axes`) as the drawing
// says. Two cameras draw every drawing alike, with the same rays leaning alike, their films
// mirrored about the plane the rays' projection keeps: the one whose film lies nearest a face
// of the model's box is taken, the face an oblique drawing shows in true shape. Throws Refusal
// for a drawing that is no projection: values not finite, a negative length, every length zero,
// or all three axes drawn on one line.
AxesCamera solveAxes(const AxesDrawing& drawing, const ModelAxes& axes = ModelAxes{});

// The lengths at which a camera without tilts draws the axes at these angles (degrees), the
// longest 1: an axonometric drawing is fixed by its angles alone. Throws Refusal when no such
// camera draws them so.
std::array<double, 3> axonometricLengths(const std::array<double, 3>& angle);

// Sets the description's rotation and tilt keys (at time 0) to the camera of the drawing, the
// camera placed as framing places it. Throws as solveAxes does.
void applyAxes(const AxesDrawing& drawing, CameraDescription& description,
               const ModelAxes& axes = ModelAxes{});

}  // namespace velqua::render
