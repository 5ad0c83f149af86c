// The module's export: the entry record the host reads when it loads the file, the server
// table it points to, and the entry record's two hooks.
#include "host/camera_handler_table.h"
#include "host/interface_record.h"
#include "host/module_descriptor.h"
#include "module/entry_points.h"
#include "module/module_services.h"

#if defined(_WIN32)
#define VELQUA_EXPORT __declspec(dllexport)
#else
#define VELQUA_EXPORT __attribute__((visibility("default")))
#endif

namespace velqua::host {

ModuleServices gServices = {nullptr, nullptr, nullptr, nullptr};

void VELQUA_HOSTCALL emptyHook() {}

namespace {

int VELQUA_HOSTCALL moduleStartup() { return 4; }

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
