// The settings panel: activation through "LWXPanel", its three tables, getter and setter.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/module_fixture.h"
#include "velqua/test/bits.h"

namespace velqua::test {
namespace {

using emu::HostCall;
using emu::Service;

// Opens the settings panel for one camera instance and checks the calls that build it, the tables
// handed to the host, and the panel's get and set functions. SetUp makes the instance that
// openPanel ties to the panel. Opening fills an InterfaceRecord, and host.panel() turns its panel
// handle into the emulated panel through which the tests read the tables and edit values. A set
// writes the instance and not its channel, so the next refresh overwrites the edit.
struct Control {
  std::uint32_t id;
  const char* label;
  const char* type;
  // The parameter's index in the instance, as valueOf and channelHandleOf take it. It cannot be
  // computed by subtracting from the id, because 0x8002 is not a declared id.
  int parameter;
};
const Control kControls[5] = {{0x8001, "Screen Height", "distance-env", 0},
                              {0x8003, "Horizontal Shift", "percent-env", 1},
                              {0x8004, "Vertical Shift", "percent-env", 2},
                              {0x8005, "Heading", "angle-env", 3},
                              {0x8006, "Pitch", "angle-env", 4}};
// Gaps and neighbours of the declared ids, and values that match one only when cut short: 0x18001
// has 0x8001 in its low 16 bits. 0x8007 to 0x8009 occur in the hint stream but are not controls.
const std::uint32_t kUndeclared[] = {0, 0x8000, 0x8002, 0x8007, 0x8008, 0x8009, 0x8010,
                                     0x18001, 0xFFFFFFFF};

class PanelTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    if (HasFatalFailure()) return;
    activate();
    instance = newInstance();
  }
  void TearDown() override {
    // The pointer is still null when SetUp returned early.
    if (instance) camera.destroy(instance);
  }

  // Activates the panel server for the instance; the record's words as the host filled them.
  int openPanel(host::InterfaceRecord* record, int version = 4) {
    return emu::activateCameraInterface(*module, instance, record, version);
  }
  // The host fills words 1 to 3 with kInterfaceRecordFill plus the word's number, so a write by
  // the module to one of them breaks the pattern. The first word holds the instance from the
  // start.
  static bool untouched(const host::InterfaceRecord& r, void* instance) {
    return r.instance == instance && word(r.panel) == emu::kInterfaceRecordFill + 1 &&
           r.word2 == emu::kInterfaceRecordFill + 2 && r.word3 == emu::kInterfaceRecordFill + 3;
  }

  void* instance = nullptr;
};

TEST_F(PanelTest, OtherVersionsAreRefusedWithoutALookup) {
  // openPanel's default of 4 is the accepted version, so the list includes both of its neighbours.
  for (int version : {3, 5, 1, 0}) {
    host::InterfaceRecord record;
    EXPECT_EQ(openPanel(&record, version), 1) << version;
    EXPECT_TRUE(untouched(record, instance));
  }
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(PanelTest, WithoutXPanelActivationFailsAndTheRecordStays) {
  host.withhold("LWXPanel");
  host::InterfaceRecord record;
  EXPECT_EQ(openPanel(&record), 2);
  EXPECT_TRUE(untouched(record, instance));
  ASSERT_EQ(host.calls().size(), 2u);
  // "Instance Update" is asked for first but is optional; only the missing "LWXPanel" leads to the
  // 2.
  EXPECT_EQ(host.calls()[0].text, "Instance Update");
  EXPECT_EQ(host.calls()[1].text, "LWXPanel");
}

TEST_F(PanelTest, WhenTheHostMakesNoPanelNothingMoreIsCalledOrWritten) {
  host.refusePanels(true);
  host::InterfaceRecord record;
  // A panel the host would not make still gives 0, so only the panel word left unwritten in the
  // record tells this from success.
  EXPECT_EQ(openPanel(&record), 0);
  EXPECT_TRUE(untouched(record, instance));
  const std::vector<HostCall> panelCalls = host.callsTo(Service::XPanel);
  ASSERT_EQ(panelCalls.size(), 1u);
  EXPECT_EQ(panelCalls[0].slot, 2);
}

TEST_F(PanelTest, ActivationBuildsThePanelInOrderAndFillsTheRecord) {
  host::InterfaceRecord record;
  ASSERT_EQ(openPanel(&record), 0);
  const std::vector<HostCall> calls = host.callsTo(Service::XPanel);
  ASSERT_EQ(calls.size(), 5u);
  // Slot 2 creates the panel with its controls, slot 5 hands over the hints, and slots 10 and 7
  // pass the instance. The handle from the first call heads the other four.
  const int slots[5] = {2, 4, 5, 10, 7};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(calls[i].slot, slots[i]);
  const std::uintptr_t panel = calls[0].result;
  ASSERT_NE(panel, 0u);
  const emu::Panel& p = *host.panel(reinterpret_cast<void*>(panel));
  EXPECT_EQ(calls[0].words, (std::vector<std::uintptr_t>{1, word(p.controls)}));
  EXPECT_EQ(calls[1].words[0], panel);
  EXPECT_EQ(calls[2].words, (std::vector<std::uintptr_t>{panel, 0, word(p.hints)}));
  EXPECT_EQ(calls[3].words, (std::vector<std::uintptr_t>{panel, word(instance)}));
  EXPECT_EQ(calls[4].words, (std::vector<std::uintptr_t>{panel, 0, word(instance)}));
  EXPECT_TRUE(p.getter && p.setter && p.dataDescriptions);

  EXPECT_EQ(record.instance, instance);
  EXPECT_EQ(word(record.panel), panel);
  // A successful activation writes zeros over the fill values in the last two words.
  EXPECT_EQ(record.word2, 0u);
  EXPECT_EQ(record.word3, 0u);
}

TEST_F(PanelTest, ControlAndDataRowsDescribeTheFiveParameters) {
  host::InterfaceRecord record;
  ASSERT_EQ(openPanel(&record), 0);
  const emu::Panel& p = *host.panel(record.panel);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kControls[i].label);
    EXPECT_EQ(p.controls[i].valueId, kControls[i].id);
    EXPECT_STREQ(p.controls[i].label, kControls[i].label);
    EXPECT_STREQ(p.controls[i].controlClass, kControls[i].type);
    EXPECT_EQ(p.dataDescriptions[i].valueId, kControls[i].id);
    // The name is an empty string and not null, because a null name belongs to the row that ends
    // the table.
    ASSERT_NE(p.dataDescriptions[i].name, nullptr);
    EXPECT_STREQ(p.dataDescriptions[i].name, "");
    EXPECT_STREQ(p.dataDescriptions[i].dataType, kControls[i].type);
  }
  // Row 5 ends each table with all fields zero, so 0 cannot serve as the id of a control.
  EXPECT_TRUE(!p.controls[5].valueId && !p.controls[5].label && !p.controls[5].controlClass);
  EXPECT_TRUE(!p.dataDescriptions[5].valueId && !p.dataDescriptions[5].name &&
              !p.dataDescriptions[5].dataType);
}

TEST_F(PanelTest, HintStreamParsesByItsTagRuleIntoSixteenEntries) {
  host::InterfaceRecord record;
  ASSERT_EQ(openPanel(&record), 0);
  const host::HintWord* w = host.panel(record.panel)->hints;
  ASSERT_NE(w, nullptr);

  // Split into entries: the tag's low byte gives the argument count, 0x81 a 0-ended list.
  std::vector<std::vector<host::HintWord>> entries;
  std::size_t at = 0;
  // The limit of 64 entries bounds the walk when the closing 0 is missing.
  while (w[at] != 0 && entries.size() < 64) {
    std::vector<host::HintWord> entry{w[at++]};
    // The low byte of 0x3D000B03 is 3, so three arguments follow and zeros among them do not end
    // the entry. 0x3D01FE81 ends in 0x81 and starts a list.
    const host::HintWord count = entry[0] & 0xFF;
    if (count == host::kHintListTag) {
      // The word right after a list tag is taken before the loop, so the search for the ending 0
      // begins with the list's first member.
      entry.push_back(w[at++]);
      do entry.push_back(w[at]); while (w[at++] != 0);
    } else {
      // Another count would mean that the walk has lost its place, and going on would read
      // arguments as tags.
      ASSERT_TRUE(count >= 1 && count <= 3) << std::hex << entry[0];
      for (host::HintWord k = 0; k < count; ++k) entry.push_back(w[at++]);
    }
    entries.push_back(entry);
  }
  // at stands on the closing 0, index 53: the first six entries take 23 words and the ten entries
  // of three words take 30.
  EXPECT_EQ(at + 1, 54u);  // the closing 0 is the 54th word

  // The index is 16: the first three entries take 4, 5 and 5 words, so the fourth starts at 14 and
  // the title is its second argument.
  const host::HintWord title = w[3 + 1 + 5 + 5 + 2];
  ASSERT_NE(title, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(title), "Brisolt");
  const host::HintWord hook = entries[4][1];
  EXPECT_EQ(hook, word(reinterpret_cast<void*>(module->descriptor().shutdown)))
      << "one empty function serves as both hooks and as shutdown";
  // Calling the hook shows that it returns when it is given no arguments.
  reinterpret_cast<host::PanelHook>(hook)();

  // Going through intptr_t extends the sign to the word's full width, so -1000 is 0xFFFFFC18 in a
  // 32-bit word and has its upper half filled with ones in a 64-bit word.
  auto n = [](int v) { return static_cast<host::HintWord>(static_cast<std::intptr_t>(v)); };
  const std::vector<std::vector<host::HintWord>> expected = {
      {0x3D01FE81, 0x8007, 0x8001, 0},
      {0x3D01FE81, 0x8008, 0x8003, 0x8004, 0},
      {0x3D01FE81, 0x8009, 0x8005, 0x8006, 0},
      {0x3D000B03, 0, title, 0},
      {0x3D000F01, hook},
      {0x3D001302, hook, 0},
      {0x3D014002, 0x8001, 0},
      {0x3D014202, 0x8001, 1},
      {0x3D014002, 0x8003, n(-1000)},
      {0x3D014102, 0x8003, 1000},
      {0x3D014002, 0x8004, n(-1000)},
      {0x3D014102, 0x8004, 1000},
      {0x3D014002, 0x8005, n(-90)},
      {0x3D014102, 0x8005, 90},
      {0x3D014002, 0x8006, n(-90)},
      {0x3D014102, 0x8006, 90},
  };
  ASSERT_EQ(entries.size(), 16u);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(entries[i], expected[i]) << i;
  if (sizeof(host::HintWord) == 4) {
    EXPECT_EQ(n(-1000), 0xFFFFFC18u);
  }
}

TEST_F(PanelTest, GetterHandsOutTheChannelOfEachDeclaredIdAndNullOtherwise) {
  host::InterfaceRecord record;
  ASSERT_EQ(openPanel(&record), 0);
  const emu::Panel& p = *host.panel(record.panel);
  host.clearCalls();
  for (const Control& c : kControls) {
    EXPECT_EQ(p.get(c.id), emu::channelHandleOf(instance, c.parameter)) << std::hex << c.id;
  }
  for (std::uint32_t id : kUndeclared) EXPECT_EQ(p.get(id), nullptr) << std::hex << id;
  // The getter only reads handles already held in the instance, so the host is not called.
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(PanelTest, GetterGivesNullForARefusedChannel) {
  // The instance from SetUp has all five channels, so it is replaced. The new one goes into the
  // same member so that TearDown destroys it.
  camera.destroy(instance);
  // Creation 5 is the channel at index 4, which control 0x8006 edits.
  host.refuseChannelCreation(5);
  instance = newInstance();
  host::InterfaceRecord record;
  ASSERT_EQ(openPanel(&record), 0);
  EXPECT_EQ(host.panel(record.panel)->get(0x8006), nullptr);
  EXPECT_NE(host.panel(record.panel)->get(0x8005), nullptr);
}

TEST_F(PanelTest, SetterStoresAsItComesAndNotifiesOnceAfterTheStore) {
  host::InterfaceRecord record;
  ASSERT_EQ(openPanel(&record), 0);
  const emu::Panel& p = *host.panel(record.panel);
  std::vector<double> seen;  // the edited field's value as the host sees it when notified
  int parameter = 0;
  // The callback reads the field during the notification, so a notification sent before the store
  // would record the old value.
  host.onInstanceUpdate([&](const emu::InstanceUpdateCall& call) {
    seen.push_back(emu::valueOf(call.instance, parameter));
  });

  // Beyond the hint bounds, negative, a NaN payload: stored exactly.
  const double values[5] = {-1.0, 2000.0, -1e300, 0.5, fromBits(0x7FF8000000000005u)};
  for (int i = 0; i < 5; ++i) {
    // The callback holds parameter by reference, so this points it at the field edited in this
    // round.
    parameter = kControls[i].parameter;
    seen.clear();
    host.clearCalls();
    EXPECT_EQ(p.set(kControls[i].id, values[i]), 1);
    // Bits are compared because a NaN is unequal even to itself and its payload has to be kept.
    EXPECT_SAME_BITS(emu::valueOf(instance, parameter), values[i]);
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].service, Service::InstanceUpdate);
    EXPECT_EQ(host.calls()[0].text, "CameraHandler");
    EXPECT_EQ(host.calls()[0].words[0], word(instance));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_SAME_BITS(seen[0], values[i]);
  }
  // The next refresh puts the channel's value back.
  camera.refresh(instance);
  // hShift was set to 2000.0, but its channel still holds the initial 0.0, and refresh takes the
  // channel's value.
  EXPECT_SAME_BITS(ModuleTest::record(instance).hShift, 0.0);
}

TEST_F(PanelTest, SetterIgnoresUndeclaredIds) {
  host::InterfaceRecord record;
  ASSERT_EQ(openPanel(&record), 0);
  const emu::Panel& p = *host.panel(record.panel);
  // A copy of the whole record lets memcmp find a write to fields that have no id as well, such as
  // a channel handle.
  CameraInstance before = ModuleTest::record(instance);
  host.clearCalls();
  for (std::uint32_t id : kUndeclared) EXPECT_EQ(p.set(id, 42.0), 0) << std::hex << id;
  EXPECT_EQ(std::memcmp(&before, &ModuleTest::record(instance), sizeof before), 0);
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(PanelTest, WithoutInstanceUpdateEditsAreStoredSilently) {
  host.withhold("Instance Update");
  host::InterfaceRecord record;
  ASSERT_EQ(openPanel(&record), 0);
  EXPECT_EQ(record.word2, 0u);
  host.clearCalls();
  // The 1 says that the id was accepted and the value stored; it does not depend on a
  // notification.
  EXPECT_EQ(host.panel(record.panel)->set(0x8003, 0.5), 1);
  EXPECT_SAME_BITS(ModuleTest::record(instance).hShift, 0.5);
  EXPECT_TRUE(host.calls().empty());
}

}  // namespace
}  // namespace velqua::test
