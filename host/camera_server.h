// The module's operations as the host calls them: the two server activations, the camera
// handler's entries and the instance operations. All are plain functions with the host's
// calling convention; none throws, aborts or prints.
#pragma once

#include <cstdint>

#include "camera_instance.h"
#include "host/camera_handler_table.h"
#include "host/global_lookup.h"
#include "host/panel_tables.h"
#include "host/stream_records.h"

namespace velqua::host {

// Module entry points.
int VELQUA_HOSTCALL moduleStartup();
void VELQUA_HOSTCALL emptyHook();

// "CameraHandler" server.
int VELQUA_HOSTCALL activateCameraHandler(int version, GlobalLookup lookup, void* local,
                                          void* serverData);
int VELQUA_HOSTCALL handlerFlags(void* instance);
int VELQUA_HOSTCALL refreshParameters(void* instance, const void* hostAccess);

// Instance operations.
void* VELQUA_HOSTCALL createInstance(void* hostData, void* item, HostError* error);
void VELQUA_HOSTCALL destroyInstance(void* instance);
HostError VELQUA_HOSTCALL copyInstance(void* destination, const void* source);
HostError VELQUA_HOSTCALL loadInstance(void* instance, const LoadState* state);
HostError VELQUA_HOSTCALL saveInstance(void* instance, const SaveState* state);
const char* VELQUA_HOSTCALL describeInstance(void* instance);

// Internal steps of creation and refresh.
ChannelHandle createParameterChannel(int kind, const char* name, void* group,
                                     const double* initialValue);
void evaluateParameters(CameraInstance* camera, double time);

// "CameraInterface" server and its panel.
int VELQUA_HOSTCALL activateCameraInterface(int version, GlobalLookup lookup, void* local,
                                            void* serverData);
void* VELQUA_HOSTCALL panelGetValue(void* instance, std::uint32_t valueId);
int VELQUA_HOSTCALL panelSetValue(void* instance, std::uint32_t valueId, const double* value);

extern const char* const kAllocationError;  // "Couldn't allocate instance data."
extern const char* const kDescription;      // "Quorreth"
extern const char* const kChannelSaveError;  // a refused channel's stand-in was refused too
extern const char* const kChannelLoadError;  // the same, while loading

}  // namespace velqua::host
