// A saved shot as --load reads it: any bytes as a camera file, the module's part through its
// own loadInstance on the emulated host, the shot's text after it, then the description checked,
// the shot framed and every frame posed as a render would, with a few rays and the preview at
// each. Whatever the file holds ends as a RenderError or a posed shot.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "module_camera.h"
#include "render_error.h"
#include "scene.h"
#include "shot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua;
  using namespace velqua::render;
  static const std::string file = "/tmp/velqua_fuzz_shot_" + std::to_string(getpid()) + ".vcam";
  static const Scene scene = boxScene(Vec3{-1, -1, -1}, Vec3{1, 2, 3});
  // The module stays mapped between inputs: the fuzzer counts coverage in it.
  static const std::string module = defaultModulePath("");
  static void* const pinned = dlopen(module.c_str(), RTLD_NOW | RTLD_NODELETE);
  (void)pinned;
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  try {
    ModuleCamera camera(module);
    Shot shot;
    PictureSettings picture;
    std::string trailer;
    camera.load(file, &trailer);
    if (!trailer.empty()) readShotText(trailer, file, shot, picture);
    CameraDescription& d = shot.description;
    validateDescription(d);
    if (!d.hasTimes && camera.keySpan(&d.startTime, &d.endTime)) d.hasTimes = true;
    if (d.frames > 1 && frameTime(d, 0) == frameTime(d, d.frames - 1)) d.frames = 1;
    frameShot(shot, scene, camera, false);
    for (const FramePose& pose : poseFrames(shot, camera)) {
      camera.refreshAt(pose.time);
      ProjectionMatrix matrix;
      camera.previewProjection(pose.frame, &matrix);
      RayResult ray;
      for (int k = 0; k < 4; ++k) camera.evaluateRay(0.25 * k - 0.5, 0.5 - 0.25 * k, pose.frame, &ray);
    }
  } catch (const RenderError&) {
  }
  std::remove(file.c_str());
  return 0;
}
