// One row of a panel's control list: value id, label, control class. A row of three zero
// words ends the list; the list must live as long as the panel.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

struct PanelControl {
  std::uintptr_t valueId;
  const char* label;
  const char* controlClass;
};

static_assert(offsetof(PanelControl, label) == 1 * kWord, "word 1");
static_assert(offsetof(PanelControl, controlClass) == 2 * kWord, "word 2");
static_assert(sizeof(PanelControl) == 3 * kWord, "three words a row");
#if VELQUA_HOST_32BIT
static_assert(sizeof(PanelControl) == 12, "12 bytes a row on the host");
#endif

}  // namespace velqua::host
