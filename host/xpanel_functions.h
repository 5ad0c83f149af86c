// "LWXPanel": the host's declarative panels. Panels belong to the host.
#pragma once

#include "host/host_call.h"
#include "host/panel_tables.h"

namespace velqua::host {

constexpr const char* kXPanelName = "LWXPanel";
constexpr int kPanelKindForm = 1;

struct XPanelFunctions {
  std::uintptr_t slots0to1[2];
  // Slot 2: a new panel of a kind from a control list (read during the call or kept; the
  // list must live as long as the panel). Null when the host makes none.
  // [main thread]
  void*(VELQUA_HOSTCALL* create)(int kind, const PanelControl* controls);
  std::uintptr_t slot3;
  // Slot 4: the panel's data descriptions and the callbacks that read and write its values.
  // [main thread]
  void(VELQUA_HOSTCALL* describe)(void* panel, const PanelDataDescription* data,
                                  PanelGetter getter, PanelSetter setter);
  // Slot 5: hints for the panel (0 selects the whole panel); the stream must outlive it.
  // [main thread]
  void(VELQUA_HOSTCALL* hint)(void* panel, std::uint32_t valueId, const HintWord* hints);
  std::uintptr_t slot6;
  // Slot 7: data handed to the panel for a value id (0: the whole panel).
  // [main thread]
  void(VELQUA_HOSTCALL* setUserData)(void* panel, std::uint32_t valueId, void* data);
  std::uintptr_t slots8to9[2];
  // Slot 10: the instance the getter and setter receive as their first argument.
  // [main thread]
  void(VELQUA_HOSTCALL* bindInstance)(void* panel, void* instance);
};

static_assert(offsetof(XPanelFunctions, create) == 2 * kWord, "slot 2");
static_assert(offsetof(XPanelFunctions, describe) == 4 * kWord, "slot 4");
static_assert(offsetof(XPanelFunctions, hint) == 5 * kWord, "slot 5");
static_assert(offsetof(XPanelFunctions, setUserData) == 7 * kWord, "slot 7");
static_assert(offsetof(XPanelFunctions, bindInstance) == 10 * kWord, "slot 10");
#if VELQUA_HOST_32BIT
static_assert(offsetof(XPanelFunctions, bindInstance) == 40, "slot 10 on the host");
#endif

}  // namespace velqua::host
