// The emulator's own promises that the module tests, the renderer and the validator rely on.
#include <gtest/gtest.h>

#include <cstring>

#include "emu/host_emulator.h"
#include "emu/import_patch.h"
#include "support/module_fixture.h"
#include "velqua/test/bits.h"

namespace velqua::test {
namespace {

TEST(Emulator, ChannelValuesInterpolateBetweenKeysAndHoldBeyondThem) {
  emu::Host host;
  const host::ChannelFunctions& f = *host.channelFunctions();
  void* handle = f.create(16, -1);
  emu::Channel& c = *host.channel(handle);
  const double initial = 0.5;
  f.setInitial(handle, &initial);
  EXPECT_SAME_BITS(c.valueAt(3.0), 0.5);  // no keys: the initial value
  c.setKey(2.0, 10.0);
  c.setKey(0.0, 2.0);
  c.setKey(2.0, 6.0);  // replaces the key at 2
  ASSERT_EQ(c.keys().size(), 2u);
  const struct {
    double time, value;
  } cases[] = {{-1.0, 2.0}, {0.0, 2.0}, {0.5, 3.0}, {1.0, 4.0}, {2.0, 6.0}, {9.0, 6.0}};
  double v[3] = {};
  for (const auto& k : cases) {
    EXPECT_SAME_BITS(c.valueAt(k.time), k.value);
    f.evaluate(handle, k.time, 0, v);
    EXPECT_SAME_BITS(v[0], k.value);
  }
}

TEST(Emulator, RefusesTheNthCreationAndRecordsMisuseWithoutCrashing) {
  emu::Host host;
  const host::ChannelFunctions& f = *host.channelFunctions();
  host.refuseChannelCreation(2);
  void* first = f.create(16, -1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(f.create(16, -1), nullptr);
  EXPECT_NE(f.create(16, -1), nullptr);
  f.destroy(first);
  f.destroy(first);
  f.destroy(nullptr);
  double v[3];
  f.evaluate(first, 0.0, 0, v);
  EXPECT_EQ(host.faults().size(), 3u);
  EXPECT_EQ(host.liveChannelCount(), 1u);
}

TEST(Emulator, WithheldServicesLookUpAsNullAndNoCurrentHostServesNothing) {
  {
    emu::Host host;
    host::GlobalLookup lookup = emu::Host::globalLookup();
    for (const char* name : emu::Host::kServiceNames) EXPECT_NE(lookup(name, 0), nullptr) << name;
    EXPECT_EQ(lookup("LW Nothing", 0), nullptr);
    host.withhold("LW Time Info");
    EXPECT_EQ(lookup("LW Time Info", 0), nullptr);
    host.provideAll();
    host.setTime(2.5);
    EXPECT_SAME_BITS(static_cast<host::TimeInfo*>(lookup("LW Time Info", 0))->currentTime, 2.5);
    EXPECT_EQ(host.lookupCount("LW Time Info"), 3u);
  }
  EXPECT_EQ(emu::Host::globalLookup()("LW Time Info", 0), nullptr);
}

TEST(Emulator, StreamsCutShortFailAndServeInPieces) {
  emu::MemoryStream full;
  const float written[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(full.saveState()->writeFloats(full.saveState()->streamData, written, 6), 6);

  struct Case {
    const char* what;
    emu::StreamFaults faults;
    int first, second;  // reported counts of two reads of four floats
  };
  const std::size_t none = emu::StreamFaults::kNone;
  const Case cases[] = {
      {"whole", {none, none, none}, 4, 2},
      {"cut after 5 floats and a half", {22, none, none}, 4, 1},
      {"fail past 4 floats", {none, 16, none}, 4, -1},
      {"fail at once", {none, 0, none}, -1, -1},
      {"pieces of 3 floats", {none, none, 12}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emu::MemoryStream s(full.bytes());
    s.faults = c.faults;
    float got[4] = {};
    const host::LoadState* load = s.loadState();
    EXPECT_EQ(load->readFloats(load->streamData, got, 4), c.first);
    EXPECT_EQ(load->readFloats(load->streamData, got, 4), c.second);
  }
}

TEST_F(ModuleTest, ImportPatchIsInactiveForAFunctionTheModuleDoesNotImport) {
  emu::ImportPatch patch(*module, "velqua_no_such_function", nullptr);
  EXPECT_FALSE(patch.active());
  std::string error;
  EXPECT_EQ(emu::Module::load("no such module", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velqua::test
