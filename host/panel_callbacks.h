// The value callbacks a panel calls, with the instance bound to the panel as first argument.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

// Getter: the value the panel shows for a value id (for the camera, a channel handle that the
// instance keeps owning), or null.
// [main thread]
using PanelGetter = void*(VELQUA_HOSTCALL*)(void* instance, std::uint32_t valueId);
// Setter: stores the edited number for a value id, read during the call. 1 when the id is
// known, 0 otherwise. It writes the instance, so no ray evaluation of it runs meanwhile.
// [main thread]
using PanelSetter = int(VELQUA_HOSTCALL*)(void* instance, std::uint32_t valueId,
                                          const double* value);

}  // namespace velqua::host
