// The emulated host: the services a camera module looks up ("LWVParmFuncs 2", "LW Item
// Info 4", "Animation Envelopes", "LW Time Info", "LWXPanel", "Instance Update"), each call to
// them recorded, the channels and panels they made, and the host's time.
//
// The module receives a plain function pointer as its global lookup, so the lookup cannot
// carry an object. Host::globalLookup serves the one "current host": the Host most recently
// constructed or made current with makeCurrent(). Construct one Host per test (or per run), and
// keep it alive for as long as any module activated through it may call a service. One thread
// at a time drives a Host; the services themselves take no locks (channel evaluation is the
// exception a renderer needs: see Channel::valueAt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camera_channels.h"
#include "host/channel_functions.h"
#include "host/global_lookup.h"
#include "host/panel_tables.h"
#include "host/time_info.h"

namespace velqua::emu {

// ---------------------------------------------------------------------------------------------
// The call record

// Which of the host's services a recorded call went to.
enum class Service {
  Lookup,          // the global lookup; text = service name, words = {flags}
  Channels,        // "LWVParmFuncs 2", by slot
  ItemInfo,        // "LW Item Info 4", by slot
  XPanel,          // "LWXPanel", by slot
  InstanceUpdate,  // "Instance Update"; text = class name, words = {instance}
};

// One call into the host, with its arguments.
//   Channels slot 0: words = {kind, flags}; result = new handle (0 when refused)
//            slot 1: words = {handle}
//            slot 2: text = channel name; words = {handle, group, zero1..zero4}
//            slot 4: words = {handle, LoadState address}; result = error address
//            slot 5: words = {handle, SaveState address}; result = error address
//            slot 6: words = {handle, zero, buffer address}; number = time
//            slot 7: words = {handle}; number = the initial value read through the pointer
//   ItemInfo slot 13: words = {item}; result = group
//   XPanel   slot 2: words = {kind, control list}; result = panel (0 when refused)
//            slot 4: words = {panel, data descriptions, getter, setter}
//            slot 5: words = {panel, value id, hint stream}
//            slot 7: words = {panel, value id, data}
//            slot 10: words = {panel, instance}
//   Lookup: text = name, words = {flags}; result = the service (0 when withheld or unknown)
struct HostCall {
  Service service = Service::Lookup;
  int slot = 0;
  std::string text;
  std::vector<std::uintptr_t> words;
  double number = 0.0;
  std::uintptr_t result = 0;
};

// ---------------------------------------------------------------------------------------------
// Channels

// A channel's keys are the camera's (core/camera_channels.h).
using velqua::Key;

// One channel of "LWVParmFuncs 2". Its handle, as the module sees it, is the Channel's address.
// The host keeps every channel it ever made (destroyed ones included) until the Host goes, so a
// handle used after destruction is recorded as a fault instead of touching freed memory.
class Channel {
 public:
  int kind() const { return kind_; }
  int serial() const { return serial_; }           // 1-based creation number in this host
  const std::string& name() const { return name_; }  // set by slot 2; empty before
  void* group() const { return group_; }             // set by slot 2
  bool named() const { return named_; }
  bool destroyed() const { return destroyCount_ > 0; }
  int destroyCount() const { return destroyCount_; }
  bool hasInitialValue() const { return hasInitial_; }
  double initialValue() const { return initial_; }
  void* handle() const { return const_cast<Channel*>(this); }

  // Keys, kept in time order; setting a key at an existing time replaces its value. A time
  // that is not a number has no place in the order: such a key is not taken.
  void setKey(double time, double value);
  // Replaces every key at once, sorted once (n log n): the same keys as setting them one by one
  // in the given order, a later key at a time replacing an earlier one's value.
  void setKeys(std::vector<Key> keys);
  void clearKeys() { keys_.clear(); }
  const std::vector<Key>& keys() const { return keys_; }

  // The value at a time: no keys gives the initial value (0 when none was set); one key gives
  // its value; otherwise linear between neighbouring keys and held beyond the first and last;
  // a time that is not a number gives that time back.
  // Reads only this channel, so any number of threads may call it while nobody edits it.
  double valueAt(double time) const;

 private:
  friend class Host;
  int kind_ = 0;
  int serial_ = 0;
  std::string name_;
  void* group_ = nullptr;
  bool named_ = false;
  int destroyCount_ = 0;
  bool hasInitial_ = false;
  double initial_ = 0.0;
  std::vector<Key> keys_;
};

// A channel's data in a scene stream, written and read only through the stream record's
// writeFloats and readFloats (word 9), as raw 32-bit items: the tag 'VQCH', the kind, the key
// count, an initial-value flag, the initial value (two items holding the double's bytes), then
// per key its time and value (two items each), in any order of time, each time a number and
// distinct. So the channel data sits in the same stream,
// and under the same faults, as the floats the module itself writes.
constexpr std::uint32_t kChannelDataTag = 0x48435156;  // "VQCH" in little-endian bytes
constexpr std::uint32_t kChannelKeyLimit = 1u << 20;   // a longer key count reads as an error
// Error texts of channel load and save.
extern const char* const kChannelCutShort;     // "Channel data cut short."
extern const char* const kChannelNotChannel;   // "Not channel data."
extern const char* const kChannelWriteFailed;  // "Channel data not written."
extern const char* const kChannelBadHandle;    // "No such channel."
extern const char* const kChannelBadKeys;      // "Channel keys malformed." (a time that is
                                               // not a number, or two keys at one time)

// ---------------------------------------------------------------------------------------------
// Panels

// One panel made through "LWXPanel" slot 2, with what the later slots handed it.
struct Panel {
  int kind = 0;
  const host::PanelControl* controls = nullptr;
  const host::PanelDataDescription* dataDescriptions = nullptr;
  host::PanelGetter getter = nullptr;
  host::PanelSetter setter = nullptr;
  const host::HintWord* hints = nullptr;
  std::uint32_t hintValueId = 0;
  void* boundInstance = nullptr;  // slot 10
  void* userData = nullptr;       // slot 7
  std::uint32_t userDataId = 0;

  // The panel at work as the host runs it: the module's getter and setter called with the
  // bound instance. Null / 0 when the module gave no callback.
  void* get(std::uint32_t valueId) const;
  int set(std::uint32_t valueId, double value) const;
};

// One call of "Instance Update".
struct InstanceUpdateCall {
  std::string className;
  void* instance;
};

// ---------------------------------------------------------------------------------------------
// The host

class Host {
 public:
  // The services a module looks up, by name.
  static const char* const kServiceNames[6];  // "LWVParmFuncs 2", "LW Item Info 4",
                                              // "Animation Envelopes", "LW Time Info",
                                              // "LWXPanel", "Instance Update"

  Host();  // becomes the current host
  ~Host();  // stops being current (no host is current afterwards)
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void makeCurrent();
  static Host* current();

  // The lookup handed to activations: serves the current host, records each call, and returns
  // null for a withheld or unknown name or when no host is current.
  static void* VELQUA_HOSTCALL globalLookupFunction(const char* serviceName, int flags);
  static host::GlobalLookup globalLookup() { return &globalLookupFunction; }

  // Withholding: a withheld service looks up as null. Names are as in kServiceNames.
  void withhold(const std::string& serviceName);
  void provide(const std::string& serviceName);
  void provideAll();

  // Calls recorded since construction or the last clearCalls(), in order.
  const std::vector<HostCall>& calls() const { return calls_; }
  std::vector<HostCall> callsTo(Service service) const;
  std::vector<HostCall> callsTo(Service service, int slot) const;
  std::size_t lookupCount(const std::string& serviceName) const;  // all names when empty
  void clearCalls() { calls_.clear(); }

  // Misuse the host noticed (a null, unknown or destroyed channel handle handed to a channel
  // slot, a channel destroyed twice), as one line each. Nothing crashes on these.
  const std::vector<std::string>& faults() const { return faults_; }

  // Time: what "LW Time Info" gives as the current time.
  void setTime(double time) { timeInfo_.currentTime = time; }
  double time() const { return timeInfo_.currentTime; }

  // Items: distinct item identifiers, each with its own channel group. Slot 13 answers for any
  // item, giving an unknown identifier a fresh group of its own.
  void* makeItem();
  void* groupOf(void* item);

  // Channels. refuseChannelCreation(n): the n-th creation from now on (1 = the next) returns
  // null; several may be pending. refuseAllChannels: every creation returns null until undone.
  void refuseChannelCreation(int n);
  void refuseAllChannels(bool refuse) { refuseAllChannels_ = refuse; }
  Channel* channel(const void* handle);            // null when the handle is not ours
  const std::deque<Channel>& channels() const { return channels_; }  // in creation order
  std::size_t liveChannelCount() const;
  // The "LWVParmFuncs 2" table. It, like every service table here, is one constant table for
  // all hosts, whose functions serve the current host.
  static const host::ChannelFunctions* channelFunctions();

  // Panels. refusePanels(true): slot 2 returns null.
  void refusePanels(bool refuse) { refusePanels_ = refuse; }
  Panel* panel(const void* handle);
  const std::deque<Panel>& panels() const { return panels_; }

  const std::vector<InstanceUpdateCall>& instanceUpdates() const { return updates_; }
  // Called inside each "Instance Update" call, after it is recorded: what the host sees then.
  void onInstanceUpdate(std::function<void(const InstanceUpdateCall&)> hook) {
    updateHook_ = std::move(hook);
  }

 private:
  struct Services;
  friend struct Services;
  void record(HostCall call);
  void fault(std::string text);

  std::set<std::string> withheld_;
  std::vector<HostCall> calls_;
  std::vector<std::string> faults_;
  host::TimeInfo timeInfo_{0.0};
  std::deque<Channel> channels_;
  std::vector<int> refusals_;  // creation numbers still to refuse
  int creations_ = 0;
  bool refuseAllChannels_ = false;
  std::deque<Panel> panels_;
  bool refusePanels_ = false;
  std::vector<InstanceUpdateCall> updates_;
  std::function<void(const InstanceUpdateCall&)> updateHook_;
  std::deque<std::pair<void*, std::unique_ptr<char>>> groups_;  // item -> group
  std::deque<char> items_;
};

}  // namespace velqua::emu
