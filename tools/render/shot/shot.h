// A shot: the camera description turned into what the host hands the module. Channel keys go
// onto the module's channels; each frame gets its host time and its CameraFrame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "camera_description.h"
#include "camera_records.h"
#include "module_camera.h"
#include "overlay.h"
#include "render_error.h"
#include "ray_scene.h"
#include "scene.h"

namespace velqua::render {

struct Shot {
  CameraDescription description;
  // Filled by frameShot: the point the camera's centre ray passes through, and how far back
  // along its rays the camera stands.
  Vec3 target{0, 0, 0};
  double distance = 0.0;
};

// Chooses the target, the distance and, when fitFilmSize is set, the screen height, returned as
// the key of the "FilmSize" channel at the first frame: an untold target moves to the middle of
// the scene as the camera's rays see it over all frames (tilts and shifts as the camera's
// channels give them, the description's keys already on them). A camera at a fixed position
// keeps its film centred on itself; the screen height is then fitted to the points in front of it.
std::optional<Key> frameShot(Shot& shot, const Scene& scene, const ModuleCamera& camera, bool fitFilmSize);

// Frames the shot (frameShot) and keys the fitted screen height, if any, in the description and
// on the camera.
void planShot(Shot& shot, const Scene& scene, ModuleCamera& camera, bool fitFilmSize);

// Takes a loaded camera's keys into the description for every channel the description leaves
// unkeyed: from then on the description holds every key the camera has.
void takeLoadedKeys(const ModuleCamera& camera, CameraDescription& description);

// The camera that renders when neither a preset nor a description is given: a front elevation
// whose rays tilt, over four frames, into a cavalier projection.
const char* defaultDescription();

// The camera of a model rendered with no camera given: one still frame in cavalier projection,
// where the default animation ends.
const char* stillDescription();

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

// What the visibility check found of a frame, in words that name no option: `text` names the
// frame and the finding; `remedy` is the kind of change that mends it, which the front end
// words for its user with the numbers beside it.
struct FrameFinding {
  enum class Remedy {
    kNone,
    kMoveBack,        // a camera at a fixed position: back by more than `by`, to `position`
    kLongerDistance,  // a camera standing back from its target: a distance larger than `by`
    kTurn,            // a flat model seen edge-on: turn the camera or tilt the rays
    kLargerFilm,      // the film inside the model's outline: a larger screen height
    kBringIn,         // the model outside the film: a larger screen height, shifts, a position
  };
  std::string text;
  Remedy remedy = Remedy::kNone;
  std::string by;        // kMoveBack, kLongerDistance
  std::string position;  // kMoveBack: "x y z"
  int moreFrames = 0;    // a crop: how many more frames crop the model so
};

// A frame that shows nothing of the scene. beyondReach: its rays start beyond the ray tracer's
// reach, from a value too large (a screen height, shift, distance, position or target).
class FrameRefusal : public Refusal {
 public:
  FrameRefusal(FrameFinding finding, bool beyondReach)
      : Refusal(finding.text), finding_(std::move(finding)), beyondReach_(beyondReach) {}
  const FrameFinding& finding() const { return finding_; }
  bool beyondReach() const { return beyondReach_; }

 private:
  FrameFinding finding_;
  bool beyondReach_;
};

// Checks, before anything is rendered, that the camera of each of the given frames sees some of
// the scene: a coarse grid of the module's rays meets it, or some point of it lies in front of
// the film within its edges. Otherwise throws FrameRefusal naming the frame and why: its rays
// start beyond kLargestCoordinate, the model lies behind the camera (how far, and what would
// fix it), it lies outside the film (on which side), or it is flat and seen edge-on. Refreshes
// the camera at each frame. Returns the first frame that shows the model but crops it (on which
// sides, or that the film lies inside its outline), and how many more do, if any does.
std::vector<FrameFinding> checkFramesSeeTheScene(const Shot& shot, const Scene& scene,
                                                 const RayScene& rays, ModuleCamera& camera,
                                                 const std::vector<FramePose>& poses,
                                                 const std::vector<int>& frames);

// How the pictures of a shot are made, as a saved shot keeps it beside the camera.
struct PictureSettings {
  std::string scene;  // the model file, or empty for the demo scene
  ModelAxes axes;     // how the model file's axes become the host's
  int width = 640;
  int height = 0;     // 0: from the film's aspect
  int samples = 3;
  int occlusion = 4;
  bool shadows = true;
  bool alpha = false;
  Overlay overlay = Overlay::kVisible;
  bool sheet = false;
  int tile = 480;     // a contact sheet's largest tile side
};

// The text that follows the module's own bytes in a saved shot: pose, film, frames (their
// count and the host times of the first and the last), the framing resolved for them, and the
// picture settings, every number exactly (as a hexadecimal double).
std::string shotText(const Shot& shot, const PictureSettings& picture);

// Reads that text back into a shot (its description, target and distance: the camera keys
// stay in the module's channels) and its picture settings; a shot saved without the model's
// axes leaves them as they are. Throws RenderError (Failed::kInput) naming the file, and the line
// of the shot, for anything else (a number not finite among them), or a text cut short.
void readShotText(const std::string& text, const std::string& path, Shot& shot,
                  PictureSettings& picture);

}  // namespace velqua::render
