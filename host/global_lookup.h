// The host's service lookup, handed to every activation.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

// Called with a service name such as "LW Time Info" and 0. Returns the service (a table of
// functions, a record, or itself a function, depending on the service), or null when the host
// does not offer it. The host owns what it returns; it stays valid while the module is loaded.
// Called by the activations, and by refresh for the time record.
// [main thread]
using GlobalLookup = void*(VELQUA_HOSTCALL*)(const char* serviceName, int flags);

}  // namespace velqua::host
