// What a render shows: the camera's pose and film, keys over time for its five channels, and
// the frames to render. Built from a preset, a small text file and command-line options, each
// applied over the one before.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "camera_channels.h"
#include "camera_records.h"

namespace velqua::render {

// Index of a channel by its name, or -1.
int channelIndex(const std::string& name);

// A description speaks degrees for an angle channel, which holds radians.
inline bool inDegrees(int channel) { return kChannels[channel].unit == ChannelUnit::kAngle; }

struct CameraDescription {
  double filmWidth = 36.0;  // film units
  double filmHeight = 24.0;

  // Pose. With an explicit position the camera stays there; otherwise it is placed on the
  // centre ray through the target, `distance` back along the rays of each frame.
  bool hasPosition = false;
  Vec3 position{0, 0, 0};
  bool hasTarget = false;  // without one, the centre of the scene
  Vec3 target{0, 0, 0};
  double distance = 0.0;  // 0: far enough for the whole scene

  // Orientation: heading, pitch and bank in radians, unless explicit axes are given.
  double heading = 0.0;
  double pitch = 0.0;
  double bank = 0.0;
  bool hasAxes = false;
  Vec3 right{1, 0, 0};
  Vec3 up{0, 1, 0};
  Vec3 forward{0, 0, 1};

  // Keys per channel; a channel without keys keeps the value the camera gives it at creation.
  std::array<std::vector<Key>, kChannelCount> keys;
  bool hasFilmSizeKey() const { return !keys[index(Channel::kFilmSize)].empty(); }

  // Frames: frame k of n is rendered at startTime + k * (endTime - startTime) / (n - 1).
  int frames = 1;
  double startTime = 0.0;
  double endTime = 0.0;
  bool hasTimes = false;  // without times, the frames span the keys
};

// The named parallel projections, by any case of their names. Throws Refusal for an unknown
// name.
void applyPreset(const std::string& name, CameraDescription& description);

// An oblique projection that draws a receding depth unit at `angle` degrees on the film,
// `ratio` times its length (cavalier 45 1, cabinet 45 0.5): keys the two tilts at time 0,
// tan(HTilt) = -ratio cos(angle) and tan(VTilt) = ratio sin(angle). Throws Refusal for an angle
// or a ratio not finite, a negative ratio, or one that leans the rays by 90 degrees.
void applyOblique(double angle, double ratio, CameraDescription& description);

// Reads description lines from text over what the description already holds; `source` names
// it in messages, with the line number unless numberLines is false. Throws RenderError for
// anything malformed, and for more keys on a channel than the host's channel data holds (a
// shot with them could not be loaded again).
void readDescriptionText(const std::string& text, const std::string& source,
                         CameraDescription& description, bool numberLines = true);

// Checks the whole description (film, axes, key values, frames). Throws RenderError.
void validateDescription(const CameraDescription& description);

// Host times of the first and the last frame: as given, or the span of the keys.
void frameSpan(const CameraDescription& description, double* start, double* end);

// Host time of frame k.
double frameTime(const CameraDescription& description, int frame);

// The unit axes of a heading, pitch and bank: heading turns toward +x about +y, a positive
// pitch looks down, bank rolls about the viewing direction.
void axesFromAngles(double heading, double pitch, double bank, Vec3& right, Vec3& up,
                    Vec3& forward);

}  // namespace velqua::render
