// The camera as the host drives it: activations and calls through the tables they filled.
#include "emu/camera_server.h"

#include "camera_instance.h"
#include "emu/host.h"

namespace velqua::emu {

// Calls a camera module the way its host would, through two function tables that the module itself
// fills. Construction links the handler record to the instance table and sets its two marker
// words; activate passes that record to the module's server, and the other methods forward through
// the pointers left there. Activation therefore has to come first, because the forwarding methods
// call their pointers without testing them. activateCameraInterface takes the same route with a
// separate record for one instance, while channelHandleOf reads the instance's own record without
// calling the module.
CameraServer::CameraServer() {
  handler.instanceFunctions = &instanceFunctions;
  handler.hostWord1 = kHostWord1;
  handler.hostWord2 = kHostWord2;
}

int CameraServer::activate(const Module& module, int version) {
  const host::ServerRecord* server = module.server(host::kCameraHandlerClass);
  if (!server || !server->activate) return -1;
  return server->activate(version, Host::globalLookup(), &handler, nullptr);
}

void* CameraServer::create(void* item, host::HostError* error) {
  host::HostError ignored = nullptr;
  // The module is handed a writable error slot even when the caller passes none; what it writes
  // there is then dropped.
  return instanceFunctions.create(instanceFunctions.hostData, item, error ? error : &ignored);
}
void CameraServer::destroy(void* instance) { instanceFunctions.destroy(instance); }
host::HostError CameraServer::copy(void* destination, const void* source) {
  return instanceFunctions.copy(destination, source);
}
host::HostError CameraServer::load(void* instance, const host::LoadState* state) {
  return instanceFunctions.load(instance, state);
}
host::HostError CameraServer::save(void* instance, const host::SaveState* state) {
  return instanceFunctions.save(instance, state);
}
const char* CameraServer::describe(void* instance) { return instanceFunctions.describe(instance); }
int CameraServer::refresh(void* instance) { return handler.refresh(instance, nullptr); }
int CameraServer::preview(void* instance, ProjectionMatrix* matrix, const CameraFrame* frame) {
  return handler.preview(instance, matrix, frame);
}
int CameraServer::flags(void* instance) { return handler.flags(instance); }

int activateCameraInterface(const Module& module, void* instance, host::InterfaceRecord* record,
                            int version) {
  const host::ServerRecord* server = module.server(host::kCameraInterfaceClass);
  if (!server || !server->activate) return -1;
  record->instance = instance;
  // A nonnull marker, 0x49520001, so that a caller can tell a panel pointer left as it was from
  // one the activation wrote.
  record->panel = reinterpret_cast<void*>(kInterfaceRecordFill + 1);
  record->word2 = kInterfaceRecordFill + 2;
  record->word3 = kInterfaceRecordFill + 3;
  return server->activate(version, Host::globalLookup(), record, nullptr);
}

void* channelHandleOf(const void* instance, int parameter) {
  const CameraInstance* camera = static_cast<const CameraInstance*>(instance);
  // The array order is the parameter numbering, so it must stay in step with valueOf and
  // kValueIds.
  void* const handles[kChannelCount] = {camera->filmSizeParam, camera->hShiftParam, camera->vShiftParam,
                            camera->hTiltParam, camera->vTiltParam};
  return parameter >= 0 && parameter < kChannelCount ? handles[parameter] : nullptr;
}

}  // namespace velqua::emu
