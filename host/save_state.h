// The host's record for writing a scene stream, handed to an instance's save. Only words 1 and
// 9 are the module's business; the others belong to the host (the stream's mode and its other
// writers) and the module never reads them.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

// Writes count 32-bit floats. Result: how many were written, negative on a failed write.
// [main thread]
using WriteFloats = int(VELQUA_HOSTCALL*)(void* streamData, const float* values, int count);

// Host-owned, valid for the one save call it is passed to.
struct SaveState {
  std::uintptr_t hostWord0;
  void* streamData;  // passed back to writeFloats
  std::uintptr_t hostWords2to8[7];
  WriteFloats writeFloats;
};

static_assert(offsetof(SaveState, streamData) == 1 * kWord, "streamData is word 1");
static_assert(offsetof(SaveState, writeFloats) == 9 * kWord, "writeFloats is word 9");
static_assert(sizeof(SaveState) == 10 * kWord, "the words the module knows");
#if VELQUA_HOST_32BIT
static_assert(offsetof(SaveState, streamData) == 4 && offsetof(SaveState, writeFloats) == 36,
              "SaveState words on the host");
#endif

}  // namespace velqua::host
