// The host's record for reading a scene stream, handed to an instance's load. Only words 1 and
// 9 are the module's business; the others belong to the host (the stream's mode and its other
// readers) and the module never reads them.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

// Reads count 32-bit floats from the stream into values. Result: how many floats were read
// (fewer at the end of the data, negative on a failed read).
// [main thread]
using ReadFloats = int(VELQUA_HOSTCALL*)(void* streamData, float* values, int count);

// Host-owned, valid for the one load call it is passed to.
struct LoadState {
  std::uintptr_t hostWord0;
  void* streamData;  // passed back to readFloats
  std::uintptr_t hostWords2to8[7];
  ReadFloats readFloats;
};

static_assert(offsetof(LoadState, streamData) == 1 * kWord, "streamData is word 1");
static_assert(offsetof(LoadState, readFloats) == 9 * kWord, "readFloats is word 9");
static_assert(sizeof(LoadState) == 10 * kWord, "the words the module knows");
#if VELQUA_HOST_32BIT
static_assert(offsetof(LoadState, streamData) == 4 && offsetof(LoadState, readFloats) == 36,
              "LoadState words on the host");
#endif

}  // namespace velqua::host
