// A saved shot as --load reads it: any bytes as a camera file, the module's part through its
// own loadInstance on the emulated host, the shot's text after it, then the description checked,
// the shot framed and every frame posed as a render would, with a few rays and the preview at
// each. Whatever the file holds ends as a RenderError or a posed shot; a posed shot saved as
// --save saves it loads back to the same bits (the same keys, the same exact text).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_require.h"
#include "module_camera.h"
#include "render_error.h"
#include "scene.h"
#include "shot.h"

namespace {

using namespace velqua;
using namespace velqua::render;

bool sameBits(const std::vector<Key>& a, const std::vector<Key>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Key)) == 0);
}

// The shot's own text with the framing it was saved with standing as its target and distance.
std::string savedAgain(Shot shot, const PictureSettings& picture) {
  if (!shot.description.hasPosition) {
    shot.target = shot.description.target;
    shot.distance = shot.description.distance;
  }
  return shotText(shot, picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = "/tmp/velqua_fuzz_shot_" + std::to_string(getpid()) + ".vcam";
  static const std::string again = "/tmp/velqua_fuzz_shot_again_" + std::to_string(getpid()) + ".vcam";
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
  Shot shot;
  PictureSettings picture;
  std::vector<std::vector<Key>> keys(kChannelCount);
  std::string text;
  bool posed = false;
  try {
    ModuleCamera camera(module);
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
    // Saved as --save saves it.
    text = shotText(shot, picture);
    for (int c = 0; c < kChannelCount; ++c) keys[c] = camera.keys(c);
    camera.save(again, text);
    posed = true;
  } catch (const RenderError&) {
  }
  std::remove(file.c_str());
  if (!posed) return 0;

  // What was saved loads back: the same keys, and a shot that saves as the same text.
  ModuleCamera camera(module);
  std::string trailer;
  Shot back;
  PictureSettings backPicture = picture;
  try {
    camera.load(again, &trailer);
    readShotText(trailer, again, back, backPicture);
  } catch (const RenderError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    VELQUA_FUZZ_REQUIRE(false, "a saved shot does not load");
  }
  std::remove(again.c_str());
  VELQUA_FUZZ_REQUIRE(trailer == text, "the saved shot's text came back changed");
  for (int c = 0; c < kChannelCount; ++c) {
    VELQUA_FUZZ_REQUIRE(sameBits(camera.keys(c), keys[c]), "a channel's keys came back changed");
  }
  VELQUA_FUZZ_REQUIRE(savedAgain(back, backPicture) == text, "the loaded shot saves as another text");
  return 0;
}
