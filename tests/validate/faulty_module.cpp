// A camera module for testing velqua-validate itself: it loads the real module (the file named
// by VELQUA_REAL_MODULE) and hands the host the real servers with one fault added, chosen by
// VELQUA_FAULT:
//   scribble  evaluateRay writes one byte past its RayResult
//   alloc     evaluateRay allocates and frees a block
//   leak      createInstance allocates a block that nothing frees
//   crash     evaluateRay writes through a null pointer
//   race      evaluateRay writes the instance's screen height back (the same value), a data race
//             when several threads evaluate one instance
// It also exports a second symbol, which the loading check must refuse.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "camera_records.h"
#include "host/camera_handler_table.h"
#include "host/instance_function_table.h"
#include "host/module_descriptor.h"

extern "C" __attribute__((visibility("default"))) int velqua_faulty_extra_export;
int velqua_faulty_extra_export = 1;

namespace {

using namespace velqua;

const host::ModuleDescriptor* gReal = nullptr;
const char* gFault = "";
decltype(host::CameraHandlerTable::evaluate) gEvaluate = nullptr;
decltype(host::InstanceFunctionTable::create) gCreate = nullptr;

bool is(const char* fault) { return std::strcmp(gFault, fault) == 0; }

bool loadReal() {
  if (gReal) return true;
  const char* path = std::getenv("VELQUA_REAL_MODULE");
  const char* fault = std::getenv("VELQUA_FAULT");
  gFault = fault ? fault : "";
  void* handle = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  gReal = handle ? static_cast<const host::ModuleDescriptor*>(dlsym(handle, "_mod_descrip")) : nullptr;
  return gReal != nullptr;
}

int evaluate(void* instance, double x, double y, RayResult* ray, const CameraFrame* frame) {
  const int result = gEvaluate(instance, x, y, ray, frame);
  if (is("scribble")) reinterpret_cast<volatile unsigned char*>(ray + 1)[0] ^= 1;
  if (is("alloc")) {
    void* volatile block = std::malloc(16);
    std::free(block);
  }
  if (is("crash")) *static_cast<volatile int*>(nullptr) = 1;
  if (is("race")) {
    volatile double* value = static_cast<volatile double*>(instance);
    *value = *value;
  }
  return result;
}

void* create(void* hostData, void* item, host::HostError* error) {
  if (is("leak")) {
    void* volatile block = std::malloc(32);
    (void)block;
  }
  return gCreate(hostData, item, error);
}

int activateHandler(int version, host::GlobalLookup lookup, void* local, void* serverData) {
  if (!loadReal()) return 2;
  const int result = gReal->servers[0].activate(version, lookup, local, serverData);
  if (result != 0) return result;
  auto* handler = static_cast<host::CameraHandlerTable*>(local);
  gEvaluate = handler->evaluate;
  handler->evaluate = &evaluate;
  gCreate = handler->instanceFunctions->create;
  handler->instanceFunctions->create = &create;
  return 0;
}

int activateInterface(int version, host::GlobalLookup lookup, void* local, void* serverData) {
  if (!loadReal()) return 2;
  return gReal->servers[1].activate(version, lookup, local, serverData);
}

int startup() { return 4; }
void shutdown() {}

const host::ServerRecord kServers[] = {
    {"CameraHandler", "Norvane0.1.2", &activateHandler, 0},
    {"CameraInterface", "Norvane0.1.2", &activateInterface, 0},
    {nullptr, nullptr, nullptr, 0},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const host::ModuleDescriptor _mod_descrip = {
    host::kModuleIdentification, 3, 0x300, &startup, &shutdown, kServers,
};
