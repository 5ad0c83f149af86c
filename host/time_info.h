// "LW Time Info": the host's time record. Looked up at each use; the host keeps it current.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

constexpr const char* kTimeInfoName = "LW Time Info";

struct TimeInfo {
  double currentTime;  // host time, the first field
};

static_assert(offsetof(TimeInfo, currentTime) == 0, "the current time comes first");

}  // namespace velqua::host
