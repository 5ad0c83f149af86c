// The host record handed to the "CameraHandler" activation: where the host wants the camera's
// operations. Words 1 and 2 are the host's and keep what it put there.
#pragma once

#include "camera_records.h"
#include "host/host_call.h"
#include "host/instance_function_table.h"

namespace velqua::host {

constexpr const char* kCameraHandlerClass = "CameraHandler";
constexpr int kCameraHandlerVersion = 1;

struct CameraHandlerTable {
  // Word 0: the host's instance table, filled through this address.
  InstanceFunctionTable* instanceFunctions;
  std::uintptr_t hostWord1;
  std::uintptr_t hostWord2;
  // Word 3: reads the instance's channels at the host's current time. Returns 0. Only the
  // instance is read; the host may pass more.
  int(VELQUA_HOSTCALL* refresh)(void* instance, const void* hostAccess);
  // Word 4: writes the preview matrix for a camera frame. Returns 1.
  int(VELQUA_HOSTCALL* preview)(void* instance, ProjectionMatrix* matrix,
                                const CameraFrame* frame);
  // Word 5: writes the ray through film position (x, y). Returns 1. Called once per film
  // sample; it calls no host service.
  int(VELQUA_HOSTCALL* evaluate)(void* instance, double x, double y, RayResult* ray,
                                 const CameraFrame* frame);
  // Word 6: the camera's flags for an instance; the module returns 0.
  int(VELQUA_HOSTCALL* flags)(void* instance);
};

static_assert(offsetof(CameraHandlerTable, hostWord1) == 1 * kWord, "word 1");
static_assert(offsetof(CameraHandlerTable, refresh) == 3 * kWord, "word 3");
static_assert(offsetof(CameraHandlerTable, preview) == 4 * kWord, "word 4");
static_assert(offsetof(CameraHandlerTable, evaluate) == 5 * kWord, "word 5");
static_assert(offsetof(CameraHandlerTable, flags) == 6 * kWord, "word 6");
static_assert(sizeof(CameraHandlerTable) == 7 * kWord, "words 0 to 6");
#if VELQUA_HOST_32BIT
static_assert(offsetof(CameraHandlerTable, evaluate) == 20 && sizeof(CameraHandlerTable) == 28,
              "CameraHandlerTable on the host");
#endif

}  // namespace velqua::host
