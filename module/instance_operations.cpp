// The life of one camera instance: creation with its five channels, refresh from the channels
// at the host's time, copy, destruction, and the instance's persisted form in scene streams.
//
// The persisted form is, in order: the five channels' own data in the canonical order, each as
// the host's channel save writes it, then five 32-bit floats (the five values in the same
// order). Nothing else: no header, version or count.
//
// A channel the host refused has a null handle, and a null handle never reaches the host.
// Refresh skips it (its value keeps what it had). Save writes a stand-in in its place so the
// stream still holds five channel items: a temporary channel of that row's kind, given the
// current value as initial value, saved and destroyed. Load reads the item into a stand-in made
// the same way and destroys it. So a scene saved from such a camera loads here and into a camera
// whose channels are all present. If even the stand-in is refused, save and load fail with an
// error of their own: a stream with an item missing would not load back.
#include <cstdlib>

#include "camera_instance.h"
#include "host/time_info.h"
#include "module/entry_points.h"
#include "module/module_services.h"
#include "module/parameter_table.h"

namespace velqua::host {
namespace {

const char* const kAllocationError = "Couldn't allocate instance data.";
const char* const kDescription = "Quorreth";
const char* const kChannelSaveError = "Couldn't save the camera's channels.";
const char* const kChannelLoadError = "Couldn't load the camera's channels.";

CameraInstance* cameraOf(void* instance) { return static_cast<CameraInstance*>(instance); }

// The 32-bit float nearest a value (ties to even; beyond the float range, an infinity).
float nearestFloat(double value) { return static_cast<float>(value); }

// A channel of the row's kind, holding the camera's current value, for a row whose own channel
// the host refused. Null when the host refuses this one too. The caller destroys it.
ChannelHandle makeStandIn(const ParameterRow& row, const CameraInstance& camera) {
  const ChannelFunctions& channels = *gServices.channels;
  ChannelHandle standIn = channels.create(row.kind, -1);
  if (standIn) channels.setInitial(standIn, &(camera.*row.value));
  return standIn;
}

// The five channels' data through one of the host's two stream slots (channel load or save),
// in the canonical order; the first error stops the walk. A refused channel's place is taken
// by a stand-in; when even that is refused, the walk fails with standInError.
template <typename State>
HostError transferChannels(const CameraInstance& camera, const State* state,
                           HostError(VELQUA_HOSTCALL* transfer)(ChannelHandle, const State*),
                           HostError standInError) {
  for (const ParameterRow& row : kParameters) {
    ChannelHandle channel = camera.*row.handle;
    if (channel) {
      HostError error = transfer(channel, state);
      if (error) return error;
      continue;
    }
    ChannelHandle standIn = makeStandIn(row, camera);
    if (!standIn) return standInError;
    HostError error = transfer(standIn, state);
    gServices.channels->destroy(standIn);
    if (error) return error;
  }
  return nullptr;
}

ChannelHandle createParameterChannel(int kind, const char* name, void* group,
                                     const double* initialValue) {
  const ChannelFunctions& channels = *gServices.channels;
  ChannelHandle channel = channels.create(kind, -1);
  if (!channel) return nullptr;
  channels.setup(channel, name, group, nullptr, nullptr, nullptr, nullptr);
  channels.setInitial(channel, initialValue);
  return channel;
}

void evaluateParameters(CameraInstance* camera, double time) {
  const ChannelFunctions& channels = *gServices.channels;
  for (const ParameterRow& row : kParameters) {
    ChannelHandle channel = camera->*row.handle;
    if (!channel) continue;
    double value[3] = {0.0, 0.0, 0.0};
    channels.evaluate(channel, time, 0, value);
    camera->*row.value = value[0];
  }
}

}  // namespace

void* VELQUA_HOSTCALL createInstance(void*, void* item, HostError* error) {
  // One zero-filled record from the process heap: every handle starts null.
  CameraInstance* camera = static_cast<CameraInstance*>(std::calloc(1, sizeof(CameraInstance)));
  if (!camera) {
    if (error) *error = kAllocationError;
    return nullptr;
  }
  setDefaultValues(*camera);
  camera->channelGroup = gServices.items->channelGroup(item);

  // Each channel starts from its field's default; a refused one stays null.
  for (const ParameterRow& row : kParameters) {
    camera->*row.handle = createParameterChannel(row.kind, row.channelName, camera->channelGroup,
                                                 &(camera->*row.value));
  }
  return camera;
}

void VELQUA_HOSTCALL destroyInstance(void* instance) {
  CameraInstance* camera = cameraOf(instance);
  for (const ParameterRow& row : kParameters) {
    if (camera->*row.handle) gServices.channels->destroy(camera->*row.handle);
  }
  std::free(camera);
}

HostError VELQUA_HOSTCALL copyInstance(void* destination, const void* source) {
  // Values only: each instance keeps its own channels and group.
  CameraInstance* to = cameraOf(destination);
  const CameraInstance* from = static_cast<const CameraInstance*>(source);
  for (const ParameterRow& row : kParameters) to->*row.value = from->*row.value;
  return nullptr;
}

int VELQUA_HOSTCALL refreshParameters(void* instance, const void*) {
  // The time record is looked up anew on every refresh; without one the values stay.
  const TimeInfo* time = static_cast<const TimeInfo*>(gServices.lookup(kTimeInfoName, 0));
  if (time) evaluateParameters(cameraOf(instance), time->currentTime);
  return 0;
}

HostError VELQUA_HOSTCALL loadInstance(void* instance, const LoadState* state) {
  CameraInstance* camera = cameraOf(instance);

  // The five channels' data; the first error stops the load with the values untouched.
  HostError error = transferChannels(*camera, state, gServices.channels->load, kChannelLoadError);
  if (error) return error;

  // Then the five values; a value whose float the stream did not give keeps what it had.
  float stored[kParameterCount] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  int read = state->readFloats(state->streamData, stored, kParameterCount);
  if (read < 0) read = 0;
  if (read > kParameterCount) read = kParameterCount;
  for (int i = 0; i < read; ++i) camera->*kParameters[i].value = static_cast<double>(stored[i]);
  return nullptr;
}

HostError VELQUA_HOSTCALL saveInstance(void* instance, const SaveState* state) {
  const CameraInstance* camera = cameraOf(instance);

  // The five channels' data; the first error stops the save.
  HostError error = transferChannels(*camera, state, gServices.channels->save, kChannelSaveError);
  if (error) return error;

  // Then the five values, each at the nearest float, in one write.
  float stored[kParameterCount];
  for (int i = 0; i < kParameterCount; ++i) stored[i] = nearestFloat(camera->*kParameters[i].value);
  state->writeFloats(state->streamData, stored, kParameterCount);
  return nullptr;
}

const char* VELQUA_HOSTCALL describeInstance(void*) { return kDescription; }

}  // namespace velqua::host
