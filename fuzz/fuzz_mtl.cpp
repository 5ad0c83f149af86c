// The material file reader over any bytes: every colour it reads lies between 0 and 1.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_require.h"
#include "obj_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua::render;
  MaterialTable table;
  readMaterialText(std::string_view(reinterpret_cast<const char*>(data), size), table);
  for (const auto& [name, m] : table) {
    VELQUA_FUZZ_REQUIRE(m.r >= 0 && m.r <= 1 && m.g >= 0 && m.g <= 1 && m.b >= 0 && m.b <= 1,
                        "a material's colour out of range");
    VELQUA_FUZZ_REQUIRE(!name.empty(), "a material without a name");
  }
  return 0;
}
