// The five camera parameters in their canonical order, with everything the host binding needs
// to know of each. Creation, destruction, refresh, load, save and the panel's getter and setter
// walk this one table.
#pragma once

#include <cstdint>

#include "camera_channels.h"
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

constexpr int kParameterCount = kChannelCount;

constexpr ParameterRow kParameters[kParameterCount] = {
    {&CameraInstance::filmSize, &CameraInstance::filmSizeParam, info(Channel::kFilmSize).name,
     kChannelDistance, info(Channel::kFilmSize).label, 0x8001, "distance-env"},
    {&CameraInstance::hShift, &CameraInstance::hShiftParam, info(Channel::kHShift).name,
     kChannelPercent, info(Channel::kHShift).label, 0x8003, "percent-env"},
    {&CameraInstance::vShift, &CameraInstance::vShiftParam, info(Channel::kVShift).name,
     kChannelPercent, info(Channel::kVShift).label, 0x8004, "percent-env"},
    {&CameraInstance::hTilt, &CameraInstance::hTiltParam, info(Channel::kHTilt).name, kChannelAngle,
     info(Channel::kHTilt).label, 0x8005, "angle-env"},
    {&CameraInstance::vTilt, &CameraInstance::vTiltParam, info(Channel::kVTilt).name, kChannelAngle,
     info(Channel::kVTilt).label, 0x8006, "angle-env"},
};

// The row of a panel value id, or null for an id no control declares.
inline const ParameterRow* parameterByValueId(std::uint32_t valueId) {
  for (const ParameterRow& row : kParameters) {
    if (row.valueId == valueId) return &row;
  }
  return nullptr;
}

}  // namespace velqua::host
