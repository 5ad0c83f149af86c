// A camera description file as --camera reads it: any bytes as its text, then the description
// checked, every frame's time taken and the keys set on a host channel and evaluated there, as
// a render would. Whatever the text holds ends as a RenderError or a usable description, and a
// usable one is a shot that --save writes and --load reads back to the same bits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera_description.h"
#include "emu/host_emulator.h"
#include "render_error.h"
#include "shot.h"
#include "fuzz/fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua;
  using namespace velqua::render;
  CameraDescription d;
  try {
    readDescriptionText(std::string(reinterpret_cast<const char*>(data), size), "fuzz", d);
    validateDescription(d);
  } catch (const RenderError&) {
    return 0;
  }
  // The shot's text read back saves as the same text: every number the same bits.
  Shot shot;
  shot.description = d;
  shot.target = d.hasTarget ? d.target : Vec3{0.5, -0.0, 0x1p-1074};
  shot.distance = d.distance > 0 ? d.distance : 12.0;
  const std::string text = shotText(shot, PictureSettings{});
  Shot back;
  PictureSettings picture;
  try {
    readShotText(text, "fuzz.vcam", back, picture);
  } catch (const RenderError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    VELQUA_FUZZ_REQUIRE(false, "a description's shot does not load");
  }
  if (!back.description.hasPosition) back.target = back.description.target, back.distance = back.description.distance;
  VELQUA_FUZZ_REQUIRE(shotText(back, picture) == text, "a description's shot loads as another");

  emu::Host host;
  void* handle = host.channelFunctions()->create(16, -1);
  emu::Channel& channel = *host.channel(handle);
  for (int c = 0; c < kChannelCount; ++c) {
    const std::vector<Key>& keys = d.keys[c];
    VELQUA_FUZZ_REQUIRE(keys.size() <= emu::kChannelKeyLimit, "more keys than a saved channel holds");
    channel.setKeys(keys);
    VELQUA_FUZZ_REQUIRE(channel.keys().size() == keys.size(), "a key of the description was lost");
    for (int f = 0; f < d.frames; ++f) {
      const double t = frameTime(d, f);
      VELQUA_FUZZ_REQUIRE(std::isfinite(t), "a frame time not finite");
      VELQUA_FUZZ_REQUIRE(std::isfinite(channel.valueAt(t)), "a key value not finite");
    }
  }
  return 0;
}
