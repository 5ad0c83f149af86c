// "LWVParmFuncs 2": the host's animated channels. A channel handle is opaque; the module owns
// each channel it creates until it destroys it. The module calls these slots only from its
// instance operations and the panel's setter, never from ray evaluation.
#pragma once

#include "camera_instance.h"
#include "host/host_call.h"
#include "host/stream_records.h"

namespace velqua::host {

constexpr const char* kChannelFunctionsName = "LWVParmFuncs 2";

using velqua::ChannelHandle;  // the camera instance's own (camera_instance.h)

// Channel kind codes the camera uses: a distance, a percentage, an angle.
constexpr int kChannelDistance = 16;
constexpr int kChannelPercent = 32;
constexpr int kChannelAngle = 64;

struct ChannelFunctions {
  // Slot 0: a new channel of a kind; the module passes -1 as flags. Null when refused.
  // [main thread]
  ChannelHandle(VELQUA_HOSTCALL* create)(int kind, int flags);
  // Slot 1: destroys a channel the module created.
  // [main thread]
  void(VELQUA_HOSTCALL* destroy)(ChannelHandle channel);
  // Slot 2: names the channel and joins it to a channel group; the four words are zero.
  // [main thread]
  int(VELQUA_HOSTCALL* setup)(ChannelHandle channel, const char* name, void* group, void* zero1,
                              void* zero2, void* zero3, void* zero4);
  std::uintptr_t slot3;
  // Slot 4: reads the channel's data from a scene stream. Null on success, else an error.
  // [main thread]
  HostError(VELQUA_HOSTCALL* load)(ChannelHandle channel, const LoadState* state);
  // Slot 5: writes the channel's data to a scene stream. Null on success, else an error.
  // [main thread]
  HostError(VELQUA_HOSTCALL* save)(ChannelHandle channel, const SaveState* state);
  // Slot 6: the channel's value at a time, written into value[0]; the host may write all three.
  // The returned number is the host's and the module discards it.
  // [main thread]
  double(VELQUA_HOSTCALL* evaluate)(ChannelHandle channel, double time, int zero, double* value);
  // Slot 7: sets the channel's initial value from *value (read during the call).
  // [main thread]
  int(VELQUA_HOSTCALL* setInitial)(ChannelHandle channel, const double* value);
};

static_assert(offsetof(ChannelFunctions, destroy) == 1 * kWord, "slot 1");
static_assert(offsetof(ChannelFunctions, setup) == 2 * kWord, "slot 2");
static_assert(offsetof(ChannelFunctions, load) == 4 * kWord, "slot 4");
static_assert(offsetof(ChannelFunctions, save) == 5 * kWord, "slot 5");
static_assert(offsetof(ChannelFunctions, evaluate) == 6 * kWord, "slot 6");
static_assert(offsetof(ChannelFunctions, setInitial) == 7 * kWord, "slot 7");
static_assert(sizeof(ChannelFunctions) == 8 * kWord, "slots 0 to 7");
#if VELQUA_HOST_32BIT
static_assert(offsetof(ChannelFunctions, evaluate) == 24 && sizeof(ChannelFunctions) == 32,
              "ChannelFunctions on the host");
#endif

}  // namespace velqua::host
