// The emulator's own promises that the module tests, the renderer and the validator rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "emu/host_emulator.h"
#include "emu/import_patch.h"
#include "support/module_fixture.h"
#include "velqua/test/bits.h"

namespace velqua::test {
namespace {

// Drives the emulated host through its function tables, service lookup and stream callbacks, and
// reads the outcome back from the C++ objects behind them. A handle made by create() leads to its
// emu::Channel through host.channel(), so what one side sets can be checked on the other. Further
// tests ask for failures on purpose: a refused creation, a withheld service, and a stream that
// ends early, fails or serves in pieces.
TEST(Emulator, ChannelValuesInterpolateBetweenKeysAndHoldBeyondThem) {
  emu::Host host;
  const host::ChannelFunctions& f = *host.channelFunctions();
  void* handle = f.create(16, -1);
  emu::Channel& c = *host.channel(handle);
  const double initial = 0.5;
  f.setInitial(handle, &initial);
  EXPECT_SAME_BITS(c.valueAt(3.0), 0.5);  // no keys: the initial value
  // The keys go in out of time order and the third replaces this one, which leaves value 2 at time
  // 0 and 6 at time 2. At 0.5 the value is 2 + (6 - 2) x 0.25 = 3.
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
  // A time that is not a number has no place among the keys (it once read past the last).
  EXPECT_TRUE(std::isnan(c.valueAt(std::nan(""))));
}

TEST(Emulator, KeysSetAtOnceAreTheKeysSetOneByOne) {
  const double nan = std::nan("");
  const std::vector<std::vector<emu::Key>> cases = {
      {},
      {{3, 1}, {2, 2}, {1, 3}, {0, 4}},                  // falling times
      {{0, 1}, {2, 2}, {0, 5}, {1, 3}, {2, 6}, {-0.0, 7}},  // repeated times: the later stays
      {{1, 1}, {nan, 2}, {0, 3}},                        // a time that is not a number
  };
  emu::Host host;
  const host::ChannelFunctions& f = *host.channelFunctions();
  emu::Channel& oneByOne = *host.channel(f.create(16, -1));
  emu::Channel& atOnce = *host.channel(f.create(16, -1));
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    // Both channels are reused from case to case. This one is emptied first; the other gets a key
    // at 9, which setKeys must drop even when given an empty list.
    oneByOne.clearKeys();
    for (const emu::Key& k : cases[c]) oneByOne.setKey(k.time, k.value);
    atOnce.setKey(9.0, 9.0);  // replaced whole
    atOnce.setKeys(cases[c]);
    ASSERT_EQ(atOnce.keys().size(), oneByOne.keys().size());
    for (std::size_t i = 0; i < atOnce.keys().size(); ++i) {
      EXPECT_SAME_BITS(atOnce.keys()[i].time, oneByOne.keys()[i].time);
      EXPECT_SAME_BITS(atOnce.keys()[i].value, oneByOne.keys()[i].value);
      if (i > 0) {
        // A comparison with NaN is false, so a NaN time kept beside another key would fail here,
        // as two equal times would.
        EXPECT_LT(atOnce.keys()[i - 1].time, atOnce.keys()[i].time);
      }
    }
  }
}

TEST(Emulator, ChannelDataWithKeysAChannelCannotHoldIsRefused) {
  emu::Host host;
  const host::ChannelFunctions& f = *host.channelFunctions();
  void* saved = f.create(16, -1);
  host.channel(saved)->setKeys({{0, 1}, {1, 2}, {2, 3}});
  emu::MemoryStream stream;
  ASSERT_EQ(f.save(saved, stream.saveState()), nullptr);
  // 24 bytes of header and initial value, then each key's time and value.
  auto withDouble = [&](std::size_t offset, double v) {
    std::vector<std::uint8_t> bytes = stream.bytes();
    std::memcpy(&bytes[offset], &v, sizeof v);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  // Each key takes 16 bytes: the times lie at 24, 40 and 56 and the last value at 64. Writing 1.0
  // at 56 repeats the second key's time, and -0.0 at 40 equals the first key's 0. Falling times
  // are accepted because the loaded keys end up in order.
  const Case cases[] = {
      {"as saved", stream.bytes(), nullptr},
      {"falling times", withDouble(24 + 32, -1.0), nullptr},
      {"a NaN time", withDouble(24 + 16, std::nan("")), emu::kChannelBadKeys},
      // The host keeps what it was given; only what breaks the order is refused.
      {"an infinite time", withDouble(24, -INFINITY), nullptr},
      {"an infinite value", withDouble(24 + 32 + 8, INFINITY), nullptr},
      {"two keys at one time", withDouble(24 + 32, 1.0), emu::kChannelBadKeys},
      {"zero twice", withDouble(24 + 16, -0.0), emu::kChannelBadKeys},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* loaded = f.create(16, -1);
    host.channel(loaded)->setKey(5.0, 5.0);
    emu::MemoryStream in(c.bytes);
    // EXPECT_EQ compares the two pointers and not their text, so load must return the constant
    // itself.
    EXPECT_EQ(f.load(loaded, in.loadState()), c.error);
    const std::vector<emu::Key>& keys = host.channel(loaded)->keys();
    if (c.error) {
      ASSERT_EQ(keys.size(), 1u) << "a refused load leaves the keys";
      EXPECT_SAME_BITS(keys[0].time, 5.0);
    } else {
      ASSERT_EQ(keys.size(), 3u);
      EXPECT_TRUE(keys[0].time < keys[1].time && keys[1].time < keys[2].time);
      if (std::isinf(keys[0].time)) {
        EXPECT_LT(keys[0].time, 0);
      }
    }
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
  // The three faults are the second destroy, the destroy of null and the evaluate on a destroyed
  // channel. The refused creation is no fault, and the one live channel is the one made third.
  EXPECT_EQ(host.faults().size(), 3u);
  EXPECT_EQ(host.liveChannelCount(), 1u);
}

TEST(Emulator, WithheldServicesLookUpAsNullAndNoCurrentHostServesNothing) {
  {
    // The lookup is static and serves the current host, so the inner block ends this host's life
    // before the last check.
    emu::Host host;
    host::GlobalLookup lookup = emu::Host::globalLookup();
    for (const char* name : emu::Host::kServiceNames) EXPECT_NE(lookup(name, 0), nullptr) << name;
    EXPECT_EQ(lookup("LW Nothing", 0), nullptr);
    host.withhold("LW Time Info");
    EXPECT_EQ(lookup("LW Time Info", 0), nullptr);
    host.provideAll();
    host.setTime(2.5);
    EXPECT_SAME_BITS(static_cast<host::TimeInfo*>(lookup("LW Time Info", 0))->currentTime, 2.5);
    // The three are one in the loop over the names, one while withheld and one after provideAll. A
    // lookup that gives null counts too.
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
  // The limits are in bytes, four to a float, and the stream holds 24. A cut at 22 leaves five
  // floats and two odd bytes, so the second read reports 1; a failure limit of 16 lets the first
  // read through and gives -1 for the second.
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
  // The replacement can be null here because a name the module does not import leaves nothing to
  // patch.
  emu::ImportPatch patch(*module, "velqua_no_such_function", nullptr);
  EXPECT_FALSE(patch.active());
  std::string error;
  EXPECT_EQ(emu::Module::load("no such module", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velqua::test
