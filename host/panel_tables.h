// The rows and words of a declarative panel description: control list, data descriptions and
// the hint stream, and the value callbacks the host's panel calls.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

// One control: value id, label, control class. A row of three zero words ends the list.
struct PanelControl {
  std::uintptr_t valueId;
  const char* label;
  const char* controlClass;
};

// One data description: value id, name, data type. A row of three zero words ends the list.
struct PanelDataDescription {
  std::uintptr_t valueId;
  const char* name;
  const char* dataType;
};

static_assert(offsetof(PanelControl, label) == 1 * kWord, "word 1");
static_assert(offsetof(PanelControl, controlClass) == 2 * kWord, "word 2");
static_assert(sizeof(PanelControl) == 3 * kWord, "three words a row");
static_assert(offsetof(PanelDataDescription, name) == 1 * kWord, "word 1");
static_assert(offsetof(PanelDataDescription, dataType) == 2 * kWord, "word 2");
static_assert(sizeof(PanelDataDescription) == 3 * kWord, "three words a row");
#if VELQUA_HOST_32BIT
static_assert(sizeof(PanelControl) == 12 && sizeof(PanelDataDescription) == 12,
              "12 bytes a row on the host");
#endif

// The hint stream is a run of words: a tag word, then its arguments. The tag's low byte gives
// the argument count (1 to 3), or 0x81 for one argument followed by a 0-ended list. A lone 0
// tag ends the stream. Numbers are signed words; texts and hooks are passed as pointers.
using HintWord = std::uintptr_t;
constexpr HintWord kHintListTag = 0x81;

// Getter: the value the panel shows for a value id (for the camera, a channel handle), or null.
using PanelGetter = void*(VELQUA_HOSTCALL*)(void* instance, std::uint32_t valueId);
// Setter: stores the edited number for a value id. 1 when the id is known, 0 otherwise.
using PanelSetter = int(VELQUA_HOSTCALL*)(void* instance, std::uint32_t valueId,
                                          const double* value);
// A panel hook: called at moments of the host's choosing, with arguments of its choosing.
using PanelHook = void(VELQUA_HOSTCALL*)();

}  // namespace velqua::host
