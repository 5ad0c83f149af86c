// The "CameraHandler" server's activation: it keeps the host services the camera needs and
// fills the two tables the host hands over with the camera's entries.
#include "camera.h"
#include "host/camera_handler_table.h"
#include "host/item_info.h"
#include "host/service_names.h"
#include "host/time_info.h"
#include "module/entry_points.h"
#include "module/module_services.h"

namespace velqua::host {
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

int VELQUA_HOSTCALL handlerFlags(void*) { return 0; }

}  // namespace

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

}  // namespace velqua::host
