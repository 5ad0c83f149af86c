// A shot posed at its first frame over a scene, and the module's preview matrix there: the
// set-up the renderer's tests share.
#pragma once

#include "module_camera.h"
#include "render.h"
#include "render_testing.h"
#include "shot.h"

namespace velqua::render {

struct PosedShot {
  FramePose pose;
  ProjectionMatrix matrix;
};

// The shot's keys on the camera, the shot framed (its screen height fitted when fitFilmSize is
// set), the camera refreshed at the first frame and its preview matrix taken.
inline PosedShot posedShot(Shot shot, const Scene& scene, ModuleCamera& camera, bool fitFilmSize) {
  PosedShot p{poseFirstFrame(shot, scene, camera, fitFilmSize), ProjectionMatrix{}};
  camera.previewProjection(p.pose.frame, &p.matrix);
  return p;
}

// A picture shaded by its light alone, no occlusion rays and no shadows: what the overlay draws
// is all that darkens it.
inline RenderSettings flatShading(int width, int samples) {
  RenderSettings settings;
  settings.width = width;
  settings.samples = samples;
  settings.occlusionRays = 0;
  settings.shadows = false;
  return settings;
}

// The same for the camera of a description's text.
inline PosedShot posedShot(const char* description, const Scene& scene, ModuleCamera& camera,
                           bool fitFilmSize) {
  Shot shot;
  readDescriptionText(description, "test camera", shot.description);
  validateDescription(shot.description);
  return posedShot(shot, scene, camera, fitFilmSize);
}

}  // namespace velqua::render
