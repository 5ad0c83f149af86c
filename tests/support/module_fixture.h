// The built module loaded into a fresh emulated host for each test, as the host loads it:
// Velqua.so natively, Velqua.p in the 32-bit Windows build.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "camera_instance.h"
#include "emu/host_emulator.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velqua::test {

// VELQUA_MODULE overrides; then the module beside the test program; then the one this build made.
inline std::string modulePath() {
  if (const char* path = std::getenv("VELQUA_MODULE")) return path;
#if defined(_WIN32)
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string beside(self, n);
  beside = beside.substr(0, beside.find_last_of("\\/") + 1) + "Velqua.p";
  if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return beside;
#endif
  return VELQUA_MODULE_PATH;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = emu::Module::load(modulePath(), &error);
    ASSERT_TRUE(module) << error;
  }

  // Activates the camera server with every service present and forgets the activation's calls.
  void activate() {
    ASSERT_EQ(camera.activate(*module), 0);
    host.clearCalls();
  }

  // A new instance for a new item, with the calls of its creation forgotten.
  void* newInstance() {
    void* instance = camera.create(host.makeItem());
    host.clearCalls();
    return instance;
  }

  static CameraInstance& record(void* instance) { return *static_cast<CameraInstance*>(instance); }

  void setValues(void* instance, double a, double b, double c, double d, double e) {
    CameraInstance& r = record(instance);
    r.filmSize = a;
    r.hShift = b;
    r.vShift = c;
    r.hTilt = d;
    r.vTilt = e;
  }

  emu::Host host;  // constructed first: the current host while the module runs
  std::unique_ptr<emu::Module> module;
  emu::CameraServer camera;
};

inline std::uintptr_t word(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
inline std::uintptr_t word(int n) { return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(n)); }

}  // namespace velqua::test
