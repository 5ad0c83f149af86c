// Any bytes as a 32-bit Windows module file, through our loader's reading, relocation and
// binding (emu/pe_image.h): either a one-line refusal, or an image whose every word the loader
// writes lies inside it, and which moves to a second base only at its fixup words.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emu/pe_image.h"
#include "fuzz/fuzz_require.h"

namespace {

std::uint32_t hostFunction(const std::string& name) {
  if (name == "calloc") return 0x00401000;
  if (name == "free") return 0x00402000;
  if (name == "memcpy") return 0x00403000;
  return 0;
}

std::uint32_t word(const velqua::emu::PeImage& image, std::uint32_t at) {
  std::uint32_t v;
  std::memcpy(&v, image.bytes.data() + at, 4);
  return v;
}

bool oneLine(const std::string& error) { return !error.empty() && error.find('\n') == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua::emu;
  PeImage image;
  std::string error;
  if (!readPeImage(data, size, &image, &error)) {
    VELQUA_FUZZ_REQUIRE(oneLine(error), "a refusal is one line");
    return 0;
  }
  VELQUA_FUZZ_REQUIRE(image.bytes.size() == image.imageSize && image.imageSize <= kPeLargestImage,
                      "the image is as large as it says");
  VELQUA_FUZZ_REQUIRE(image.headersSize <= image.imageSize, "the headers lie in the image");
  for (const PeSection& s : image.sections) {
    VELQUA_FUZZ_REQUIRE(s.address % kPePage == 0 && s.size % kPePage == 0 &&
                            s.address >= image.headersSize && s.size <= image.imageSize - s.address,
                        "a section lies in the image, on whole pages");
  }
  for (std::uint32_t fixup : image.fixups) {
    VELQUA_FUZZ_REQUIRE(fixup <= image.imageSize - 4, "a fixup word lies in the image");
  }
  for (const PeImport& import : image.imports) {
    VELQUA_FUZZ_REQUIRE(import.slot <= image.imageSize - 4, "an import slot lies in the image");
  }
  for (const auto& e : image.exports) {
    VELQUA_FUZZ_REQUIRE(e.second < image.imageSize, "an export lies in the image");
  }

  // Two bases: the images differ only where a fixup word lies.
  PeImage first = image, second = image;
  const bool firstBound = relocatePeImage(&first, 0x10000000, &hostFunction, &error);
  const bool secondBound = relocatePeImage(&second, 0x23450000, &hostFunction, &error);
  VELQUA_FUZZ_REQUIRE(firstBound == secondBound, "binding does not depend on the base");
  if (!firstBound) {
    VELQUA_FUZZ_REQUIRE(oneLine(error), "a refusal is one line");
    return 0;
  }
  std::vector<bool> moved(image.imageSize, false);
  for (std::uint32_t fixup : image.fixups) {
    for (int i = 0; i < 4; ++i) moved[fixup + i] = true;
  }
  for (std::uint32_t i = 0; i < image.imageSize; ++i) {
    VELQUA_FUZZ_REQUIRE(moved[i] || first.bytes[i] == second.bytes[i], "a byte moved that no fixup covers");
  }
  // Bound after the fixups, each slot holds its function, unless a later import shares it.
  for (std::size_t i = 0; i < image.imports.size(); ++i) {
    const std::uint32_t slot = image.imports[i].slot;
    bool shared = false;
    for (std::size_t j = i + 1; j < image.imports.size(); ++j) {
      shared = shared || (image.imports[j].slot + 4 > slot && image.imports[j].slot < slot + 4);
    }
    if (!shared) {
      VELQUA_FUZZ_REQUIRE(word(first, slot) == hostFunction(image.imports[i].function),
                          "an import slot holds its function");
    }
  }
  return 0;
}
