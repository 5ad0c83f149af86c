// What the fuzz targets share: the module, linked in, activated on a fresh emulated host for
// each input, and the layout of the inputs that the seed corpora follow.
//
// Inputs:
//   load:   the bytes of a saved state, served through the stream records.
//   panel:  records of 12 bytes: a value id (32-bit, little-endian) and a double; a trailing
//           partial record is ignored.
//   camera: five doubles (the instance's values), a CameraFrame (192 bytes), then film
//           positions as pairs of doubles; missing bytes read as zero.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "camera_instance.h"
#include "camera_records.h"
#include "emu/host_emulator.h"
#include "fuzz/fuzz_require.h"
#include "host/module_descriptor.h"
#include "velqua/test/standard_frame.h"

#if defined(VELQUA_FUZZ_MODULE_FILE)
#include <string>
#else
extern "C" const velqua::host::ModuleDescriptor _mod_descrip;
#endif

namespace velqua::fuzz {

#if defined(VELQUA_FUZZ_MODULE_FILE)
// The module file (VELQUA_MODULE overrides the build's), loaded once for every input.
inline const host::ModuleDescriptor& moduleDescriptor() {
  static const std::unique_ptr<emu::Module> module = [] {
    const char* path = std::getenv("VELQUA_MODULE");
    std::string error;
    std::unique_ptr<emu::Module> loaded = emu::Module::load(path ? path : VELQUA_FUZZ_MODULE_FILE, &error);
    VELQUA_FUZZ_REQUIRE(loaded != nullptr, error.c_str());
    return loaded;
  }();
  return module->descriptor();
}
#else
// The module's own code, linked in.
inline const host::ModuleDescriptor& moduleDescriptor() { return _mod_descrip; }
#endif

constexpr std::size_t kPanelRecord = 12;
constexpr std::size_t kCameraHead = 5 * 8 + sizeof(CameraFrame);

// A host with the module's camera server activated, and one instance on it.
struct FuzzHost {
  emu::Host host;
  emu::CameraServer camera;
  void* instance = nullptr;
  emu::Panel* panel = nullptr;

  FuzzHost() {
    const host::ServerRecord* servers = moduleDescriptor().servers;
    VELQUA_FUZZ_REQUIRE(servers[0].activate(host::kCameraHandlerVersion, emu::Host::globalLookup(),
                                            &camera.handler, nullptr) == 0,
                        "activation failed");
    instance = camera.create(host.makeItem());
    VELQUA_FUZZ_REQUIRE(instance != nullptr, "creation failed");
    host::InterfaceRecord record{instance, nullptr, 0, 0};
    VELQUA_FUZZ_REQUIRE(servers[1].activate(host::kCameraInterfaceVersion, emu::Host::globalLookup(),
                                            &record, nullptr) == 0,
                        "panel activation failed");
    panel = host.panel(record.panel);
    VELQUA_FUZZ_REQUIRE(panel != nullptr, "no panel");
  }

  ~FuzzHost() {
    camera.destroy(instance);
    VELQUA_FUZZ_REQUIRE(host.liveChannelCount() == 0, "channels left alive");
    VELQUA_FUZZ_REQUIRE(host.faults().empty(), "the host saw misuse");
  }

  // Saves, and shoots a hundred rays and a preview; every output double must be written.
  void exercise() {
    emu::MemoryStream stream;
    VELQUA_FUZZ_REQUIRE(camera.save(instance, stream.saveState()) == nullptr, "save failed");
    CameraFrame frame = standardFrame();
    for (int i = 0; i < 100; ++i) {
      RayResult ray;
      std::memset(&ray, 0xFF, sizeof ray);
      VELQUA_FUZZ_REQUIRE(camera.evaluateRay(instance, -18 + 0.36 * i, 12 - 0.24 * i, &ray, &frame) == 1,
                          "evaluateRay did not return 1");
    }
    ProjectionMatrix matrix;
    VELQUA_FUZZ_REQUIRE(camera.preview(instance, &matrix, &frame) == 1, "preview did not return 1");
  }
};

}  // namespace velqua::fuzz
