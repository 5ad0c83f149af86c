// The "CameraInterface" server: the camera's settings panel, described to the host's "LWXPanel"
// service by three constant tables and two value callbacks. The host draws and runs the panel;
// the module keeps nothing of it.
#include "host/camera_handler_table.h"
#include "host/interface_record.h"
#include "host/xpanel_functions.h"
#include "module/entry_points.h"
#include "module/module_services.h"
#include "module/parameter_table.h"

namespace velqua::host {
namespace {

constexpr PanelControl controlRow(int i) {
  return {kParameters[i].valueId, kParameters[i].label, kParameters[i].controlClass};
}

// =============================================================================================
// Control list: one control a parameter, in the canonical order, then an all-zero row.
constexpr PanelControl panelControls[] = {
    controlRow(0), controlRow(1), controlRow(2), controlRow(3), controlRow(4), {0, nullptr, nullptr},
};

constexpr const char* kNoName = "";

constexpr PanelDataDescription dataRow(int i) {
  return {kParameters[i].valueId, kNoName, kParameters[i].controlClass};
}

// =============================================================================================
// Data descriptions: unnamed, each of its control's type, then an all-zero row.
constexpr PanelDataDescription panelDataDescriptions[] = {
    dataRow(0), dataRow(1), dataRow(2), dataRow(3), dataRow(4), {0, nullptr, nullptr},
};

// Hint tags.
constexpr HintWord kGroupTag = 0x3D01FE81;
constexpr HintWord kTitleTag = 0x3D000B03;
constexpr HintWord kHookTag = 0x3D000F01;
constexpr HintWord kSecondHookTag = 0x3D001302;
constexpr HintWord kLowerBoundTag = 0x3D014002;
constexpr HintWord kUpperBoundTag = 0x3D014102;
constexpr HintWord kScreenHeightTag = 0x3D014202;
constexpr HintWord kEnd = 0;

// Control groups: screen height; the two shifts; heading and pitch.
constexpr HintWord kSizeGroup = 0x8007;
constexpr HintWord kShiftGroup = 0x8008;
constexpr HintWord kTiltGroup = 0x8009;

constexpr HintWord idOf(int i) { return kParameters[i].valueId; }
// A signed number in a hint word (two's complement over the word).
constexpr HintWord number(int value) { return static_cast<HintWord>(static_cast<std::intptr_t>(value)); }

// The hint stream as laid out word by word; texts and hooks sit in words of their own type so
// that the whole stream is a constant the loader places, with no code run at load.
struct PanelHintStream {
  HintWord sizeGroup[4];
  HintWord shiftGroup[5];
  HintWord tiltGroup[5];
  HintWord titleTag, titleZero;
  const char* title;
  HintWord titleEnd;
  HintWord hookTag;
  PanelHook hook;
  HintWord secondHookTag;
  PanelHook secondHook;
  HintWord secondHookZero;
  HintWord bounds[10][3];
  HintWord end;
};

static_assert(sizeof(PanelHintStream) == 54 * kWord, "the hint stream is 54 words");
#if VELQUA_HOST_32BIT
static_assert(sizeof(PanelHintStream) == 216, "216 bytes on the host");
#endif

// =============================================================================================
// Hint stream: the three groups, the title, the two hooks, then each control's bounds.
constexpr PanelHintStream panelHints = {
    {kGroupTag, kSizeGroup, idOf(0), kEnd},
    {kGroupTag, kShiftGroup, idOf(1), idOf(2), kEnd},
    {kGroupTag, kTiltGroup, idOf(3), idOf(4), kEnd},
    kTitleTag, 0, kPanelTitle, 0,
    kHookTag, &emptyHook,
    kSecondHookTag, &emptyHook, 0,
    {
        {kLowerBoundTag, idOf(0), number(0)},
        {kScreenHeightTag, idOf(0), number(1)},
        {kLowerBoundTag, idOf(1), number(-1000)},
        {kUpperBoundTag, idOf(1), number(1000)},
        {kLowerBoundTag, idOf(2), number(-1000)},
        {kUpperBoundTag, idOf(2), number(1000)},
        {kLowerBoundTag, idOf(3), number(-90)},
        {kUpperBoundTag, idOf(3), number(90)},
        {kLowerBoundTag, idOf(4), number(-90)},
        {kUpperBoundTag, idOf(4), number(90)},
    },
    kEnd,
};

// Only the five controls' ids answer, without a host call; every other id (0x8002 and the group
// ids among them) gives null. No readout is carried, so preview writes nothing into the instance.
void* VELQUA_HOSTCALL panelGetValue(void* instance, std::uint32_t valueId) {
  const ParameterRow* row = parameterByValueId(valueId);
  if (!row) return nullptr;
  return static_cast<CameraInstance*>(instance)->*row->handle;
}

int VELQUA_HOSTCALL panelSetValue(void* instance, std::uint32_t valueId, const double* value) {
  const ParameterRow* row = parameterByValueId(valueId);
  if (!row) return 0;
  // Stored as it comes: the hint bounds are the host panel's, not the camera's.
  static_cast<CameraInstance*>(instance)->*row->value = *value;
  // The camera server's class: the handler's instance is what changed.
  if (gServices.instanceUpdate) gServices.instanceUpdate(kCameraHandlerClass, instance);
  return 1;
}

}  // namespace

int VELQUA_HOSTCALL activateCameraInterface(int version, GlobalLookup lookup, void* local,
                                            void*) {
  if (version != kCameraInterfaceVersion) return 1;
  gServices.lookup = lookup;
  // A host without change notification is no error: edits are then stored silently.
  gServices.instanceUpdate = reinterpret_cast<InstanceUpdate>(lookup(kInstanceUpdateName, 0));
  const XPanelFunctions* xpanel = static_cast<const XPanelFunctions*>(lookup(kXPanelName, 0));
  if (!xpanel) return 2;

  InterfaceRecord* record = static_cast<InterfaceRecord*>(local);
  void* instance = record->instance;
  void* panel = xpanel->create(kPanelKindForm, panelControls);
  // No panel: nothing more to describe, and the record stays as the host filled it.
  if (!panel) return 0;

  xpanel->describe(panel, panelDataDescriptions, &panelGetValue, &panelSetValue);
  xpanel->hint(panel, 0, reinterpret_cast<const HintWord*>(&panelHints));
  xpanel->bindInstance(panel, instance);
  xpanel->setUserData(panel, 0, instance);

  record->panel = panel;
  record->word2 = 0;
  record->word3 = 0;
  return 0;
}

}  // namespace velqua::host
