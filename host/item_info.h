// "LW Item Info 4": facts about the scene's items. The module uses one slot of it.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

constexpr const char* kItemInfoName = "LW Item Info 4";

struct ItemInfo {
  std::uintptr_t slots0to12[13];
  // Slot 13: the channel group of an item (the host's, never released by the module). Called
  // by create.
  // [main thread]
  void*(VELQUA_HOSTCALL* channelGroup)(void* item);
};

static_assert(offsetof(ItemInfo, channelGroup) == 13 * kWord, "slot 13");
#if VELQUA_HOST_32BIT
static_assert(offsetof(ItemInfo, channelGroup) == 52, "slot 13 on the host");
#endif

}  // namespace velqua::host
