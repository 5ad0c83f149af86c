// The camera mathematics: the ray through one film position, and the preview matrix.
// Both are pure functions of the instance's five values and the frame: they call no host
// service, keep no state, allocate nothing and may run on any number of threads at once.
#pragma once

#include "camera_instance.h"
#include "camera_records.h"

namespace velqua {

// Depth terms of the preview matrix: the double nearest 64500 / 64499, and its negation.
constexpr double kPreviewDepth = 0x1.0001041DAC329p+0;

// Writes the ray that starts at film position (x, y) into ray. Returns 1.
int evaluateRay(const CameraInstance* camera, double x, double y, RayResult* ray,
                const CameraFrame* frame);

// Writes the sixteen elements of the preview projection into matrix. Returns 1.
int buildPreviewProjection(const CameraInstance* camera, ProjectionMatrix* matrix,
                           const CameraFrame* frame);

}  // namespace velqua
