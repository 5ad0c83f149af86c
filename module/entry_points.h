// The module's functions that one file defines and another puts in a table for the host: the
// empty hook, the two server activations, and the camera handler's refresh and instance
// operations (listed by the handler's activation). All are plain functions with the host's
// calling convention; none throws, aborts or prints.
#pragma once

#include "host/global_lookup.h"
#include "host/host_call.h"
#include "host/stream_records.h"

namespace velqua::host {

// The entry record's shutdown and both panel hooks (module_entry.cpp): whatever the host passes
// is ignored.
void VELQUA_HOSTCALL emptyHook();

// "CameraHandler" server (camera_handler.cpp).
int VELQUA_HOSTCALL activateCameraHandler(int version, GlobalLookup lookup, void* local,
                                          void* serverData);

// Refresh and instance operations (instance_operations.cpp).
int VELQUA_HOSTCALL refreshParameters(void* instance, const void* hostAccess);
void* VELQUA_HOSTCALL createInstance(void* hostData, void* item, HostError* error);
void VELQUA_HOSTCALL destroyInstance(void* instance);
HostError VELQUA_HOSTCALL copyInstance(void* destination, const void* source);
HostError VELQUA_HOSTCALL loadInstance(void* instance, const LoadState* state);
HostError VELQUA_HOSTCALL saveInstance(void* instance, const SaveState* state);
const char* VELQUA_HOSTCALL describeInstance(void* instance);

// "CameraInterface" server and its panel (settings_panel.cpp).
int VELQUA_HOSTCALL activateCameraInterface(int version, GlobalLookup lookup, void* local,
                                            void* serverData);

}  // namespace velqua::host
