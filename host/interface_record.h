// The host record handed to the "CameraInterface" activation: which instance to edit, and
// where the new panel goes.
#pragma once

#include "host/host_call.h"

namespace velqua::host {

constexpr const char* kCameraInterfaceClass = "CameraInterface";
constexpr int kCameraInterfaceVersion = 4;

struct InterfaceRecord {
  void* instance;        // word 0, read: the instance the panel edits
  void* panel;           // word 1, written: the new panel (the host's)
  std::uintptr_t word2;  // written: 0
  std::uintptr_t word3;  // written: 0
};

static_assert(offsetof(InterfaceRecord, panel) == 1 * kWord, "word 1");
static_assert(offsetof(InterfaceRecord, word2) == 2 * kWord, "word 2");
static_assert(offsetof(InterfaceRecord, word3) == 3 * kWord, "word 3");
static_assert(sizeof(InterfaceRecord) == 4 * kWord, "four words");
#if VELQUA_HOST_32BIT
static_assert(sizeof(InterfaceRecord) == 16, "four words on the host");
#endif

}  // namespace velqua::host
