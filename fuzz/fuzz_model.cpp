// A model file through assimp, as --model reads any format but OBJ: the first byte chooses the
// format (glTF, binary glTF, FBX, STL, PLY, COLLADA, 3DS, LightWave), the rest is the file, written where
// the reader finds it by its extension. Whatever it holds ends as a RenderError or a scene
// whose triangles name its vertices.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "fuzz/fuzz_require.h"
#include "model_import.h"
#include "render_error.h"

// Assimp itself leaks on some broken files; LeakSanitizer leaves its allocations alone and
// still finds ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua::render;
  static const char* const kExtensions[] = {"gltf", "glb", "fbx", "stl", "ply", "dae", "3ds", "lwo"};
  static const std::string stem = "/tmp/velqua_fuzz_model_" + std::to_string(getpid()) + ".";
  if (size < 1) return 0;
  const std::string file = stem + kExtensions[data[0] % std::size(kExtensions)];
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  try {
    const Scene s = importModelScene(file);
    for (std::uint32_t v : s.triangles) VELQUA_FUZZ_REQUIRE(v < s.vertices.size(), "a triangle names no vertex");
    VELQUA_FUZZ_REQUIRE(s.material.size() == s.triangleCount() && std::isfinite(s.radius()),
                        "a scene out of shape");
    VELQUA_FUZZ_REQUIRE(s.normals.size() == s.triangles.size(), "not a shading normal a corner");
    for (const Normal& n : s.normals) {
      VELQUA_FUZZ_REQUIRE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z), "a normal not a number");
    }
  } catch (const RenderError&) {
  }
  std::remove(file.c_str());
  return 0;
}
