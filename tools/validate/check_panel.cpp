// The settings panel: the value-id sweep and per-setting persistence.
#include <cstring>

#include "tools/validate/checks.h"

namespace velqua::validate {
namespace {

// A linear scan of kValueIds. The random sweep uses it to skip ids the panel really answers, since
// setting one of those would change the instance.
bool declared(std::uint32_t id) {
  for (std::uint32_t d : kValueIds) {
    if (d == id) return true;
  }
  return false;
}

// Copies the raw record, sizeof(CameraInstance) bytes from the pointer, so two snapshots compare
// byte for byte and a write to any field shows, not just one to the five values.
std::vector<std::uint8_t> recordBytes(const void* instance) {
  const auto* p = static_cast<const std::uint8_t*>(instance);
  return std::vector<std::uint8_t>(p, p + sizeof(CameraInstance));
}

}  // namespace

void checkValueIdSweep(Context& c) {
  Session s;
  void* instance = s.openWithInstance(c);
  if (!instance) return;
  s.animate(instance, c.random, 2);
  emu::Panel* panel = s.openPanel(instance);
  if (!c.expect(panel != nullptr, "no panel")) return;
  if (!c.expect(panel->getter && panel->setter, "the panel has no getter or setter")) return;

  // The declared ids: the getter hands out the channel, the setter stores and notifies once.
  for (int p = 0; p < 5; ++p) {
    // Emptied for each id, so the check after the getter sees only calls made during this pass.
    s.host.clearCalls();
    c.expect(panel->get(kValueIds[p]) == emu::channelHandleOf(instance, p),
             "getter for 0x%x is not the channel handle", kValueIds[p]);
    c.expect(s.host.calls().empty(), "getter for 0x%x called the host", kValueIds[p]);
    const std::size_t updates = s.host.instanceUpdates().size();
    // Each setting gets its own value, 0.5 for p = 0 up to 4.5 for p = 4, so a value stored under
    // the wrong setting does not pass for the right one.
    const double v = 0.5 + p;
    c.expect(panel->set(kValueIds[p], v) == 1, "setter for 0x%x did not return 1", kValueIds[p]);
    c.expect(sameBits(valueOf(instance, p), v), "setter for 0x%x did not store", kValueIds[p]);
    c.expect(s.host.instanceUpdates().size() == updates + 1 &&
                 s.host.instanceUpdates().back().className == "CameraHandler" &&
                 s.host.instanceUpdates().back().instance == instance,
             "setter for 0x%x did not notify (\"CameraHandler\", instance) exactly once", kValueIds[p]);
  }

  // Undeclared ids: nothing changes, nobody hears of it, the saved bytes stay.
  const std::vector<std::uint8_t> before = recordBytes(instance);
  // The baselines are taken after the declared setters have run, so their edits are part of the
  // expected state.
  const std::vector<std::uint8_t> savedBefore = s.save(instance);
  const std::size_t updates = s.host.instanceUpdates().size();
  // Must follow the save above, or host calls made while saving would be counted against the
  // undeclared ids.
  s.host.clearCalls();
  // These ids go to the sweep without the declared() filter, so a declared id must not be added
  // here.
  std::vector<std::uint32_t> ids = {0, 0x8000, 0x8002, 0x8007, 0x8008, 0x8009, 0xFFFFFFFFu,
                                    0x7FFF, 0x800A, 0x18001, 0x80000001u};
  const long randomIds = c.tiered(1000000, 20000000);
  long swept = 0;
  auto sweep = [&](std::uint32_t id) {
    ++swept;
    // Mixes in a plain 12345.0, so a setter that turns away only odd values cannot pass as one
    // that turns away the id.
    const double v = c.random.chance(50) ? c.random.hostileDouble() : 12345.0;
    const int result = panel->set(id, v);
    if (result != 0) c.fail("setter for undeclared id 0x%x returned %d", id, result);
    void* got = panel->get(id);
    if (got && id != 0x8002) c.fail("getter for undeclared id 0x%x returned %p", id, got);
    if (got && id == 0x8002) {
      // A module may answer 0x8002 with a short readout text; it must end within 40 bytes.
      const char* text = static_cast<const char*>(got);
      // The terminator counts towards the 40, so the longest text accepted has 39 characters.
      c.expect(std::memchr(text, 0, 40) != nullptr, "the 0x8002 readout is not a text of 40 bytes");
    }
  };
  for (std::uint32_t id : ids) sweep(id);
  for (long k = 0; k < randomIds; ++k) {
    const std::uint32_t id = c.random.word();
    if (!declared(id)) sweep(id);
  }
  c.expect(recordBytes(instance) == before, "an undeclared id changed the instance");
  c.expect(s.host.instanceUpdates().size() == updates, "an undeclared id sent a notification");
  std::size_t hostCalls = 0;
  for (const emu::HostCall& call : s.host.calls()) {
    // A lookup of "LW Time Info" is tolerated; a call to another service, or a lookup of another
    // text, counts.
    if (call.service != emu::Service::Lookup || call.text != "LW Time Info") ++hostCalls;
  }
  c.expect(hostCalls == 0, "undeclared ids made %zu host calls", hostCalls);
  // Saving comes last because it may call the host itself, which would upset the count above.
  c.expect(s.save(instance) == savedBefore, "an undeclared id changed the saved bytes");
  s.camera.destroy(instance);
  // Checked after destroy so that misuse during teardown shows too. The arguments are evaluated
  // even when the check holds, hence the guard before faults()[0].
  c.expect(s.host.faults().empty(), "the host saw misuse: %s",
           s.host.faults().empty() ? "" : s.host.faults()[0].c_str());
  c.note("%ld undeclared ids swept through the setter and the getter", swept);
}

void checkPanelPersistence(Context& c) {
  Session s;
  if (!s.open(c)) return;
  Random& r = c.random;
  void* instance = nullptr;
  emu::Panel* panel = nullptr;
  // Mirrors the live instance's values. The first pass (k = 0) overwrites these initial numbers
  // with the ones read from the new camera.
  double expected[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
  const long edits = c.tiered(3000, 100000);
  for (long k = 0; k < edits && c.failures() == 0; ++k) {
    // Now and then a new camera on a new host (whose records only grow), animated afresh.
    if (k % 250 == 0) {
      // The old camera goes before its host is renewed. At k = 0 there is none yet; at 250, 500
      // and so on there is.
      if (instance) s.camera.destroy(instance);
      s.renewHost(c);
      instance = s.create(c);
      if (!instance) return;
      s.animate(instance, r, 3);
      panel = s.openPanel(instance);
      if (!c.expect(panel != nullptr, "no panel")) return;
      // The index comes from the element's address: the third element gives 2.
      for (double& v : expected) v = valueOf(instance, static_cast<int>(&v - expected));
    }
    s.host.clearCalls();
    const int p = static_cast<int>(r.below(5));
    const double v = r.setting();
    panel->set(kValueIds[p], v);
    expected[p] = v;
    host::HostError error = nullptr;
    const std::vector<std::uint8_t> bytes = s.save(instance, &error);
    c.expect(error == nullptr, "save after an edit failed");
    void* fresh = s.create(c);
    if (!fresh) return;
    c.expect(s.load(fresh, bytes) == nullptr, "load after an edit failed");
    // All five values are compared, not just the edited one, so an edit that spills into a
    // neighbour is caught.
    for (int q = 0; q < 5; ++q) {
      c.expect(sameBits(valueOf(fresh, q), widened(expected[q])),
               "edit %ld (id 0x%x to %s): value %d came back as %s, expected %s", k, kValueIds[p],
               show(v).c_str(), q, show(valueOf(fresh, q)).c_str(), show(widened(expected[q])).c_str());
    }
    // The next refresh replaces the edits with the channels' values, in both instances alike.
    if (r.chance(10)) {
      s.host.setTime(r.uniform(-2.0, 12.0));
      s.camera.refresh(instance);
      s.camera.refresh(fresh);
      for (int q = 0; q < 5; ++q) {
        const emu::Channel* channel = s.host.channel(emu::channelHandleOf(instance, q));
        // Without a channel there is nothing to refresh from, so the value is expected to stay as
        // it was.
        const double now = channel ? channel->valueAt(s.host.time()) : expected[q];
        c.expect(sameBits(valueOf(instance, q), now), "after a refresh value %d is %s, the channel gives %s",
                 q, show(valueOf(instance, q)).c_str(), show(now).c_str());
        // The loaded instance is held to the source's channel, which shows that the animation was
        // saved along with the current values.
        c.expect(sameBits(valueOf(fresh, q), now),
                 "after a refresh the loaded instance's value %d is %s, its source's channel gives %s", q,
                 show(valueOf(fresh, q)).c_str(), show(now).c_str());
        // Later passes save the refreshed values, so the mirror must follow or the next comparison
        // would expect the overwritten edits.
        expected[q] = now;
      }
    }
    s.camera.destroy(fresh);
  }
  s.camera.destroy(instance);
  c.expect(s.host.faults().empty(), "the host saw misuse: %s",
           s.host.faults().empty() ? "" : s.host.faults()[0].c_str());
  c.note("%ld edits, each saved and loaded into a fresh instance", edits);
}

}  // namespace velqua::validate
