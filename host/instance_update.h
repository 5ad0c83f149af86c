// "Instance Update": the host's change notification, itself a function.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

constexpr const char* kInstanceUpdateName = "Instance Update";

// Tells the host that an instance of a server class changed. The result is the host's. Called
// by the panel's setter after an edit.
// [main thread]
using InstanceUpdate = int(VELQUA_HOSTCALL*)(const char* className, void* instance);

}  // namespace velqua::host
