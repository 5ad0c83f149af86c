// One row of a panel's data descriptions: value id, name, data type. A row of three zero words
// ends the list; the list must live as long as the panel.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

struct PanelDataDescription {
  std::uintptr_t valueId;
  const char* name;
  const char* dataType;
};

static_assert(offsetof(PanelDataDescription, name) == 1 * kWord, "word 1");
static_assert(offsetof(PanelDataDescription, dataType) == 2 * kWord, "word 2");
static_assert(sizeof(PanelDataDescription) == 3 * kWord, "three words a row");
#if VELQUA_HOST_32BIT
static_assert(sizeof(PanelDataDescription) == 12, "12 bytes a row on the host");
#endif

}  // namespace velqua::host
