// A shot: the camera description turned into what the host hands the module. Channel keys go
// onto the module's channels; each frame gets its host time and its CameraFrame.
#pragma once

#include <string>
#include <vector>

#include "camera_description.h"
#include "camera_records.h"
#include "module_camera.h"
#include "scene.h"

namespace velqua::render {

struct Shot {
  CameraDescription description;
  // Filled by frameShot: the point the camera's centre ray passes through, and how far back
  // along its rays the camera stands.
  Vec3 target{0, 0, 0};
  double distance = 0.0;
};

// Chooses the target, the distance and, when fitFilmSize is set, the screen height, which it
// keys on the camera's "FilmSize" channel: an untold target moves to the middle of the scene
// as the camera's rays see it over all frames (tilts as the camera's channels give them).
void frameShot(Shot& shot, const Scene& scene, ModuleCamera& camera, bool fitFilmSize);

// The camera that renders when neither a preset nor a description is given: a front elevation
// whose rays tilt, over four frames, into a cavalier projection.
const char* defaultDescription();

// Puts the description's keys on the camera's channels.
void setChannelKeys(const Shot& shot, ModuleCamera& camera);

struct FramePose {
  double time;
  CameraFrame frame;
};

// The host time and the CameraFrame of every frame. Refreshes the camera at each frame (the
// camera's own rays place a camera that stands back from its target), and checks the channel
// values there. Throws RenderError naming the frame.
std::vector<FramePose> poseFrames(const Shot& shot, ModuleCamera& camera);

}  // namespace velqua::render
