// One entry of the module's server table: a class the module serves and its activation.
// The table is constant for the life of the module and ends with an all-zero record.
#pragma once

#include "host/global_lookup.h"
#include "host/host_call.h"

namespace velqua::host {

// The activation of one server. version: the interface version the host asks for; lookup: the
// host's service lookup; local: the host record of the server's class, owned by the host and
// valid for this call; serverData: host data the module does not read. Result: 0 success,
// 1 version not supported, 2 a required host service missing. It writes the module-wide
// service pointers, before the host calls any operation that reads them.
// [main thread]
using ActivateFunction = int(VELQUA_HOSTCALL*)(int version, GlobalLookup lookup, void* local,
                                               void* serverData);

struct ServerRecord {
  const char* className;   // "CameraHandler", "CameraInterface"; null ends the table
  const char* serverName;  // the name the host lists the server under
  ActivateFunction activate;
  std::uintptr_t reserved;  // zero
};

static_assert(sizeof(ServerRecord) == 4 * kWord, "ServerRecord is four words");
static_assert(offsetof(ServerRecord, serverName) == 1 * kWord, "serverName is word 1");
static_assert(offsetof(ServerRecord, activate) == 2 * kWord, "activate is word 2");
static_assert(offsetof(ServerRecord, reserved) == 3 * kWord, "reserved is word 3");
#if VELQUA_HOST_32BIT
static_assert(sizeof(ServerRecord) == 16, "ServerRecord is 16 bytes on the host");
static_assert(offsetof(ServerRecord, activate) == 0x08, "activate at 0x08");
#endif

}  // namespace velqua::host
