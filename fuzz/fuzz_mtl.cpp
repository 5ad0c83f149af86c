// The material file reader over any bytes: every material it reads is the last of its name,
// its colour the last Kd line's numbers after it as std::from_chars reads them, held between 0
// and 1.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_obj_text.h"
#include "fuzz/fuzz_require.h"
#include "obj_reader.h"

namespace {

using velqua::render::Material;

// The materials of a material file, worked out line by line.
std::map<std::string, Material> expectedMaterials(std::string_view text) {
  std::map<std::string, Material> out;
  // Points into the map, whose entries stay put as others are inserted. It is null until the first
  // named newmtl, so a Kd line before that is skipped.
  Material* current = nullptr;
  for (const std::string& line : velqua::fuzz::objLines(text)) {
    std::size_t start = 0;
    while (start < line.size() && velqua::fuzz::objBlank(line[start])) ++start;
    const std::string rest = line.substr(start);
    // The length test makes rest[6] readable, and the blank there keeps a longer word such as
    // "newmtlx" from matching. Blanks inside a name stay: "newmtl dark red " names "dark red".
    if (rest.size() > 6 && rest.compare(0, 6, "newmtl") == 0 && velqua::fuzz::objBlank(rest[6])) {
      std::size_t first = 6, last = rest.size();
      while (first < last && velqua::fuzz::objBlank(rest[first])) ++first;
      while (last > first && velqua::fuzz::objBlank(rest[last - 1])) --last;
      // A newmtl with no name leaves current alone, so a following Kd still colours the material
      // before it.
      if (first == last) continue;
      // Assigning, not inserting, puts a repeated name back to the default grey and drops its
      // earlier colour.
      current = &(out[rest.substr(first, last - first)] = Material{0.72f, 0.72f, 0.72f, false});
      continue;
    }
    const std::vector<std::string> words = velqua::fuzz::objWords(rest, false);
    if (words.empty() || words[0] != "Kd" || !current) continue;
    double c[3];
    std::size_t count = 0;
    while (count < 3 && count + 1 < words.size() && velqua::fuzz::objNumber(words[count + 1], &c[count])) ++count;
    // One number is a grey: "Kd 0.5" gives 0.5 three times, and so does "Kd 0.5 x 1", as counting
    // stops at the first word that is no number. Two numbers change nothing.
    if (count == 1) c[1] = c[2] = c[0];
    if (count == 1 || count == 3) {
      // Clamped while still a double, so 1e300 becomes 1 before the narrowing to float.
      auto channel = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
      *current = Material{channel(c[0]), channel(c[1]), channel(c[2]), false};
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua::render;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  MaterialTable table;
  readMaterialText(text, table);
  const std::map<std::string, Material> expected = expectedMaterials(text);
  // Equal counts here, with every name found below, make the two sets of names the same.
  VELQUA_FUZZ_REQUIRE(table.size() == expected.size(), "not one material for each name");
  for (const auto& [name, m] : table) {
    VELQUA_FUZZ_REQUIRE(m.r >= 0 && m.r <= 1 && m.g >= 0 && m.g <= 1 && m.b >= 0 && m.b <= 1,
                        "a material's colour out of range");
    VELQUA_FUZZ_REQUIRE(!name.empty(), "a material without a name");
    const auto e = expected.find(name);
    VELQUA_FUZZ_REQUIRE(e != expected.end(), "a material the file does not name");
    VELQUA_FUZZ_REQUIRE(m.r == e->second.r && m.g == e->second.g && m.b == e->second.b,
                        "a colour not as std::from_chars reads the file's numbers");
  }
  return 0;
}
