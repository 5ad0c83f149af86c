// The host's table of instance operations, filled by the camera server's activation.
#pragma once

#include "host/host_call.h"
#include "host/stream_records.h"

namespace velqua::host {

struct InstanceFunctionTable {
  // Word 0: host data, passed back as the first argument of create.
  void* hostData;
  // Word 1: a new instance for a camera item; on failure null, with an error in *error.
  // [main thread]
  void*(VELQUA_HOSTCALL* create)(void* hostData, void* item, HostError* error);
  // Word 2: releases an instance and its channels. No call names the instance afterwards.
  // [main thread]
  void(VELQUA_HOSTCALL* destroy)(void* instance);
  // Word 3: copies the source instance's settings into the destination. Always null.
  // [main thread]
  HostError(VELQUA_HOSTCALL* copy)(void* destination, const void* source);
  // Word 4: reads an instance's settings from a scene stream.
  // [main thread]
  HostError(VELQUA_HOSTCALL* load)(void* instance, const LoadState* state);
  // Word 5: writes an instance's settings to a scene stream.
  // [main thread]
  HostError(VELQUA_HOSTCALL* save)(void* instance, const SaveState* state);
  // Word 6: a short constant text the host shows for the instance.
  // [main thread]
  const char*(VELQUA_HOSTCALL* describe)(void* instance);
};

static_assert(offsetof(InstanceFunctionTable, create) == 1 * kWord, "word 1");
static_assert(offsetof(InstanceFunctionTable, destroy) == 2 * kWord, "word 2");
static_assert(offsetof(InstanceFunctionTable, copy) == 3 * kWord, "word 3");
static_assert(offsetof(InstanceFunctionTable, load) == 4 * kWord, "word 4");
static_assert(offsetof(InstanceFunctionTable, save) == 5 * kWord, "word 5");
static_assert(offsetof(InstanceFunctionTable, describe) == 6 * kWord, "word 6");
static_assert(sizeof(InstanceFunctionTable) == 7 * kWord, "seven words");
#if VELQUA_HOST_32BIT
static_assert(sizeof(InstanceFunctionTable) == 28, "seven words on the host");
#endif

}  // namespace velqua::host
