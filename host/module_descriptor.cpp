// The module's export and the "CameraHandler" server: the descriptor the host reads when it
// loads the file, the server table, and the activation that hands the camera to the host.
#include "host/module_descriptor.h"

#include "camera.h"
#include "host/camera_server.h"
#include "host/interface_record.h"
#include "host/item_info.h"
#include "host/module_services.h"
#include "host/service_names.h"
#include "host/time_info.h"

#if defined(_WIN32)
#define VELQUA_EXPORT __declspec(dllexport)
#else
#define VELQUA_EXPORT __attribute__((visibility("default")))
#endif

namespace velqua::host {

ModuleServices gServices = {nullptr, nullptr, nullptr, nullptr};

int VELQUA_HOSTCALL moduleStartup() { return 4; }

// Shutdown and both panel hooks: whatever the host passes is ignored.
void VELQUA_HOSTCALL emptyHook() {}

namespace {

// Slots 4 and 5 of the handler: the camera mathematics with the host's view of the instance.
int VELQUA_HOSTCALL previewSlot(void* instance, ProjectionMatrix* matrix,
                                const CameraFrame* frame) {
  return buildPreviewProjection(static_cast<const CameraInstance*>(instance), matrix, frame);
}

int VELQUA_HOSTCALL evaluateSlot(void* instance, double x, double y, RayResult* ray,
                                 const CameraFrame* frame) {
  return evaluateRay(static_cast<const CameraInstance*>(instance), x, y, ray, frame);
}

}  // namespace

int VELQUA_HOSTCALL handlerFlags(void*) { return 0; }

int VELQUA_HOSTCALL activateCameraHandler(int version, GlobalLookup lookup, void* local,
                                          void*) {
  if (version != kCameraHandlerVersion) return 1;
  gServices.lookup = lookup;

  // Every lookup is made, whatever the earlier ones gave.
  void* channels = lookup(kChannelFunctionsName, 0);
  void* items = lookup(kItemInfoName, 0);
  void* envelopes = lookup(kAnimationEnvelopesName, 0);
  void* time = lookup(kTimeInfoName, 0);
  if (!channels || !items || !envelopes || !time) return 2;

  // Kept only from a complete set: cameras made under an earlier activation go on working.
  gServices.channels = static_cast<const ChannelFunctions*>(channels);
  gServices.items = static_cast<const ItemInfo*>(items);

  CameraHandlerTable* handler = static_cast<CameraHandlerTable*>(local);
  InstanceFunctionTable* instance = handler->instanceFunctions;
  instance->hostData = reinterpret_cast<void*>(lookup);
  instance->create = &createInstance;
  instance->destroy = &destroyInstance;
  instance->copy = &copyInstance;
  instance->load = &loadInstance;
  instance->save = &saveInstance;
  instance->describe = &describeInstance;

  handler->refresh = &refreshParameters;
  handler->preview = &previewSlot;
  handler->evaluate = &evaluateSlot;
  handler->flags = &handlerFlags;
  return 0;
}

namespace {

constexpr const char* kServerName = "Norvane0.1.2";

// =============================================================================================
// Server table, read by the host through the descriptor below.
constexpr ServerRecord kServers[] = {
    {kCameraHandlerClass, kServerName, &activateCameraHandler, 0},
    {kCameraInterfaceClass, kServerName, &activateCameraInterface, 0},
    {nullptr, nullptr, nullptr, 0},
};

}  // namespace
}  // namespace velqua::host

// The module's one export.
extern "C" VELQUA_EXPORT const velqua::host::ModuleDescriptor _mod_descrip;
const velqua::host::ModuleDescriptor _mod_descrip = {
    velqua::host::kModuleIdentification,
    3,
    0x300,
    &velqua::host::moduleStartup,
    &velqua::host::emptyHook,
    velqua::host::kServers,
};
