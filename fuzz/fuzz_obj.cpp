// The OBJ reader over any bytes: those before the first NUL are the OBJ file, those after it
// the text of every material file it names. A model is either refused with a RenderError or
// read into a scene whose triangles, materials and edges all name what is there, and whose
// vertices are those of the file's vertex lines, each coordinate as std::from_chars reads it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "obj_reader.h"
#include "render_error.h"
#include "fuzz/fuzz_obj_text.h"
#include "fuzz/fuzz_require.h"
#include "velqua/test/bit_patterns.h"

namespace {

// The vertex of every vertex line, from the first three words after its 'v', in the host's
// axes; false when a vertex line does not begin with three numbers.
bool vertexLines(std::string_view obj, const velqua::render::ModelAxes& axes, std::vector<velqua::Vec3>* out) {
  for (const std::string& line : velqua::fuzz::objLines(obj)) {
    const std::vector<std::string> words = velqua::fuzz::objWords(line, true);
    if (words.empty() || words[0] != "v") continue;
    double c[3];
    for (int k = 0; k < 3; ++k) {
      if (words.size() <= static_cast<std::size_t>(k) + 1 || !velqua::fuzz::objNumber(words[k + 1], &c[k])) return false;
    }
    out->push_back(velqua::render::toHostAxes(axes, c[0], c[1], c[2]));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua::render;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  const std::string_view obj = bytes.substr(0, split);
  const std::string mtl(split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1));
  const MaterialFiles materials = [&mtl](const std::string&, std::string* text) {
    *text = mtl;
    return true;
  };
  // The first byte chooses the axes, so that every conversion is fuzzed.
  ModelAxes axes;
  if (size > 0 && (data[0] & 1)) axes.up = UpAxis::kZ;
  if (size > 0 && (data[0] & 2)) axes.handedness = Handedness::kLeft;
  Scene s;
  try {
    s = readObjText(obj, "model.obj", axes, materials);
  } catch (const RenderError& e) {
    VELQUA_FUZZ_REQUIRE(std::string_view(e.what()).substr(0, 9) == "model.obj", "a refusal that names no file");
    return 0;
  }
  VELQUA_FUZZ_REQUIRE(!s.triangles.empty() && s.triangles.size() % 3 == 0, "no whole triangles");
  VELQUA_FUZZ_REQUIRE(s.material.size() == s.triangleCount(), "a material per triangle");
  for (std::uint32_t v : s.triangles) VELQUA_FUZZ_REQUIRE(v < s.vertices.size(), "a corner past the vertices");
  for (std::uint32_t m : s.material) VELQUA_FUZZ_REQUIRE(m < s.materials.size(), "a material past the table");
  for (const MeshEdge& e : s.edges) {
    VELQUA_FUZZ_REQUIRE(e.a < e.b && e.b < s.vertices.size(), "an edge past the vertices");
    VELQUA_FUZZ_REQUIRE(e.left < s.triangleCount(), "an edge beside no triangle");
    for (const std::uint32_t t : {e.left, e.right}) {
      if (t == MeshEdge::kNone) continue;
      VELQUA_FUZZ_REQUIRE(t < s.triangleCount(), "an edge beside no triangle");
      const std::uint32_t* c = &s.triangles[3 * std::size_t{t}];
      VELQUA_FUZZ_REQUIRE(std::count(c, c + 3, e.a) > 0 && std::count(c, c + 3, e.b) > 0, "an edge not of its triangle");
    }
  }
  for (const Material& m : s.materials) {
    VELQUA_FUZZ_REQUIRE(m.r >= 0 && m.r <= 1 && m.g >= 0 && m.g <= 1 && m.b >= 0 && m.b <= 1, "a colour out of range");
  }
  // A corner's normal is the file's, made unit, or none.
  VELQUA_FUZZ_REQUIRE(s.normals.empty() || s.normals.size() == s.triangles.size(), "not a normal a corner");
  for (const Normal& n : s.normals) {
    const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
    VELQUA_FUZZ_REQUIRE((n.x == 0 && n.y == 0 && n.z == 0) || std::fabs(length - 1) < 1e-5, "a normal not unit");
  }
  // The scene's vertices are the file's that faces use, in the file's order.
  std::vector<velqua::Vec3> given;
  VELQUA_FUZZ_REQUIRE(vertexLines(obj, axes, &given), "a file read whose vertex line is no three numbers");
  std::size_t next = 0;
  for (const velqua::Vec3& v : s.vertices) {
    using velqua::test::bitsOf;
    while (next < given.size() && !(bitsOf(v.x) == bitsOf(given[next].x) && bitsOf(v.y) == bitsOf(given[next].y) &&
                                    bitsOf(v.z) == bitsOf(given[next].z))) {
      ++next;
    }
    VELQUA_FUZZ_REQUIRE(next < given.size(), "a vertex not as std::from_chars reads the file's numbers");
    ++next;
  }
  return 0;
}
