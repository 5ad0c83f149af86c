// The material file reader over any bytes: every colour it reads lies between 0 and 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "obj_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua::render;
  MaterialTable table;
  readMaterialText(std::string_view(reinterpret_cast<const char*>(data), size), table);
  for (const auto& [name, m] : table) {
    if (!(m.r >= 0 && m.r <= 1 && m.g >= 0 && m.g <= 1 && m.b >= 0 && m.b <= 1) || name.empty()) {
      std::fprintf(stderr, "fuzz_mtl: material '%s' out of range\n", name.c_str());
      std::abort();
    }
  }
  return 0;
}
