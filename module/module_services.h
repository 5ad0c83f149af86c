// The host services the module keeps between calls. Written only by the two activations,
// read by the operations the host calls afterwards; never released.
#pragma once

#include "host/channel_functions.h"
#include "host/global_lookup.h"
#include "host/instance_update.h"
#include "host/item_info.h"

namespace velqua::host {

struct ModuleServices {
  GlobalLookup lookup;                 // both activations
  const ChannelFunctions* channels;    // "CameraHandler" activation
  const ItemInfo* items;               // "CameraHandler" activation
  InstanceUpdate instanceUpdate;       // "CameraInterface" activation; null when the host has none
};

extern ModuleServices gServices;

}  // namespace velqua::host
