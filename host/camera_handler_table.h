// The host record handed to the "CameraHandler" activation: where the host wants the camera's
// operations. Words 1 and 2 are the host's and keep what it put there.
//
// The calls in a camera's life, all on the main thread but ray evaluation: the host activates
// the server (version 1), which looks up its services and fills this table and the instance
// table; create makes an instance with its five channels for a camera item; refresh reads the
// channels at the host's current time into the instance, before previews and rays that should
// see that time; preview writes the matrix for the viewports; evaluate, from the render threads
// at once, writes one ray per film sample from the values the last refresh or panel edit left;
// save and load move the instance through a scene stream (load after create, onto its fresh
// channels); destroy releases the channels and the instance, after the last call that names it.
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
  // Word 3: reads the instance's channels at the host's current time into its five values.
  // Returns 0. Only the instance is read; the host may pass more. It writes the instance, so
  // the host makes no ray evaluation of that instance meanwhile.
  // [main thread]
  int(VELQUA_HOSTCALL* refresh)(void* instance, const void* hostAccess);
  // Word 4: writes the preview matrix for a camera frame. Returns 1. Like evaluate it writes
  // nothing but the matrix and calls no host service.
  // [main thread]
  int(VELQUA_HOSTCALL* preview)(void* instance, ProjectionMatrix* matrix,
                                const CameraFrame* frame);
  // Word 5: writes the ray through film position (x, y). Returns 1. Called once per film
  // sample; it reads the instance and the frame, writes only the ray (the caller's) and calls
  // no host service, so it needs no lock.
  // [render threads, concurrently]
  int(VELQUA_HOSTCALL* evaluate)(void* instance, double x, double y, RayResult* ray,
                                 const CameraFrame* frame);
  // Word 6: the camera's flags for an instance; the module returns 0.
  // [main thread]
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
