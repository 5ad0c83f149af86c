// Creation, destruction, copy, refresh and description of camera instances.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "emu/import_patch.h"
#include "support/module_fixture.h"
#include "velqua/test/bits.h"

namespace velqua::test {
namespace {

using emu::HostCall;
using emu::Service;

// Takes camera instances through creation, copy, refresh, description and destruction, and checks
// the host's recorded calls along with the values and channel handles in the instance. An index
// from 0 to 4 means the same parameter in kRows, in the handles and in the values. The fixture
// activates the camera before each test, and the tests create and destroy their own instances. Two
// tests replace an imported heap function through ImportPatch, one to make allocation fail and one
// to see when the record is released.
struct Row {
  const char* name;
  int kind;
  double initial;
};
// Each row gives what creation must pass for one channel: the kind to slot 0, the name to slot 2
// and the initial value to slot 7. Only "FilmSize" starts at 1.0.
const Row kRows[5] = {{"FilmSize", 16, 1.0}, {"HShift", 32, 0.0}, {"VShift", 32, 0.0},
                      {"HTilt", 64, 0.0},    {"VTilt", 64, 0.0}};

class InstanceTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so this check keeps
    // activate() from running on a fixture that was not set up.
    if (HasFatalFailure()) return;
    activate();
  }
};

TEST_F(InstanceTest, CreationAsksForTheGroupThenMakesTheFiveChannelsInOrder) {
  void* item = host.makeItem();
  host::HostError error = nullptr;
  void* instance = camera.create(item, &error);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(error, nullptr);

  const std::vector<HostCall>& calls = host.calls();
  // One group request and three calls for each of five channels make 16.
  ASSERT_EQ(calls.size(), 1u + 5 * 3);
  void* group = host.groupOf(item);
  EXPECT_EQ(calls[0].service, Service::ItemInfo);
  EXPECT_EQ(calls[0].slot, 13);
  EXPECT_EQ(calls[0].words, std::vector<std::uintptr_t>{word(item)});
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kRows[i].name);
    // The calls for channel i start at 1 + 3 * i: "VShift", i = 2, is created at 7, named at 8 and
    // given its initial value at 9.
    const HostCall& made = calls[1 + 3 * i];
    const HostCall& named = calls[2 + 3 * i];
    const HostCall& initial = calls[3 + 3 * i];
    EXPECT_EQ(made.service, Service::Channels);
    EXPECT_EQ(made.slot, 0);
    EXPECT_EQ(made.words, (std::vector<std::uintptr_t>{word(kRows[i].kind), word(-1)}));
    // The handle returned by the creation must head the next two calls and end up in the instance
    // at the same index.
    const std::uintptr_t handle = made.result;
    EXPECT_EQ(named.slot, 2);
    EXPECT_EQ(named.text, kRows[i].name);
    EXPECT_EQ(named.words, (std::vector<std::uintptr_t>{handle, word(group), 0, 0, 0, 0}));
    EXPECT_EQ(initial.slot, 7);
    EXPECT_EQ(initial.words, std::vector<std::uintptr_t>{handle});
    EXPECT_SAME_BITS(initial.number, kRows[i].initial);
    EXPECT_EQ(word(emu::channelHandleOf(instance, i)), handle);
  }
  const CameraInstance& r = record(instance);
  EXPECT_SAME_BITS(r.filmSize, 1.0);
  EXPECT_SAME_BITS(r.hShift, 0.0);
  EXPECT_SAME_BITS(r.vTilt, 0.0);
  EXPECT_EQ(r.channelGroup, group);
  camera.destroy(instance);
}

TEST_F(InstanceTest, ARefusedChannelStaysNullAndTheOthersAreStillMade) {
  // The refusal counts creations from 1, so 3 hits index 2, "VShift".
  host.refuseChannelCreation(3);
  void* instance = camera.create(host.makeItem());
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(emu::channelHandleOf(instance, 2), nullptr);
  for (int i : {0, 1, 3, 4}) EXPECT_NE(emu::channelHandleOf(instance, i), nullptr) << i;
  EXPECT_EQ(host.callsTo(Service::Channels, 0).size(), 5u);
  // Naming and setting the initial value are skipped for the null handle, so each is called four
  // times while creation was tried five times.
  EXPECT_EQ(host.callsTo(Service::Channels, 2).size(), 4u);
  EXPECT_EQ(host.callsTo(Service::Channels, 7).size(), 4u);
  for (const HostCall& c : host.callsTo(Service::Channels, 2)) EXPECT_NE(c.text, "VShift");
  EXPECT_SAME_BITS(record(instance).vShift, 0.0);

  host.clearCalls();
  camera.destroy(instance);
  // Destruction passes over the null handle and gives the host only the four channels it made.
  EXPECT_EQ(host.callsTo(Service::Channels, 1).size(), 4u);
  EXPECT_TRUE(host.faults().empty()) << host.faults().front();
}

// Has calloc's two size parameters because the module calls it through the patched import. Null is
// how calloc reports exhaustion.
void* VELQUA_HOSTCALL noMemory(std::size_t, std::size_t) { return nullptr; }

TEST_F(InstanceTest, HeapExhaustionReportsThroughTheErrorSlotAndCallsNoService) {
  emu::ImportPatch patch(*module, "calloc", reinterpret_cast<void*>(&noMemory));
  // Without an active patch the real calloc would run and the test would say nothing about
  // exhaustion.
  ASSERT_TRUE(patch.active()) << "the module takes its instances from calloc";
  host::HostError error = nullptr;
  void* instance = camera.create(host.makeItem(), &error);
  EXPECT_EQ(instance, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "Couldn't allocate instance data.");
  // The allocation comes before the group request and the channels, so a failure leaves nothing on
  // the host to undo.
  EXPECT_TRUE(host.calls().empty());
  EXPECT_TRUE(host.channels().empty());
}

// The module's releases, in order with the host calls around them.
struct Release {
  void* block;
  std::size_t callsBefore;
};
// These are globals because recordingFree has free's plain signature, with no argument through
// which a test could pass state.
std::vector<Release> gReleases;
void(VELQUA_HOSTCALL* gFree)(void*) = nullptr;
// Notes how many host calls came before the release, then passes the block on so that it is really
// freed.
void VELQUA_HOSTCALL recordingFree(void* block) {
  gReleases.push_back({block, emu::Host::current()->calls().size()});
  gFree(block);
}

TEST_F(InstanceTest, DestructionDestroysTheChannelsInOrderThenReleasesTheRecord) {
  void* instance = camera.create(host.makeItem());
  std::vector<std::uintptr_t> handles;
  // The handles are read before the destruction, because the record that holds them is released by
  // it.
  for (int i = 0; i < 5; ++i) handles.push_back(word(emu::channelHandleOf(instance, i)));
  // Clearing the log here makes callsBefore count the destruction's own calls only.
  host.clearCalls();
  gReleases.clear();
  {
    emu::ImportPatch patch(*module, "free", reinterpret_cast<void*>(&recordingFree));
    ASSERT_TRUE(patch.active());
    // Must be set before the destruction, since recordingFree calls through this pointer.
    gFree = reinterpret_cast<void(VELQUA_HOSTCALL*)(void*)>(patch.original());
    camera.destroy(instance);
  }
  ASSERT_EQ(host.calls().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(host.calls()[i].slot, 1);
    EXPECT_EQ(host.calls()[i].words, std::vector<std::uintptr_t>{handles[i]});
  }
  ASSERT_EQ(gReleases.size(), 1u);
  EXPECT_EQ(gReleases[0].block, instance);
  // A count of 5 at the release means that every channel was destroyed while the record holding
  // its handle was still there.
  EXPECT_EQ(gReleases[0].callsBefore, 5u);
  for (const emu::Channel& c : host.channels()) EXPECT_EQ(c.destroyCount(), 1);
}

TEST_F(InstanceTest, CopyTakesValuesNeverChannels) {
  void* source = newInstance();
  void* destination = newInstance();
  setValues(source, 2.5, 0.1, -0.25, 0.3, -0.3);
  std::vector<void*> own;
  // The destination's handles are noted because a copied handle would leave both instances
  // destroying the same channel and the old one with no owner.
  for (int i = 0; i < 5; ++i) own.push_back(emu::channelHandleOf(destination, i));

  EXPECT_EQ(camera.copy(destination, source), nullptr);
  EXPECT_TRUE(host.calls().empty());
  for (int i = 0; i < 5; ++i) {
    EXPECT_SAME_BITS(emu::valueOf(destination, i), emu::valueOf(source, i));
    EXPECT_EQ(emu::channelHandleOf(destination, i), own[i]);
  }
  // The group is not copied either: each instance keeps the one it was created with.
  EXPECT_NE(record(destination).channelGroup, record(source).channelGroup);
  EXPECT_EQ(camera.copy(source, source), nullptr);  // a copy onto itself changes nothing
  EXPECT_SAME_BITS(record(source).hShift, 0.1);

  camera.destroy(source);
  camera.destroy(destination);
  // The set drops duplicates, so ten calls with ten distinct handles mean that no channel was
  // destroyed twice.
  std::set<std::uintptr_t> destroyed;
  for (const HostCall& c : host.callsTo(Service::Channels, 1)) destroyed.insert(c.words[0]);
  EXPECT_EQ(host.callsTo(Service::Channels, 1).size(), 10u);
  EXPECT_EQ(destroyed.size(), 10u);
  for (const emu::Channel& c : host.channels()) EXPECT_EQ(c.destroyCount(), 1);
  EXPECT_TRUE(host.faults().empty());
}

TEST_F(InstanceTest, RefreshStoresEachChannelsValueAtTheHostsTime) {
  void* instance = newInstance();
  const double keys[5][2] = {{2.0, 4.0}, {0.5, -0.5}, {0.1, 0.3}, {-1.0, 1.0}, {0.25, 0.75}};
  for (int i = 0; i < 5; ++i) {
    emu::Channel* c = host.channel(emu::channelHandleOf(instance, i));
    c->setKey(0.0, keys[i][0]);
    c->setKey(4.0, keys[i][1]);
  }
  host.setTime(1.25);
  EXPECT_EQ(camera.refresh(instance), 0);

  const std::vector<HostCall>& calls = host.calls();
  // One time lookup, made anew by each refresh, and then one evaluation for each channel.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].service, Service::Lookup);
  EXPECT_EQ(calls[0].text, "LW Time Info");
  for (int i = 0; i < 5; ++i) {
    const HostCall& c = calls[1 + i];
    EXPECT_EQ(c.slot, 6);
    EXPECT_EQ(c.words[0], word(emu::channelHandleOf(instance, i)));
    EXPECT_EQ(c.words[1], 0u);
    EXPECT_SAME_BITS(c.number, 1.25);
    // The expected value comes from the emulated channel itself, so the test does not fix how
    // values between two keys are interpolated.
    const double expected = host.channel(emu::channelHandleOf(instance, i))->valueAt(1.25);
    EXPECT_SAME_BITS(emu::valueOf(instance, i), expected);
  }

  // A later time, and a value set in between is replaced.
  record(instance).hShift = 9.0;
  // Time 4.0 falls on the second key, so the values must be keys[i][1] exactly; the 9.0 in hShift
  // becomes -0.5.
  host.setTime(4.0);
  camera.refresh(instance);
  for (int i = 0; i < 5; ++i) EXPECT_SAME_BITS(emu::valueOf(instance, i), keys[i][1]);
  camera.destroy(instance);
}

TEST_F(InstanceTest, RefreshSkipsARefusedChannelAndItsValueStays) {
  host.refuseChannelCreation(2);
  void* instance = newInstance();
  // Creation 2 is "HShift", so this value has no channel that could replace it.
  record(instance).hShift = 0.75;
  host.channel(emu::channelHandleOf(instance, 0))->setKey(0.0, 3.0);
  EXPECT_EQ(camera.refresh(instance), 0);
  EXPECT_EQ(host.callsTo(Service::Channels, 6).size(), 4u);
  EXPECT_SAME_BITS(record(instance).hShift, 0.75);
  EXPECT_SAME_BITS(record(instance).filmSize, 3.0);
  EXPECT_TRUE(host.faults().empty());
  camera.destroy(instance);
}

TEST_F(InstanceTest, RefreshWithoutATimeRecordKeepsTheValues) {
  void* instance = newInstance();
  // An evaluated channel would turn the initial 1.0 into 3.0, so a filmSize of 1.0 shows that
  // refresh stopped before the channels. It still returns 0.
  host.channel(emu::channelHandleOf(instance, 0))->setKey(0.0, 3.0);
  host.withhold("LW Time Info");
  EXPECT_EQ(camera.refresh(instance), 0);
  EXPECT_SAME_BITS(record(instance).filmSize, 1.0);
  EXPECT_TRUE(host.callsTo(Service::Channels).empty());
  camera.destroy(instance);
}

TEST_F(InstanceTest, DescribeGivesTheSameConstantTextForEveryInstance) {
  void* a = newInstance();
  void* b = newInstance();
  ASSERT_NE(camera.describe(a), nullptr);
  EXPECT_STREQ(camera.describe(a), "Quorreth");
  // The pointers are equal, not just the texts, so no string is built for each instance and the
  // caller has none to release.
  EXPECT_EQ(camera.describe(a), camera.describe(b));
  // The text does not depend on the instance, so null is accepted.
  EXPECT_STREQ(camera.describe(nullptr), "Quorreth");
  EXPECT_TRUE(host.calls().empty());
  camera.destroy(a);
  camera.destroy(b);
}

}  // namespace
}  // namespace velqua::test
