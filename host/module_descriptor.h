// The module's entry record, exported as the data symbol _mod_descrip, and its server table.
// The host reads both when it loads the module file; they are constant for the life of the module.
#pragma once

#include "host/global_lookup.h"
#include "host/host_call.h"

namespace velqua::host {

constexpr std::uintptr_t kModuleIdentification = 0x04121994;

using ModuleStartup = int(VELQUA_HOSTCALL*)();
// Called with whatever the host passes; the module's one ignores it.
using ModuleHook = void(VELQUA_HOSTCALL*)();

// The activation of one server. version: the interface version the host asks for; lookup: the
// host's service lookup; local: the host record of the server's class, owned by the host and
// valid for this call; serverData: host data the module does not read. Result: 0 success,
// 1 version not supported, 2 a required host service missing.
using ActivateFunction = int(VELQUA_HOSTCALL*)(int version, GlobalLookup lookup, void* local,
                                               void* serverData);

struct ServerRecord {
  const char* className;   // "CameraHandler", "CameraInterface"; null ends the table
  const char* serverName;  // the name the host lists the server under
  ActivateFunction activate;
  std::uintptr_t reserved;  // zero
};

struct ModuleDescriptor {
  std::uintptr_t identification;  // kModuleIdentification
  std::uintptr_t hostWord1;       // 3
  std::uintptr_t hostWord2;       // 0x300
  ModuleStartup startup;          // returns 4
  ModuleHook shutdown;            // does nothing
  const ServerRecord* servers;    // ended by an all-zero record
};

static_assert(sizeof(ServerRecord) == 4 * kWord, "ServerRecord is four words");
static_assert(offsetof(ServerRecord, serverName) == 1 * kWord, "serverName is word 1");
static_assert(offsetof(ServerRecord, activate) == 2 * kWord, "activate is word 2");
static_assert(offsetof(ServerRecord, reserved) == 3 * kWord, "reserved is word 3");
static_assert(sizeof(ModuleDescriptor) == 6 * kWord, "ModuleDescriptor is six words");
static_assert(offsetof(ModuleDescriptor, startup) == 3 * kWord, "startup is word 3");
static_assert(offsetof(ModuleDescriptor, shutdown) == 4 * kWord, "shutdown is word 4");
static_assert(offsetof(ModuleDescriptor, servers) == 5 * kWord, "servers is word 5");
#if VELQUA_HOST_32BIT
static_assert(sizeof(ServerRecord) == 16, "ServerRecord is 16 bytes on the host");
static_assert(sizeof(ModuleDescriptor) == 24, "ModuleDescriptor is 24 bytes on the host");
static_assert(offsetof(ModuleDescriptor, hostWord1) == 0x04, "word at 0x04");
static_assert(offsetof(ModuleDescriptor, hostWord2) == 0x08, "word at 0x08");
static_assert(offsetof(ModuleDescriptor, startup) == 0x0C, "startup at 0x0C");
static_assert(offsetof(ModuleDescriptor, shutdown) == 0x10, "shutdown at 0x10");
static_assert(offsetof(ModuleDescriptor, servers) == 0x14, "servers at 0x14");
static_assert(offsetof(ServerRecord, activate) == 0x08, "activate at 0x08");
#endif

}  // namespace velqua::host
