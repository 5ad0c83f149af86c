// The module's entry record, exported as the data symbol _mod_descrip. The host reads it and
// the server table it points to when it loads the module file; both are constant for the
// life of the module.
#pragma once

#include "host/host_call.h"
#include "host/server_record.h"

namespace velqua::host {

constexpr std::uintptr_t kModuleIdentification = 0x04121994;

// The start call; the module's returns 4.
// [main thread]
using ModuleStartup = int(VELQUA_HOSTCALL*)();
// Called with whatever the host passes; the module's one ignores it.
// [main thread]
using ModuleHook = void(VELQUA_HOSTCALL*)();

struct ModuleDescriptor {
  std::uintptr_t identification;  // kModuleIdentification
  std::uintptr_t hostWord1;       // 3
  std::uintptr_t hostWord2;       // 0x300
  ModuleStartup startup;          // returns 4
  ModuleHook shutdown;            // does nothing
  const ServerRecord* servers;    // ended by an all-zero record
};

static_assert(sizeof(ModuleDescriptor) == 6 * kWord, "ModuleDescriptor is six words");
static_assert(offsetof(ModuleDescriptor, startup) == 3 * kWord, "startup is word 3");
static_assert(offsetof(ModuleDescriptor, shutdown) == 4 * kWord, "shutdown is word 4");
static_assert(offsetof(ModuleDescriptor, servers) == 5 * kWord, "servers is word 5");
#if VELQUA_HOST_32BIT
static_assert(sizeof(ModuleDescriptor) == 24, "ModuleDescriptor is 24 bytes on the host");
static_assert(offsetof(ModuleDescriptor, hostWord1) == 0x04, "word at 0x04");
static_assert(offsetof(ModuleDescriptor, hostWord2) == 0x08, "word at 0x08");
static_assert(offsetof(ModuleDescriptor, startup) == 0x0C, "startup at 0x0C");
static_assert(offsetof(ModuleDescriptor, shutdown) == 0x10, "shutdown at 0x10");
static_assert(offsetof(ModuleDescriptor, servers) == 0x14, "servers at 0x14");
#endif

}  // namespace velqua::host
