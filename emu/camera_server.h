// The camera as the host drives it: a module's "CameraHandler" server activated and called
// through the tables its activation filled, its "CameraInterface" server activated for an
// instance, and the module's instance record read as the tests and the validator need it.
#pragma once

#include <cstdint>
#include <cstring>

#include "camera_channels.h"
#include "camera_records.h"
#include "emu/module_loader.h"
#include "host/camera_handler_table.h"
#include "host/instance_function_table.h"
#include "host/interface_record.h"

namespace velqua::emu {

// The activated "CameraHandler" server of a module: the two tables the activation filled, and
// calls through them. The handler record starts with recognisable host words so that a test
// sees whether activation kept them.
class CameraServer {
 public:
  static constexpr std::uintptr_t kHostWord1 = 0x48570001;
  static constexpr std::uintptr_t kHostWord2 = 0x48570002;

  CameraServer();
  // Activates the module's "CameraHandler" server through the current host's lookup. Returns
  // the activation's result, or -1 when the module has no such server.
  int activate(const Module& module, int version = host::kCameraHandlerVersion);
  bool active() const { return instanceFunctions.create != nullptr; }

  host::InstanceFunctionTable instanceFunctions{};
  host::CameraHandlerTable handler{};

  // Word 1 to 6 of the instance table and words 3 to 6 of the handler, as the host calls them.
  void* create(void* item, host::HostError* error = nullptr);
  void destroy(void* instance);
  host::HostError copy(void* destination, const void* source);
  host::HostError load(void* instance, const host::LoadState* state);
  host::HostError save(void* instance, const host::SaveState* state);
  const char* describe(void* instance);
  int refresh(void* instance);
  int preview(void* instance, ProjectionMatrix* matrix, const CameraFrame* frame);
  int evaluateRay(void* instance, double x, double y, RayResult* ray, const CameraFrame* frame) {
    return handler.evaluate(instance, x, y, ray, frame);
  }
  int flags(void* instance);
};

// Activates the module's "CameraInterface" server for an instance through the current host's
// lookup, with record word 0 set to the instance and words 1 to 3 to recognisable host values.
// Returns the activation's result, or -1 when the module has no such server. The panel, if
// one was made, is host.panel(record->panel).
int activateCameraInterface(const Module& module, void* instance, host::InterfaceRecord* record,
                            int version = host::kCameraInterfaceVersion);
constexpr std::uintptr_t kInterfaceRecordFill = 0x49520000;  // words 1..3 hold +1, +2, +3

// The panel value ids of the five parameters, in the canonical order (parameter 0 to 4): the
// ids the module's controls declare, which its panel getter and setter answer.
constexpr std::uint32_t kValueIds[kChannelCount] = {0x8001, 0x8003, 0x8004, 0x8005, 0x8006};

// The camera's channel handles as the module holds them: the instance is the module's record,
// whose layout core/camera_instance.h gives (parameter 0 to 4 in the canonical order).
void* channelHandleOf(const void* instance, int parameter);
// The instance's value of parameter 0 to 4, read from the module's record (0 for any other
// number). Inline and by its bytes: on 32-bit x86 a double returned from a call passes through
// an x87 register, which would quiet a signalling NaN.
inline __attribute__((always_inline)) double valueOf(const void* instance, int parameter) {
  double value = 0.0;
  if (parameter >= 0 && parameter < kChannelCount)
    std::memcpy(&value, static_cast<const unsigned char*>(instance) + 8 * parameter, sizeof value);
  return value;
}

}  // namespace velqua::emu
