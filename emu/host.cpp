// The emulated host's services: lookup, channels, item info, time, panels and notification.
#include "emu/host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/instance_update.h"
#include "host/item_info.h"
#include "host/service_names.h"
#include "host/xpanel_functions.h"

namespace velqua::emu {

// Plays the host program for a camera module: it hands out services by name, keeps the channels
// and panels made through them, and logs the calls and the faults it finds. The service functions
// get no context argument, so they reach their state through one global pointer to the current
// Host, set by construction or makeCurrent. A module looks a service up, then calls its slots with
// handles it was given. Channel and panel handles are searched for in the host's own lists before
// use, so a wrong one ends as a recorded fault. Saved channels pass through a float stream that
// load reads back in the same layout.
const char* const kChannelCutShort = "Channel data cut short.";
const char* const kChannelNotChannel = "Not channel data.";
const char* const kChannelWriteFailed = "Channel data not written.";
const char* const kChannelBadHandle = "No such channel.";
const char* const kChannelBadKeys = "Channel keys malformed.";

const char* const Host::kServiceNames[6] = {
    host::kChannelFunctionsName, host::kItemInfoName,  host::kAnimationEnvelopesName,
    host::kTimeInfoName,         host::kXPanelName,    host::kInstanceUpdateName,
};

namespace {

// Null while no host is current; the service functions then return a failure value or do nothing,
// and log nothing.
Host* gCurrent = nullptr;

// Log entries hold pointers as plain integers, so they can be compared later without being
// followed.
std::uintptr_t word(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
template <typename F>
std::uintptr_t functionWord(F f) {
  return reinterpret_cast<std::uintptr_t>(reinterpret_cast<void*>(f));
}

// The channel data's items: 32-bit words moved through the stream's float functions.
void putWord(std::vector<float>& items, std::uint32_t value) {
  float item;
  // Copied byte for byte: the float is only a 32-bit carrier, and a numeric conversion would
  // change the bits.
  std::memcpy(&item, &value, sizeof item);
  items.push_back(item);
}
void putDouble(std::vector<float>& items, double value) {
  float pair[2];
  // A double fills two items in its memory order; doubleAt joins them again the same way, so the
  // value survives bit for bit.
  std::memcpy(pair, &value, sizeof pair);
  items.push_back(pair[0]);
  items.push_back(pair[1]);
}
std::uint32_t wordAt(const std::vector<float>& items, std::size_t i) {
  std::uint32_t value;
  std::memcpy(&value, &items[i], sizeof value);
  return value;
}
double doubleAt(const std::vector<float>& items, std::size_t i) {
  double value;
  // Reads items i and i + 1, so the caller must make sure both exist.
  std::memcpy(&value, &items[i], sizeof value);
  return value;
}

// Never called: the camera only needs it to be there.
const std::uintptr_t kAnimationEnvelopes[32] = {};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Channel

void Channel::setKey(double time, double value) {
  // NaN compares false with every time, so such a key would break the ascending order the binary
  // searches need.
  if (std::isnan(time)) return;
  // Keys mostly come in time order: the next one goes at the end.
  if (keys_.empty() || keys_.back().time < time) {
    keys_.push_back(Key{time, value});
    return;
  }
  // Finds the first key not earlier than time. With keys at 0, 2 and 5, a time of 2 finds the key
  // at 2 and replaces its value, while 3 finds the key at 5 and is inserted before it.
  auto at = std::lower_bound(keys_.begin(), keys_.end(), time,
                             [](const Key& k, double t) { return k.time < t; });
  if (at != keys_.end() && at->time == time) {
    at->value = value;
  } else {
    keys_.insert(at, Key{time, value});
  }
}

void Channel::setKeys(std::vector<Key> keys) {
  // NaN times must go before the sort, whose comparison would otherwise not be a valid ordering.
  keys.erase(std::remove_if(keys.begin(), keys.end(), [](const Key& k) { return std::isnan(k.time); }),
             keys.end());
  // Stable, because the merge below depends on equal times staying in the order they were given.
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
  // Of the keys at one time the first given keeps its time and the last its value, as one by
  // one each would have replaced the value before it.
  std::size_t kept = 0;
  // Compacts in place; kept never passes i, so no unread key is overwritten. Times 1, 1, 2 with
  // values 5, 7, 9 end as 1 with 7 and 2 with 9, and kept is 2.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (kept > 0 && keys[kept - 1].time == keys[i].time) keys[kept - 1].value = keys[i].value;
    else keys[kept++] = keys[i];
  }
  keys.resize(kept);
  keys_ = std::move(keys);
}

double Channel::valueAt(double time) const {
  // The initial value counts only while there are no keys; a single key is enough to hide it.
  if (keys_.empty()) return hasInitial_ ? initial_ : 0.0;
  if (std::isnan(time)) return time;  // no place among the keys
  // The value is held constant outside the keys. Taking the end times here as well leaves only
  // times strictly between two keys for the search below.
  if (time <= keys_.front().time || keys_.size() == 1) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  // Finds the first key strictly later than time, so next is neither the first key nor the end,
  // and a.time <= time < b.time keeps the divisor above zero.
  auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                               [](double t, const Key& k) { return t < k.time; });
  const Key& b = *next;
  const Key& a = *(next - 1);
  // With keys 10 to 2 and 20 to 6, a time of 15 gives u = 0.5 and the value 2 + 4 * 0.5 = 4.
  const double u = (time - a.time) / (b.time - a.time);
  return a.value + (b.value - a.value) * u;
}

// ---------------------------------------------------------------------------------------------
// The services, as plain functions over the current host

struct Host::Services {
  static Host* host() { return gCurrent; }

  // Resolves a handle for a channel slot; records a fault and gives null when unusable.
  static Channel* usable(Host* h, void* handle, int slot) {
    Channel* c = h->channel(handle);
    if (!c) {
      h->fault("slot " + std::to_string(slot) + ": " + (handle ? "unknown" : "null") +
               " channel handle");
      return nullptr;
    }
    // Destroyed channels stay in the host's list, which is what lets a late use be told apart from
    // an unknown handle.
    if (c->destroyed()) {
      h->fault("slot " + std::to_string(slot) + ": channel " + std::to_string(c->serial()) +
               " used after destruction");
      return nullptr;
    }
    return c;
  }

  static void* VELQUA_HOSTCALL create(int kind, int flags) {
    Host* h = host();
    if (!h) return nullptr;
    // Refused attempts are counted too, so the numbers in refusals_ refer to calls, not to
    // channels made.
    const int n = ++h->creations_;
    bool refuse = h->refuseAllChannels_;
    auto pending = std::find(h->refusals_.begin(), h->refusals_.end(), n);
    if (pending != h->refusals_.end()) {
      // A planned refusal is used up by the one call it names.
      h->refusals_.erase(pending);
      refuse = true;
    }
    void* handle = nullptr;
    if (!refuse) {
      h->channels_.emplace_back();
      Channel& c = h->channels_.back();
      c.kind_ = kind;
      // Serials start at 1 and follow the order of creation; a refused call takes none.
      c.serial_ = static_cast<int>(h->channels_.size());
      handle = c.handle();
    }
    h->record({Service::Channels, 0, {}, {static_cast<std::uintptr_t>(kind),
                                          static_cast<std::uintptr_t>(flags)}, 0.0, word(handle)});
    return handle;
  }

  static void VELQUA_HOSTCALL destroy(void* handle) {
    Host* h = host();
    if (!h) return;
    // Logged before the handle is checked, so calls with a bad handle show up in the log as well.
    h->record({Service::Channels, 1, {}, {word(handle)}, 0.0, 0});
    Channel* c = h->channel(handle);
    if (!c) {
      h->fault(std::string("slot 1: ") + (handle ? "unknown" : "null") + " channel handle");
      return;
    }
    // A repeated destruction is a fault but is still counted, so destroyCount_ tells how often it
    // happened.
    if (c->destroyCount_ > 0) h->fault("slot 1: channel " + std::to_string(c->serial()) +
                                       " destroyed again");
    ++c->destroyCount_;
  }

  static int VELQUA_HOSTCALL setup(void* handle, const char* name, void* group, void* z1,
                                   void* z2, void* z3, void* z4) {
    Host* h = host();
    if (!h) return 0;
    h->record({Service::Channels, 2, name ? name : "",
               {word(handle), word(group), word(z1), word(z2), word(z3), word(z4)}, 0.0, 0});
    if (Channel* c = usable(h, handle, 2)) {
      c->name_ = name ? name : "";
      c->group_ = group;
      c->named_ = true;
    }
    // The result is 1 even for an unusable handle; only the fault list shows the difference.
    return 1;
  }

  static host::HostError VELQUA_HOSTCALL load(void* handle, const host::LoadState* state) {
    Host* h = host();
    if (!h) return kChannelBadHandle;
    Channel* c = usable(h, handle, 4);
    // The work comes before the log entry here, because the entry's last word is the error
    // returned, 0 for success.
    host::HostError error = c ? readChannel(c, state) : kChannelBadHandle;
    h->record({Service::Channels, 4, {}, {word(handle), word(state)}, 0.0, word(error)});
    return error;
  }

  static host::HostError VELQUA_HOSTCALL save(void* handle, const host::SaveState* state) {
    Host* h = host();
    if (!h) return kChannelBadHandle;
    Channel* c = usable(h, handle, 5);
    host::HostError error = c ? writeChannel(*c, state) : kChannelBadHandle;
    h->record({Service::Channels, 5, {}, {word(handle), word(state)}, 0.0, word(error)});
    return error;
  }

  static double VELQUA_HOSTCALL evaluate(void* handle, double time, int zero, double* value) {
    Host* h = host();
    if (!h) return 0.0;
    h->record({Service::Channels, 6, {}, {word(handle), static_cast<std::uintptr_t>(zero),
                                          word(value)}, time, 0});
    Channel* c = usable(h, handle, 6);
    // An unusable handle evaluates to 0 after its fault is recorded.
    const double v = c ? c->valueAt(time) : 0.0;
    // The out pointer may be null; otherwise it must have room for three doubles, which all get
    // the same value.
    if (value) {
      value[0] = v;
      value[1] = v;
      value[2] = v;
    }
    return v;
  }

  static int VELQUA_HOSTCALL setInitial(void* handle, const double* value) {
    Host* h = host();
    if (!h) return 0;
    const double v = value ? *value : 0.0;
    h->record({Service::Channels, 7, {}, {word(handle)}, v, 0});
    // Leaves the keys alone, so a channel that has keys still evaluates from them.
    if (Channel* c = usable(h, handle, 7)) {
      c->hasInitial_ = true;
      c->initial_ = v;
    }
    return 1;
  }

  static host::HostError writeChannel(const Channel& c, const host::SaveState* state) {
    std::vector<float> items;
    // The head is six items: tag, kind, key count, a flag for the initial value, and the initial
    // value as two items. readChannel picks them out by these positions, so both must change
    // together.
    putWord(items, kChannelDataTag);
    putWord(items, static_cast<std::uint32_t>(c.kind_));
    putWord(items, static_cast<std::uint32_t>(c.keys_.size()));
    putWord(items, c.hasInitial_ ? 1u : 0u);
    putDouble(items, c.initial_);
    const int head = static_cast<int>(items.size());
    if (state->writeFloats(state->streamData, items.data(), head) != head) {
      return kChannelWriteFailed;
    }
    // A channel without keys writes no body, and readChannel likewise skips its second read when
    // the count is 0.
    if (c.keys_.empty()) return nullptr;
    items.clear();
    for (const Key& k : c.keys_) {
      putDouble(items, k.time);
      putDouble(items, k.value);
    }
    // Four items a key, two for the time and two for the value: 3 keys make 12 items.
    const int body = static_cast<int>(items.size());
    if (state->writeFloats(state->streamData, items.data(), body) != body) {
      return kChannelWriteFailed;
    }
    return nullptr;
  }

  static host::HostError readChannel(Channel* c, const host::LoadState* state) {
    std::vector<float> items(6);
    if (state->readFloats(state->streamData, items.data(), 6) != 6) return kChannelCutShort;
    if (wordAt(items, 0) != kChannelDataTag) return kChannelNotChannel;
    const std::uint32_t count = wordAt(items, 2);
    // Checked before the count sizes any buffer, so damaged data cannot ask for a huge allocation.
    if (count > kChannelKeyLimit) return kChannelNotChannel;
    const bool hasInitial = wordAt(items, 3) != 0;
    const double initial = doubleAt(items, 4);
    std::vector<float> body(static_cast<std::size_t>(count) * 4);
    const int size = static_cast<int>(body.size());
    if (size > 0 && state->readFloats(state->streamData, body.data(), size) != size) {
      return kChannelCutShort;
    }
    // Keys the channel could not order are refused before it takes any: a time that is not a
    // number, two at one time (the channel never writes either).
    std::vector<Key> keys(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      // Key i occupies items 4i to 4i + 3; key 2 has its time at item 8 and its value at item 10.
      keys[i] = Key{doubleAt(body, 4 * i), doubleAt(body, 4 * i + 2)};
      if (std::isnan(keys[i].time)) return kChannelBadKeys;
    }
    auto earlier = [](const Key& a, const Key& b) { return a.time < b.time; };
    auto sameTime = [](const Key& a, const Key& b) { return a.time == b.time; };
    // Sorting puts equal times next to each other, so comparing neighbours finds every duplicate.
    // The NaN check in the loop must come first, for the comparison to be a valid ordering.
    std::sort(keys.begin(), keys.end(), earlier);
    if (std::adjacent_find(keys.begin(), keys.end(), sameTime) != keys.end()) return kChannelBadKeys;
    // The channel takes the data, in its order, only once all of it has been read.
    c->keys_ = std::move(keys);
    c->hasInitial_ = hasInitial;
    c->initial_ = initial;
    return nullptr;
  }

  static void* VELQUA_HOSTCALL channelGroup(void* item) {
    Host* h = host();
    if (!h) return nullptr;
    // Repeated calls for one item give the same group, because groupOf remembers it.
    void* group = h->groupOf(item);
    h->record({Service::ItemInfo, 13, {}, {word(item)}, 0.0, word(group)});
    return group;
  }

  static void* VELQUA_HOSTCALL panelCreate(int kind, const host::PanelControl* controls) {
    Host* h = host();
    if (!h) return nullptr;
    void* handle = nullptr;
    if (!h->refusePanels_) {
      h->panels_.emplace_back();
      Panel& p = h->panels_.back();
      p.kind = kind;
      // Only the pointer is kept, so the control array must outlive the panel's use of it.
      p.controls = controls;
      // The handle is the element's own address, so panels_ must be a container that does not move
      // its elements as it grows.
      handle = &p;
    }
    h->record({Service::XPanel, 2, {}, {static_cast<std::uintptr_t>(kind), word(controls)}, 0.0,
               word(handle)});
    return handle;
  }

  // Records a call on a panel (its words, the panel's first) and gives the panel it names;
  // none, and a fault, where the host made no such panel.
  static Panel* panelCall(int slot, void* panel, std::vector<std::uintptr_t> words) {
    Host* h = host();
    if (!h) return nullptr;
    // Comes before the panel check, so a call on an unknown panel leaves both a log entry and a
    // fault.
    h->record({Service::XPanel, slot, {}, std::move(words), 0.0, 0});
    Panel* p = h->panel(panel);
    if (!p) h->fault("LWXPanel slot " + std::to_string(slot) + ": unknown panel");
    return p;
  }

  static void VELQUA_HOSTCALL panelDescribe(void* panel, const host::PanelDataDescription* data,
                                            host::PanelGetter getter, host::PanelSetter setter) {
    if (Panel* p = panelCall(4, panel, {word(panel), word(data), functionWord(getter), functionWord(setter)})) {
      // The module's pointers are stored as given; Panel::get and Panel::set later call back
      // through the getter and setter.
      p->dataDescriptions = data;
      p->getter = getter;
      p->setter = setter;
    }
  }

  static void VELQUA_HOSTCALL panelHint(void* panel, std::uint32_t id, const host::HintWord* hints) {
    if (Panel* p = panelCall(5, panel, {word(panel), id, word(hints)})) {
      p->hints = hints;
      p->hintValueId = id;
    }
  }

  static void VELQUA_HOSTCALL panelUserData(void* panel, std::uint32_t id, void* data) {
    if (Panel* p = panelCall(7, panel, {word(panel), id, word(data)})) {
      p->userData = data;
      p->userDataId = id;
    }
  }

  static void VELQUA_HOSTCALL panelBind(void* panel, void* instance) {
    if (Panel* p = panelCall(10, panel, {word(panel), word(instance)})) p->boundInstance = instance;
  }

  static int VELQUA_HOSTCALL instanceUpdate(const char* className, void* instance) {
    Host* h = host();
    if (!h) return 0;
    const std::string name = className ? className : "";
    h->record({Service::InstanceUpdate, 0, name, {word(instance)}, 0.0, 0});
    h->updates_.push_back({name, instance});
    // The hook runs inside the module's call, once the update is logged and stored, so it already
    // finds it in both lists.
    if (h->updateHook_) h->updateHook_(h->updates_.back());
    return 1;
  }

  static const host::ChannelFunctions kChannels;
  static const host::ItemInfo kItemInfo;
  static const host::XPanelFunctions kXPanel;
};

// Filled by position, so the order must follow the table's fields. The 0 after setup holds slot 3,
// which keeps load at 4, the number it is logged under.
const host::ChannelFunctions Host::Services::kChannels = {
    &Host::Services::create, &Host::Services::destroy, &Host::Services::setup, 0,
    &Host::Services::load,   &Host::Services::save,    &Host::Services::evaluate,
    &Host::Services::setInitial};
const host::ItemInfo Host::Services::kItemInfo = {{}, &Host::Services::channelGroup};
const host::XPanelFunctions Host::Services::kXPanel = {
    {}, &Host::Services::panelCreate, 0, &Host::Services::panelDescribe,
    &Host::Services::panelHint, 0, &Host::Services::panelUserData, {},
    &Host::Services::panelBind};

// ---------------------------------------------------------------------------------------------
// Host

Host::Host() { gCurrent = this; }

// Gives the table directly: no lookup is logged, and withholding the service has no effect here.
const host::ChannelFunctions* Host::channelFunctions() { return &Services::kChannels; }

Host::~Host() {
  // Clears the pointer only if it is this host's, so destroying an older host does not detach a
  // newer one. An earlier host does not become current again by itself; that takes makeCurrent.
  if (gCurrent == this) gCurrent = nullptr;
}

void Host::makeCurrent() { gCurrent = this; }
Host* Host::current() { return gCurrent; }

void* VELQUA_HOSTCALL Host::globalLookupFunction(const char* serviceName, int flags) {
  Host* h = gCurrent;
  if (!h) return nullptr;
  const std::string name = serviceName ? serviceName : "";
  void* service = nullptr;
  // A withheld service looks to the module just like an unknown name: null is returned, and the
  // lookup is still logged.
  if (!h->withheld_.count(name)) {
    if (name == host::kChannelFunctionsName) {
      service = const_cast<host::ChannelFunctions*>(&Services::kChannels);
    } else if (name == host::kItemInfoName) {
      service = const_cast<host::ItemInfo*>(&Services::kItemInfo);
    } else if (name == host::kAnimationEnvelopesName) {
      service = const_cast<std::uintptr_t*>(kAnimationEnvelopes);
    } else if (name == host::kTimeInfoName) {
      // Unlike the shared constant tables, this belongs to the one host, so the pointer must not
      // be used after that host is gone.
      service = &h->timeInfo_;
    } else if (name == host::kXPanelName) {
      service = const_cast<host::XPanelFunctions*>(&Services::kXPanel);
    } else if (name == host::kInstanceUpdateName) {
      // This service is a single function, not a table, so the function's address itself is
      // returned.
      service = reinterpret_cast<void*>(&Services::instanceUpdate);
    }
  }
  h->record({Service::Lookup, 0, name, {static_cast<std::uintptr_t>(flags)}, 0.0, word(service)});
  return service;
}

// Affects later lookups only; a table the module already holds keeps working.
void Host::withhold(const std::string& serviceName) { withheld_.insert(serviceName); }
void Host::provide(const std::string& serviceName) { withheld_.erase(serviceName); }
void Host::provideAll() { withheld_.clear(); }

std::vector<HostCall> Host::callsTo(Service service) const {
  std::vector<HostCall> out;
  for (const HostCall& c : calls_) {
    if (c.service == service) out.push_back(c);
  }
  return out;
}

std::vector<HostCall> Host::callsTo(Service service, int slot) const {
  std::vector<HostCall> out;
  for (const HostCall& c : calls_) {
    if (c.service == service && c.slot == slot) out.push_back(c);
  }
  return out;
}

std::size_t Host::lookupCount(const std::string& serviceName) const {
  std::size_t n = 0;
  for (const HostCall& c : calls_) {
    // An empty name counts the lookups of all services together.
    if (c.service == Service::Lookup && (serviceName.empty() || c.text == serviceName)) ++n;
  }
  return n;
}

void Host::record(HostCall call) { calls_.push_back(std::move(call)); }
void Host::fault(std::string text) { faults_.push_back(std::move(text)); }

void* Host::makeItem() {
  items_.push_back(0);
  // The item's address is its identity, so items_ must not move its elements as it grows.
  return &items_.back();
}

void* Host::groupOf(void* item) {
  for (auto& entry : groups_) {
    if (entry.first == item) return entry.second.get();
  }
  // The one-byte allocation gives the group a distinct address, and the unique_ptr keeps that
  // address fixed when groups_ grows.
  groups_.emplace_back(item, std::unique_ptr<char>(new char(0)));
  return groups_.back().second.get();
}

void Host::refuseChannelCreation(int n) {
  // Counted from the next creation: after 3 calls, n = 1 refuses the fourth. Values below 1 are
  // ignored.
  if (n >= 1) refusals_.push_back(creations_ + n);
}

Channel* Host::channel(const void* handle) {
  if (!handle) return nullptr;
  for (Channel& c : channels_) {
    // The handle is only compared, never followed, so a stray pointer can be passed in. Destroyed
    // channels are found too; callers that care must ask destroyed().
    if (c.handle() == handle) return &c;
  }
  return nullptr;
}

std::size_t Host::liveChannelCount() const {
  std::size_t n = 0;
  for (const Channel& c : channels_) {
    if (!c.destroyed()) ++n;
  }
  return n;
}

Panel* Host::panel(const void* handle) {
  if (!handle) return nullptr;
  for (Panel& p : panels_) {
    if (&p == handle) return &p;
  }
  return nullptr;
}

void* Panel::get(std::uint32_t valueId) const {
  // Uses whatever instance was bound last; without a getter the answer is null.
  return getter ? getter(boundInstance, valueId) : nullptr;
}

int Panel::set(std::uint32_t valueId, double value) const {
  // The setter gets the address of a local copy, so it must read the value before it returns.
  return setter ? setter(boundInstance, valueId, &value) : 0;
}

}  // namespace velqua::emu
