// The instance's persisted form: five channel items then five floats, and what load and save
// do when a stream or a channel fails.
#include <gtest/gtest.h>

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

  // The five floats at the end of a saved stream.
  static std::vector<float> floatsOf(const emu::MemoryStream& s) {
    std::vector<float> out(5);
    // Counts back from the end and so needs at least 20 bytes; in a stream of 140 bytes the copy
    // starts at 120. memcpy makes the alignment of the byte buffer irrelevant.
    std::memcpy(out.data(), s.bytes().data() + s.bytes().size() - kFloatBytes, kFloatBytes);
    return out;
  }
};

TEST_F(PersistenceTest, SaveWritesTheFiveChannelsInOrderThenOneWriteOfFiveFloats) {
  void* instance = newInstance();
  setValues(instance, 2.5, 0.1, -0.25, 0.3, -0.3);
  emu::MemoryStream stream;
  EXPECT_EQ(camera.save(instance, stream.saveState()), nullptr);

  // The five floats go through the stream's record directly, so the host's log holds only the
  // channel saves.
  ASSERT_EQ(host.calls().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(host.calls()[i].slot, 5);
    EXPECT_EQ(host.calls()[i].words, (std::vector<std::uintptr_t>{
                                         word(emu::channelHandleOf(instance, i)),
                                         word(stream.saveState())}));
  }
  // Each bare channel writes one head of six items; the module then writes its five floats once.
  ASSERT_EQ(stream.transfers().size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(stream.transfers()[i].asked, 6);
  EXPECT_TRUE(stream.transfers()[5].write);
  EXPECT_EQ(stream.transfers()[5].asked, 5);
  // Five heads of 24 bytes and 20 bytes of floats make 140.
  EXPECT_EQ(stream.bytes().size(), 5 * kBareChannelBytes + kFloatBytes);
  // Narrowing 0.1 gives the nearest float, the same as 0.1f, so the comparison is exact.
  EXPECT_EQ(floatsOf(stream), (std::vector<float>{2.5f, 0.1f, -0.25f, 0.3f, -0.3f}));
  camera.destroy(instance);
}

TEST_F(PersistenceTest, LoadReadsTheChannelsThenTheValuesAtFloatPrecision) {
  void* saved = newInstance();
  setValues(saved, 2.5, 0.1, -0.25, 0.3, -0.3);
  // The key changes the channel but not the value 0.3 in the record, so the two parts of the
  // stream can be checked apart from each other.
  host.channel(emu::channelHandleOf(saved, 3))->setKey(1.0, 0.125);
  emu::MemoryStream stream;
  ASSERT_EQ(camera.save(saved, stream.saveState()), nullptr);

  void* loaded = newInstance();
  stream.rewind();
  EXPECT_EQ(camera.load(loaded, stream.loadState()), nullptr);
  // Creation and the save above call the host too, so this count relies on the log being empty
  // after newInstance.
  ASSERT_EQ(host.calls().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(host.calls()[i].slot, 4);
    EXPECT_EQ(host.calls()[i].words, (std::vector<std::uintptr_t>{
                                         word(emu::channelHandleOf(loaded, i)),
                                         word(stream.loadState())}));
  }
  // Load must stop exactly at the end of its own data, or whatever follows in a scene would be
  // read from the wrong place.
  EXPECT_EQ(stream.readPosition(), stream.bytes().size());
  EXPECT_EQ(stream.transfers().back().asked, 5);
  // 2.5 and -0.25 are exact floats and come back unchanged. 0.1 and 0.3 are not, so they come back
  // as the doubles equal to the nearest floats.
  const double expected[5] = {2.5, 0.10000000149011612, -0.25, 0.30000001192092896,
                              -0.30000001192092896};
  for (int i = 0; i < 5; ++i) EXPECT_SAME_BITS(emu::valueOf(loaded, i), expected[i]);
  // The channel took its keys from the stream.
  ASSERT_EQ(host.channel(emu::channelHandleOf(loaded, 3))->keys().size(), 1u);
  // With a single key, at time 1.0, the channel gives that key's value at 5.0 too.
  EXPECT_SAME_BITS(host.channel(emu::channelHandleOf(loaded, 3))->valueAt(5.0), 0.125);

  // Saving what was loaded gives the same bytes again.
  emu::MemoryStream again;
  ASSERT_EQ(camera.save(loaded, again.saveState()), nullptr);
  // After a load the values are already exact floats, so narrowing them a second time loses
  // nothing and the bytes repeat.
  EXPECT_EQ(again.bytes(), stream.bytes());
  camera.destroy(saved);
  camera.destroy(loaded);
}

TEST_F(PersistenceTest, ValuesTheFloatFormatCarriesComeBackBitForBit) {
  // Infinities, a signed zero, a subnormal and the float extremes survive the round trip.
  const double values[5] = {-0.0, 1.0 / 0.0, 1.401298464324817e-45, 3.4028234663852886e38,
                            -1.1754943508222875e-38};
  void* saved = newInstance();
  // Each of these doubles equals a float exactly, so the narrowing on save and the widening on
  // load must not change it.
  setValues(saved, values[0], values[1], values[2], values[3], values[4]);
  emu::MemoryStream stream;
  ASSERT_EQ(camera.save(saved, stream.saveState()), nullptr);
  void* loaded = newInstance();
  stream.rewind();
  ASSERT_EQ(camera.load(loaded, stream.loadState()), nullptr);
  // Comparing bits tells -0.0 from 0.0, which == would treat as equal.
  for (int i = 0; i < 5; ++i) EXPECT_SAME_BITS(emu::valueOf(loaded, i), values[i]);
  camera.destroy(saved);
  camera.destroy(loaded);
}

TEST_F(PersistenceTest, AFailingChannelLoadStopsThereAndLeavesTheValues) {
  void* saved = newInstance();
  emu::MemoryStream stream;
  ASSERT_EQ(camera.save(saved, stream.saveState()), nullptr);

  void* loaded = newInstance();
  // These differ from the saved values, so a field taken from the stream would show.
  setValues(loaded, 7.0, 6.0, 5.0, 4.0, 3.0);
  stream.rewind();
  // The stream's transfer log still holds the six writes of the save, so the load's reads are
  // counted from here.
  const std::size_t written = stream.transfers().size();
  stream.faults.cutAfterBytes = 2 * kBareChannelBytes;  // the third channel's data is missing
  // The error is the one the emulated channel gives, so load passes it on and does not put its own
  // text in its place.
  EXPECT_EQ(camera.load(loaded, stream.loadState()), emu::kChannelCutShort);
  // The third call is the one that fails, and the last two channels are not tried.
  ASSERT_EQ(host.calls().size(), 3u);
  EXPECT_EQ(host.calls()[2].words[0], word(emu::channelHandleOf(loaded, 2)));
  // Two whole heads and the failed third read make three transfers.
  EXPECT_EQ(stream.transfers().size(), written + 3);  // no float read after the failing channel
  const double unchanged[5] = {7.0, 6.0, 5.0, 4.0, 3.0};
  for (int i = 0; i < 5; ++i) EXPECT_SAME_BITS(emu::valueOf(loaded, i), unchanged[i]);
  camera.destroy(saved);
  camera.destroy(loaded);
}

TEST_F(PersistenceTest, AFailingChannelSaveStopsThereWithTheEarlierChannelsWritten) {
  void* instance = newInstance();
  emu::MemoryStream stream;
  // The limit is 76 bytes. The fourth head would fill bytes 72 to 95, so it crosses the limit
  // while the first three fit.
  stream.faults.failAfterBytes = 3 * kBareChannelBytes + 4;  // the fourth channel cannot be written
  EXPECT_EQ(camera.save(instance, stream.saveState()), emu::kChannelWriteFailed);
  EXPECT_EQ(host.calls().size(), 4u);
  // The failed write adds none of its bytes, so the stream ends at 72 with three whole channels.
  EXPECT_EQ(stream.bytes().size(), 3 * kBareChannelBytes);
  EXPECT_EQ(stream.transfers().size(), 4u);  // no float write after the failing channel
  camera.destroy(instance);
}

TEST_F(PersistenceTest, FloatsTheStreamDoesNotGiveLeaveTheirValues) {
  void* saved = newInstance();
  setValues(saved, 2.0, 0.5, -0.5, 0.25, -0.25);
  emu::MemoryStream full;
  ASSERT_EQ(camera.save(saved, full.saveState()), nullptr);

  struct Case {
    const char* what;
    // cut ends the data at that byte, so a read comes back short; fail makes a read that goes
    // beyond that byte fail altogether.
    std::size_t cut, fail;
    int loaded;  // how many of the five values come from the stream
  };
  const std::size_t channels = 5 * kBareChannelBytes;
  // The floats start at byte 120. A cut at 138 leaves 18 bytes, four floats and half of the fifth,
  // and the half is dropped. A failure at 124 gives none, although the first float lies before it.
  const Case cases[] = {
      {"no float", channels, emu::StreamFaults::kNone, 0},
      {"two floats", channels + 8, emu::StreamFaults::kNone, 2},
      {"four floats and a half", channels + 18, emu::StreamFaults::kNone, 4},
      {"the read fails", emu::StreamFaults::kNone, channels + 4, 0},
      {"all five", emu::StreamFaults::kNone, emu::StreamFaults::kNone, 5},
  };
  const double before[5] = {9.0, 8.0, 7.0, 6.0, 5.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own stream over the same bytes, so faults and read position do not carry
    // over to the next.
    emu::MemoryStream stream(full.bytes());
    stream.faults.cutAfterBytes = c.cut;
    stream.faults.failAfterBytes = c.fail;
    void* loaded = newInstance();
    setValues(loaded, before[0], before[1], before[2], before[3], before[4]);
    // Missing floats are no error: load still returns null, unlike after a failing channel.
    EXPECT_EQ(camera.load(loaded, stream.loadState()), nullptr);
    for (int i = 0; i < 5; ++i) {
      // With two floats, 2.0 and 0.5 come from the stream and the last three values stay 7.0, 6.0
      // and 5.0.
      EXPECT_SAME_BITS(emu::valueOf(loaded, i), i < c.loaded ? emu::valueOf(saved, i) : before[i]);
    }
    camera.destroy(loaded);
  }
  camera.destroy(saved);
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
  void* saved = newInstance();
  setValues(saved, 2.0, 0.5, -0.5, 0.25, -0.25);
  emu::MemoryStream full;
  ASSERT_EQ(camera.save(saved, full.saveState()), nullptr);

  struct Case {
    const char* what;
    int reported;
    bool writes;
    double expected[5];
  };
  // A report of 99 is taken as five and one of -7 as none, even though the floats were delivered.
  // When five are reported but none written, the values become 0.0, which shows that the module's
  // buffer holds zeros before the read.
  const Case cases[] = {
      {"more than five", 99, true, {2.0, 0.5, -0.5, 0.25, -0.25}},
      {"negative", -7, true, {9.0, 8.0, 7.0, 6.0, 5.0}},
      {"five reported, none written", 5, false, {0.0, 0.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emu::MemoryStream stream(full.bytes());
    LyingStream lying{&stream, c.reported, c.writes, {}};
    // The record can point at the object only once the object exists, so these members are set
    // after the braces have zeroed them.
    lying.record.streamData = &lying;
    lying.record.readFloats = &LyingStream::readFloats;
    void* loaded = newInstance();
    setValues(loaded, 9.0, 8.0, 7.0, 6.0, 5.0);
    EXPECT_EQ(camera.load(loaded, &lying.record), nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_SAME_BITS(emu::valueOf(loaded, i), c.expected[i]);
    camera.destroy(loaded);
  }
  camera.destroy(saved);
}

TEST_F(PersistenceTest, ARefusedChannelIsSavedAndLoadedThroughAStandIn) {
  // The third creation is "VShift", so index 2 has no channel in this instance.
  host.refuseChannelCreation(3);
  void* partial = newInstance();
  setValues(partial, 2.0, 0.5, -0.75, 0.25, -0.25);
  emu::MemoryStream stream;
  ASSERT_EQ(camera.save(partial, stream.saveState()), nullptr);

  // Two own channels, then a stand-in of the "VShift" kind holding the current value, saved
  // and destroyed, then the last two own channels.
  const std::vector<HostCall>& calls = host.calls();
  // The four own channels take one call each, and the temporary one takes four: create, set its
  // value, save and destroy.
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[2].slot, 0);
  EXPECT_EQ(calls[2].words, (std::vector<std::uintptr_t>{32, word(-1)}));
  const std::uintptr_t standIn = calls[2].result;
  EXPECT_EQ(calls[3].slot, 7);
  // The temporary channel gets the current -0.75 and not the initial 0.0 that a new instance would
  // have.
  EXPECT_SAME_BITS(calls[3].number, -0.75);
  EXPECT_EQ(calls[4].slot, 5);
  EXPECT_EQ(calls[4].words[0], standIn);
  EXPECT_EQ(calls[5].slot, 1);
  EXPECT_EQ(calls[5].words[0], standIn);
  // The size is the same 140 bytes as with all channels present, so the layout does not depend on
  // a refusal.
  EXPECT_EQ(stream.bytes().size(), 5 * kBareChannelBytes + kFloatBytes);
  EXPECT_TRUE(host.faults().empty()) << host.faults().front();

  // Such a scene loads into a full camera, and a full camera's scene into the partial one.
  void* full = newInstance();
  stream.rewind();
  ASSERT_EQ(camera.load(full, stream.loadState()), nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_SAME_BITS(emu::valueOf(full, i), emu::valueOf(partial, i));
  setValues(full, 4.0, 0.125, 0.375, 0.0625, 0.5);
  emu::MemoryStream fromFull;
  ASSERT_EQ(camera.save(full, fromFull.saveState()), nullptr);
  // Taken before the load, so an equal count afterwards shows that the temporary channel was not
  // left behind.
  const std::size_t live = host.liveChannelCount();
  host.clearCalls();
  ASSERT_EQ(camera.load(partial, fromFull.loadState()), nullptr);
  // Five loads for four own channels: the third item has to be read as well, because the fourth
  // follows it in the stream.
  EXPECT_EQ(host.callsTo(Service::Channels, 4).size(), 5u);
  EXPECT_EQ(host.callsTo(Service::Channels, 1).size(), 1u);  // the stand-in goes again
  EXPECT_EQ(host.liveChannelCount(), live);
  for (int i = 0; i < 5; ++i) EXPECT_SAME_BITS(emu::valueOf(partial, i), emu::valueOf(full, i));
  EXPECT_TRUE(host.faults().empty()) << host.faults().front();
  camera.destroy(partial);
  camera.destroy(full);
}

TEST_F(PersistenceTest, WhenEvenTheStandInIsRefusedSaveAndLoadFail) {
  // A stream with a channel item missing would not load back, so neither operation pretends.
  host.refuseChannelCreation(1);
  void* partial = newInstance();
  setValues(partial, 2.0, 0.5, -0.75, 0.25, -0.25);
  void* full = newInstance();
  emu::MemoryStream whole;
  // Saved while channels can still be made, so that the load below fails because of the camera and
  // not because of its data.
  ASSERT_EQ(camera.save(full, whole.saveState()), nullptr);

  // From here on the temporary channel cannot be made either.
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
  // Load gives up at the first item and never reaches the floats, so the values set above remain.
  const double before[] = {2.0, 0.5, -0.75, 0.25, -0.25};
  for (int i = 0; i < 5; ++i) EXPECT_SAME_BITS(emu::valueOf(partial, i), before[i]);
  EXPECT_TRUE(host.faults().empty());
  host.refuseAllChannels(false);
  camera.destroy(partial);
  camera.destroy(full);
}

TEST_F(PersistenceTest, SaveAndLoadOverFiles) {
  const std::string path = ::testing::TempDir() + "velqua_persistence_test.scene";
  void* saved = newInstance();
  // Each value is exact as a float, so the loaded values can be compared with the saved ones bit
  // for bit.
  setValues(saved, 3.0, -0.5, 0.75, 0.125, -0.0625);
  {
    emu::FileStream out(path, emu::FileStream::Write);
    ASSERT_TRUE(out.ok());
    ASSERT_EQ(camera.save(saved, out.saveState()), nullptr);
    // Buffered data may reach the file only on closing, so a write error can first show here. The
    // file also has to be closed before it is opened for reading.
    ASSERT_TRUE(out.close());
  }
  void* loaded = newInstance();
  {
    emu::FileStream in(path, emu::FileStream::Read);
    ASSERT_TRUE(in.ok());
    ASSERT_EQ(camera.load(loaded, in.loadState()), nullptr);
  }
  for (int i = 0; i < 5; ++i) EXPECT_SAME_BITS(emu::valueOf(loaded, i), emu::valueOf(saved, i));
  // The reading stream's scope has ended by now, which matters because Windows normally refuses to
  // delete a file that is still open.
  std::remove(path.c_str());
  camera.destroy(saved);
  camera.destroy(loaded);
}

}  // namespace
}  // namespace velqua::test
