// A model file through assimp, as --model reads any format but OBJ: the first byte chooses the
// format (glTF, binary glTF, FBX, STL, PLY, COLLADA, 3DS), the rest is the file. Whatever it
// holds ends as a RenderError or a scene whose triangles name its vertices.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model_import.h"
#include "render_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua::render;
  static const char* const kExtensions[] = {"gltf", "glb", "fbx", "stl", "ply", "dae", "3ds"};
  if (size < 1) return 0;
  const std::string extension = kExtensions[data[0] % 7];
  try {
    const Scene s = importModel(std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                                extension, "model." + extension);
    for (std::uint32_t v : s.triangles) {
      if (v >= s.vertices.size()) {
        std::fprintf(stderr, "velqua fuzz: a triangle names no vertex\n");
        std::abort();
      }
    }
    if (s.material.size() != s.triangleCount() || !std::isfinite(s.radius())) {
      std::fprintf(stderr, "velqua fuzz: a scene out of shape\n");
      std::abort();
    }
  } catch (const RenderError&) {
  }
  return 0;
}
