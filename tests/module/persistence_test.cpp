// The instance's persisted form: five channel items then five floats, and what load and save
// do when a stream or a channel fails.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/module_fixture.h"
#include "velqua/test/bits.h"

namespace velqua::test {
namespace {

using emu::HostCall;
using emu::Service;

// One channel item of the emulator's with no keys: a head of six 32-bit items.
constexpr std::size_t kBareChannelBytes = 6 * 4;
// The values are doubles in the instance but floats in the stream, so they take 20 bytes at its
// end.
constexpr std::size_t kFloatBytes = 5 * 4;

class PersistenceTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // An ASSERT that fails in the base SetUp does not stop this function, so the failure has to be
    // looked for before the module is used.
    if (HasFatalFailure()) return;
    activate();
  }

  // Every instance a test made goes when the test ends, as the host destroys its items'.
  void TearDown() override {
    for (void* instance : instances_) camera.destroy(instance);
  }

  // A new instance for a new item, destroyed when the test ends; with its five values set.
  void* newInstance() { return instances_.emplace_back(ModuleTest::newInstance()); }
  void* newInstance(double a, double b, double c, double d, double e) {
    void* instance = newInstance();
    setValues(instance, a, b, c, d, e);
    return instance;
  }

  static std::array<double, 5> valuesOf(void* instance) {
    std::array<double, 5> values;
    for (int i = 0; i < 5; ++i) values[i] = emu::valueOf(instance, i);
    return values;
  }

  // The instance holds the five values, bit for bit.
  static void expectValues(void* instance, const std::array<double, 5>& expected) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_SAME_BITS(emu::valueOf(instance, i), expected[i]) << "value " << i;
    }
  }

  // The host's calls were one a channel, in order, each to the channels' slot with the
  // instance's channel and the stream's record.
  void expectChannelCalls(int slot, void* instance, const void* stream) {
    ASSERT_EQ(host.calls().size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(host.calls()[i].slot, slot);
      EXPECT_EQ(host.calls()[i].words,
                (std::vector<std::uintptr_t>{word(emu::channelHandleOf(instance, i)), word(stream)}));
    }
  }

  // What saving the instance writes.
  std::vector<std::uint8_t> savedBytes(void* instance) {
    emu::MemoryStream stream;
    EXPECT_EQ(camera.save(instance, stream.saveState()), nullptr);
    return stream.bytes();
  }

  // The five floats at the end of a saved stream.
  static std::vector<float> floatsOf(const emu::MemoryStream& s) {
    std::vector<float> out(5);
    // Counts back from the end and so needs at least 20 bytes; in a stream of 140 bytes the copy
    // starts at 120. memcpy makes the alignment of the byte buffer irrelevant.
    std::memcpy(out.data(), s.bytes().data() + s.bytes().size() - kFloatBytes, kFloatBytes);
    return out;
  }

  std::vector<void*> instances_;
};

TEST_F(PersistenceTest, SaveWritesTheFiveChannelsInOrderThenOneWriteOfFiveFloats) {
  void* instance = newInstance(2.5, 0.1, -0.25, 0.3, -0.3);
  emu::MemoryStream stream;
  EXPECT_EQ(camera.save(instance, stream.saveState()), nullptr);

  expectChannelCalls(5, instance, stream.saveState());
  // Each bare channel writes one head of six items; the module then writes its five floats once.
  ASSERT_EQ(stream.transfers().size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(stream.transfers()[i].asked, 6);
  EXPECT_TRUE(stream.transfers()[5].write);
  EXPECT_EQ(stream.transfers()[5].asked, 5);
  EXPECT_EQ(stream.bytes().size(), 5 * kBareChannelBytes + kFloatBytes);
  EXPECT_EQ(floatsOf(stream), (std::vector<float>{2.5f, 0.1f, -0.25f, 0.3f, -0.3f}));
}

TEST_F(PersistenceTest, LoadReadsTheChannelsThenTheValuesAtFloatPrecision) {
  void* saved = newInstance(2.5, 0.1, -0.25, 0.3, -0.3);
  host.channel(emu::channelHandleOf(saved, 3))->setKey(1.0, 0.125);
  emu::MemoryStream stream;
  ASSERT_EQ(camera.save(saved, stream.saveState()), nullptr);

  void* loaded = newInstance();
  stream.rewind();
  EXPECT_EQ(camera.load(loaded, stream.loadState()), nullptr);
  expectChannelCalls(4, loaded, stream.loadState());
  EXPECT_EQ(stream.readPosition(), stream.bytes().size());
  EXPECT_EQ(stream.transfers().back().asked, 5);
  expectValues(loaded, {2.5, 0.10000000149011612, -0.25, 0.30000001192092896, -0.30000001192092896});
  // The channel took its keys from the stream.
  ASSERT_EQ(host.channel(emu::channelHandleOf(loaded, 3))->keys().size(), 1u);
  EXPECT_SAME_BITS(host.channel(emu::channelHandleOf(loaded, 3))->valueAt(5.0), 0.125);

  // Saving what was loaded gives the same bytes again.
  emu::MemoryStream again;
  ASSERT_EQ(camera.save(loaded, again.saveState()), nullptr);
  EXPECT_EQ(again.bytes(), stream.bytes());
}

TEST_F(PersistenceTest, ValuesTheFloatFormatCarriesComeBackBitForBit) {
  // Infinities, a signed zero, a subnormal and the float extremes survive the round trip.
  const std::array<double, 5> values = {-0.0, 1.0 / 0.0, 1.401298464324817e-45,
                                        3.4028234663852886e38, -1.1754943508222875e-38};
  void* saved = newInstance(values[0], values[1], values[2], values[3], values[4]);
  emu::MemoryStream stream;
  ASSERT_EQ(camera.save(saved, stream.saveState()), nullptr);
  void* loaded = newInstance();
  stream.rewind();
  ASSERT_EQ(camera.load(loaded, stream.loadState()), nullptr);
  expectValues(loaded, values);
}

TEST_F(PersistenceTest, AFailingChannelLoadStopsThereAndLeavesTheValues) {
  void* saved = newInstance();
  emu::MemoryStream stream;
  ASSERT_EQ(camera.save(saved, stream.saveState()), nullptr);

  void* loaded = newInstance(7.0, 6.0, 5.0, 4.0, 3.0);
  stream.rewind();
  const std::size_t written = stream.transfers().size();
  stream.faults.cutAfterBytes = 2 * kBareChannelBytes;  // the third channel's data is missing
  EXPECT_EQ(camera.load(loaded, stream.loadState()), emu::kChannelCutShort);
  ASSERT_EQ(host.calls().size(), 3u);
  EXPECT_EQ(host.calls()[2].words[0], word(emu::channelHandleOf(loaded, 2)));
  EXPECT_EQ(stream.transfers().size(), written + 3);  // no float read after the failing channel
  expectValues(loaded, {7.0, 6.0, 5.0, 4.0, 3.0});
}

TEST_F(PersistenceTest, AFailingChannelSaveStopsThereWithTheEarlierChannelsWritten) {
  void* instance = newInstance();
  emu::MemoryStream stream;
  stream.faults.failAfterBytes = 3 * kBareChannelBytes + 4;  // the fourth channel cannot be written
  EXPECT_EQ(camera.save(instance, stream.saveState()), emu::kChannelWriteFailed);
  EXPECT_EQ(host.calls().size(), 4u);
  EXPECT_EQ(stream.bytes().size(), 3 * kBareChannelBytes);
  EXPECT_EQ(stream.transfers().size(), 4u);  // no float write after the failing channel
}

TEST_F(PersistenceTest, FloatsTheStreamDoesNotGiveLeaveTheirValues) {
  void* saved = newInstance(2.0, 0.5, -0.5, 0.25, -0.25);
  const std::vector<std::uint8_t> full = savedBytes(saved);

  struct Case {
    const char* what;
    std::size_t cut, fail;
    int loaded;  // how many of the five values come from the stream
  };
  const std::size_t channels = 5 * kBareChannelBytes;
  const Case cases[] = {
      {"no float", channels, emu::StreamFaults::kNone, 0},
      {"two floats", channels + 8, emu::StreamFaults::kNone, 2},
      {"four floats and a half", channels + 18, emu::StreamFaults::kNone, 4},
      {"the read fails", emu::StreamFaults::kNone, channels + 4, 0},
      {"all five", emu::StreamFaults::kNone, emu::StreamFaults::kNone, 5},
  };
  const std::array<double, 5> before = {9.0, 8.0, 7.0, 6.0, 5.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emu::MemoryStream stream(full);
    stream.faults.cutAfterBytes = c.cut;
    stream.faults.failAfterBytes = c.fail;
    void* loaded = newInstance(before[0], before[1], before[2], before[3], before[4]);
    EXPECT_EQ(camera.load(loaded, stream.loadState()), nullptr);
    for (int i = 0; i < 5; ++i) {
      EXPECT_SAME_BITS(emu::valueOf(loaded, i), i < c.loaded ? emu::valueOf(saved, i) : before[i]);
    }
  }
}

// A stream record whose float reads go to a real stream, except that the read of the five
// values reports a chosen count and may leave the floats unwritten.
struct LyingStream {
  // Supplies the real data and is only pointed to, so it must outlive this object.
  emu::MemoryStream* stream;
  int reported;
  bool writes;
  // The record given to load. Its streamData points back at this object, so the object must stay
  // where it is once that is set.
  host::LoadState record;

  static int VELQUA_HOSTCALL readFloats(void* data, float* values, int count) {
    // data is the record's streamData, which is how a static function finds its object.
    LyingStream& self = *static_cast<LyingStream*>(data);
    const host::LoadState* real = self.stream->loadState();
    // The count picks out the read of the five values; reads of another size get the stream's own
    // data and result.
    if (count != 5) return real->readFloats(real->streamData, values, count);
    // With writes off the caller's buffer is left as it was passed in, although five floats may be
    // reported.
    if (self.writes) real->readFloats(real->streamData, values, count);
    return self.reported;
  }
};

TEST_F(PersistenceTest, AReadCountOutsideZeroToFiveIsBoundedAndUnreadFloatsAreZero) {
  void* saved = newInstance(2.0, 0.5, -0.5, 0.25, -0.25);
  const std::vector<std::uint8_t> full = savedBytes(saved);

  struct Case {
    const char* what;
    int reported;
    bool writes;
    std::array<double, 5> expected;
  };
  const Case cases[] = {
      {"more than five", 99, true, {2.0, 0.5, -0.5, 0.25, -0.25}},
      {"negative", -7, true, {9.0, 8.0, 7.0, 6.0, 5.0}},
      {"five reported, none written", 5, false, {0.0, 0.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emu::MemoryStream stream(full);
    LyingStream lying{&stream, c.reported, c.writes, {}};
    lying.record.streamData = &lying;
    lying.record.readFloats = &LyingStream::readFloats;
    void* loaded = newInstance(9.0, 8.0, 7.0, 6.0, 5.0);
    EXPECT_EQ(camera.load(loaded, &lying.record), nullptr);
    expectValues(loaded, c.expected);
  }
}

TEST_F(PersistenceTest, ARefusedChannelIsSavedAndLoadedThroughAStandIn) {
  host.refuseChannelCreation(3);
  void* partial = newInstance(2.0, 0.5, -0.75, 0.25, -0.25);
  emu::MemoryStream stream;
  ASSERT_EQ(camera.save(partial, stream.saveState()), nullptr);

  // Two own channels, then a stand-in of the "VShift" kind holding the current value, saved
  // and destroyed, then the last two own channels.
  const std::vector<HostCall>& calls = host.calls();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[2].slot, 0);
  EXPECT_EQ(calls[2].words, (std::vector<std::uintptr_t>{32, word(-1)}));
  const std::uintptr_t standIn = calls[2].result;
  EXPECT_EQ(calls[3].slot, 7);
  EXPECT_SAME_BITS(calls[3].number, -0.75);
  EXPECT_EQ(calls[4].slot, 5);
  EXPECT_EQ(calls[4].words[0], standIn);
  EXPECT_EQ(calls[5].slot, 1);
  EXPECT_EQ(calls[5].words[0], standIn);
  EXPECT_EQ(stream.bytes().size(), 5 * kBareChannelBytes + kFloatBytes);
  EXPECT_TRUE(host.faults().empty()) << host.faults().front();

  // Such a scene loads into a full camera, and a full camera's scene into the partial one.
  void* full = newInstance();
  stream.rewind();
  ASSERT_EQ(camera.load(full, stream.loadState()), nullptr);
  expectValues(full, valuesOf(partial));
  setValues(full, 4.0, 0.125, 0.375, 0.0625, 0.5);
  emu::MemoryStream fromFull;
  ASSERT_EQ(camera.save(full, fromFull.saveState()), nullptr);
  const std::size_t live = host.liveChannelCount();
  host.clearCalls();
  ASSERT_EQ(camera.load(partial, fromFull.loadState()), nullptr);
  EXPECT_EQ(host.callsTo(Service::Channels, 4).size(), 5u);
  EXPECT_EQ(host.callsTo(Service::Channels, 1).size(), 1u);  // the stand-in goes again
  EXPECT_EQ(host.liveChannelCount(), live);
  expectValues(partial, valuesOf(full));
  EXPECT_TRUE(host.faults().empty()) << host.faults().front();
}

TEST_F(PersistenceTest, WhenEvenTheStandInIsRefusedSaveAndLoadFail) {
  // A stream with a channel item missing would not load back, so neither operation pretends.
  host.refuseChannelCreation(1);
  void* partial = newInstance(2.0, 0.5, -0.75, 0.25, -0.25);
  void* full = newInstance();
  emu::MemoryStream whole;
  ASSERT_EQ(camera.save(full, whole.saveState()), nullptr);

  host.refuseAllChannels(true);
  host.clearCalls();
  emu::MemoryStream stream;
  const char* saveError = static_cast<const char*>(camera.save(partial, stream.saveState()));
  ASSERT_NE(saveError, nullptr);
  EXPECT_STREQ(saveError, "Couldn't save the camera's channels.");
  EXPECT_TRUE(host.callsTo(Service::Channels, 5).empty());  // the refused item is the first

  whole.rewind();
  const char* loadError = static_cast<const char*>(camera.load(partial, whole.loadState()));
  ASSERT_NE(loadError, nullptr);
  EXPECT_STREQ(loadError, "Couldn't load the camera's channels.");
  expectValues(partial, {2.0, 0.5, -0.75, 0.25, -0.25});
  EXPECT_TRUE(host.faults().empty());
  host.refuseAllChannels(false);
}

TEST_F(PersistenceTest, SaveAndLoadOverFiles) {
  const std::string path = ::testing::TempDir() + "velqua_persistence_test.scene";
  void* saved = newInstance(3.0, -0.5, 0.75, 0.125, -0.0625);
  {
    emu::FileStream out(path, emu::FileStream::Write);
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(camera.save(saved, out.saveState()), nullptr);
    ASSERT_TRUE(out.close());
  }
  void* loaded = newInstance();
  {
    emu::FileStream in(path, emu::FileStream::Read);
    ASSERT_TRUE(in.ok());
    ASSERT_EQ(camera.load(loaded, in.loadState()), nullptr);
  }
  expectValues(loaded, valuesOf(saved));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace velqua::test
