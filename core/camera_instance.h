// The state of one camera: the five values the camera mathematics reads, the host channels
// that animate them, and the channel group they were made in.
#pragma once

#include <cstddef>

namespace velqua {

// Opaque host values; only the host interprets them. A null channel handle is an absent channel.
using ChannelHandle = void*;
using ChannelGroup = void*;

struct CameraInstance {
  double filmSize;  // screen height, world units
  double hShift;    // fraction of the screen width
  double vShift;    // fraction of the screen height
  double hTilt;     // heading, radians
  double vTilt;     // pitch, radians
  ChannelHandle filmSizeParam;
  ChannelHandle hShiftParam;
  ChannelHandle vShiftParam;
  ChannelHandle hTiltParam;
  ChannelHandle vTiltParam;
  ChannelGroup channelGroup;
};

static_assert(offsetof(CameraInstance, hShift) == 8, "values are consecutive doubles");
static_assert(offsetof(CameraInstance, vTilt) == 32, "values are consecutive doubles");
static_assert(offsetof(CameraInstance, filmSizeParam) == 40, "handles follow the values");
static_assert(offsetof(CameraInstance, channelGroup) == 40 + 5 * sizeof(void*),
              "the group follows the handles");

constexpr double kDefaultFilmSize = 1.0;

// Sets the five values to their creation defaults; handles and group are left alone.
inline void setDefaultValues(CameraInstance& camera) {
  camera.filmSize = kDefaultFilmSize;
  camera.hShift = 0.0;
  camera.vShift = 0.0;
  camera.hTilt = 0.0;
  camera.vTilt = 0.0;
}

}  // namespace velqua
