// The camera mathematics: the ray through one film position, and the preview matrix.
// Both are pure functions of the instance's five values and the frame: they call no host
// service, keep no state, allocate nothing and may run on any number of threads at once.
#pragma once

#include <cmath>

#include "camera_instance.h"
#include "camera_records.h"
#include "velqua/tangent.h"

namespace velqua {

// Depth terms of the preview matrix: the double nearest 64500 / 64499, and its negation.
constexpr double kPreviewDepth = 0x1.0001041DAC329p+0;

// The camera's rules that its rays and its preview share, for tools that follow the camera.

// An axis at the length the camera's rays give it: multiplied by its own length, so a unit axis
// stays unit and an axis of length L enters at L².
inline Vec3 scaledAxis(const Vec3& a) {
  const double length = std::sqrt((a.x * a.x + a.y * a.y) + a.z * a.z);
  return Vec3{a.x * length, a.y * length, a.z * length};
}

// How far a tilt leans the rays per unit along the forward axis: the tangent of its angle.
inline double tiltLean(double tilt) { return tangent(tilt); }

// Writes the ray that starts at film position (x, y) into ray. Returns 1.
int evaluateRay(const CameraInstance* camera, double x, double y, RayResult* ray,
                const CameraFrame* frame);

// Writes the sixteen elements of the preview projection into matrix. Returns 1.
int buildPreviewProjection(const CameraInstance* camera, ProjectionMatrix* matrix,
                           const CameraFrame* frame);

}  // namespace velqua
