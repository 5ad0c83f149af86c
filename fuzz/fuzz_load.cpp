// The load path: any bytes through the stream records into a fresh instance, then a save and a
// hundred rays. A failed load leaves the five values as they were.
#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua;
  fuzz::FuzzHost h;
  const CameraInstance before = *static_cast<CameraInstance*>(h.instance);
  emu::MemoryStream stream(std::vector<std::uint8_t>(data, data + size));
  const host::HostError error = h.camera.load(h.instance, stream.loadState());
  VELQUA_FUZZ_REQUIRE(stream.readPosition() <= size, "read past the data");
  if (error) {
    VELQUA_FUZZ_REQUIRE(std::memcmp(h.instance, &before, 5 * sizeof(double)) == 0,
                        "a failed load changed the values");
  }
  h.exercise();
  return 0;
}
