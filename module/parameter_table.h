// The five camera parameters in their canonical order, with everything the host binding needs
// to know of each. Creation, destruction, refresh, load, save and the panel's getter and setter
// walk this one table.
#pragma once

#include <cstdint>

#include "camera_instance.h"
#include "host/channel_functions.h"

namespace velqua::host {

struct ParameterRow {
  double CameraInstance::*value;
  ChannelHandle CameraInstance::*handle;
  const char* channelName;
  int kind;
  const char* label;
  std::uint32_t valueId;
  const char* controlClass;
};

constexpr int kParameterCount = 5;

constexpr ParameterRow kParameters[kParameterCount] = {
    {&CameraInstance::filmSize, &CameraInstance::filmSizeParam, "FilmSize", kChannelDistance,
     "Screen Height", 0x8001, "distance-env"},
    {&CameraInstance::hShift, &CameraInstance::hShiftParam, "HShift", kChannelPercent,
     "Horizontal Shift", 0x8003, "percent-env"},
    {&CameraInstance::vShift, &CameraInstance::vShiftParam, "VShift", kChannelPercent,
     "Vertical Shift", 0x8004, "percent-env"},
    {&CameraInstance::hTilt, &CameraInstance::hTiltParam, "HTilt", kChannelAngle, "Heading",
     0x8005, "angle-env"},
    {&CameraInstance::vTilt, &CameraInstance::vTiltParam, "VTilt", kChannelAngle, "Pitch",
     0x8006, "angle-env"},
};

// The row of a panel value id, or null for an id no control declares.
inline const ParameterRow* parameterByValueId(std::uint32_t valueId) {
  for (const ParameterRow& row : kParameters) {
    if (row.valueId == valueId) return &row;
  }
  return nullptr;
}

}  // namespace velqua::host
