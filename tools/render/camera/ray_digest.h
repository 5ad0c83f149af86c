// The rays of a small animated render, hashed: every sample's RayResult and every frame's
// preview matrix, as the module gives them to the host. Two builds of the module that shoot the
// same rays print the same digests.
#pragma once

#include <cstdint>

#include "module_camera.h"

namespace velqua::render {

struct RenderDigests {
  std::uint64_t rays;     // every sample's nine doubles, frame after frame
  std::uint64_t preview;  // every frame's sixteen doubles
  std::uint64_t count;    // rays hashed
};

// Sets the channel keys of the fixed test camera on a fresh camera and renders its frames.
RenderDigests renderDigests(ModuleCamera& camera);

}  // namespace velqua::render
