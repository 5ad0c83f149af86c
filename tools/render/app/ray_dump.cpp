// Prints the digests of the rays and preview matrices that the module gives a small animated
// render, so that the native module and Velqua.p can be compared bit for bit.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "module_camera.h"
#include "ray_digest.h"
#include "exit_code.h"
#include "render_error.h"

int main(int argc, char** argv) {
  using namespace velqua::render;
  try {
    std::string module;
    if (argc == 3 && std::strcmp(argv[1], "--module") == 0) {
      module = argv[2];
    } else if (argc == 1) {
      module = defaultModulePath(argv[0]);
    } else {
      std::fprintf(stderr, "usage: velqua_render_rays [--module PATH]\n");
      return kExitUsage;
    }
    ModuleCamera camera(module);
    const RenderDigests d = renderDigests(camera);
    std::printf("render rays digest: %016" PRIx64 "\n", d.rays);
    std::printf("render preview digest: %016" PRIx64 "\n", d.preview);
    std::printf("%" PRIu64 " rays from %s\n", d.count, camera.path().c_str());
    return 0;
  } catch (const RenderError& e) {
    std::fprintf(stderr, "velqua_render_rays: error: %s\n", e.what());
    return exitCodeOf(e.tag());
  }
}
