// The panel's setter and getter with any value id and any double: the five declared ids store
// the number bit for bit and notify once; every other id changes nothing and notifies nobody.
#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua;
  using emu::kValueIds;
  fuzz::FuzzHost h;
  for (std::size_t at = 0; at + fuzz::kPanelRecord <= size; at += fuzz::kPanelRecord) {
    std::uint32_t id;
    double value;
    std::memcpy(&id, data + at, 4);
    std::memcpy(&value, data + at + 4, 8);
    int field = -1;
    for (int p = 0; p < 5; ++p) {
      if (kValueIds[p] == id) field = p;
    }
    const CameraInstance before = *static_cast<CameraInstance*>(h.instance);
    const std::size_t updates = h.host.instanceUpdates().size();
    // Straight to the setter with the input's bytes (no double passes through a register).
    const int result = h.panel->setter(h.panel->boundInstance, id, &value);
    void* got = h.panel->get(id);
    if (field >= 0) {
      VELQUA_FUZZ_REQUIRE(result == 1, "a declared id was refused");
      const unsigned char* stored = static_cast<const unsigned char*>(h.instance) + 8 * field;
      VELQUA_FUZZ_REQUIRE(std::memcmp(stored, data + at + 4, 8) == 0, "the value was not stored as it came");
      VELQUA_FUZZ_REQUIRE(h.host.instanceUpdates().size() == updates + 1, "not one notification");
      VELQUA_FUZZ_REQUIRE(got == emu::channelHandleOf(h.instance, field), "the getter gave no channel");
    } else {
      VELQUA_FUZZ_REQUIRE(result == 0, "an undeclared id was taken");
      VELQUA_FUZZ_REQUIRE(std::memcmp(h.instance, &before, sizeof before) == 0,
                          "an undeclared id changed the instance");
      VELQUA_FUZZ_REQUIRE(h.host.instanceUpdates().size() == updates, "an undeclared id notified");
      VELQUA_FUZZ_REQUIRE(!got || id == 0x8002, "the getter answered an undeclared id");
    }
  }
  h.exercise();
  return 0;
}
