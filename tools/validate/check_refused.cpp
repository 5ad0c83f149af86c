// Cameras whose channels the host refused: they live, save and load like the others, and what
// they save is the persisted form with its five channel items.
#include <cstring>

#include "tools/validate/checks.h"

namespace velqua::validate {
namespace {

// A camera with the channels of `refused` (bit p for parameter p) refused by the host.
void* createRefusing(Context& c, Session& s, int refused) {
  // A refused creation still counts: channel p is the (p + 1)-th creation of the five.
  for (int p = 0; p < 5; ++p) {
    if (refused & (1 << p)) s.host.refuseChannelCreation(p + 1);
  }
  return s.create(c);
}

bool valuesAre(const void* instance, const double expected[5]) {
  for (int p = 0; p < 5; ++p) {
    if (!sameBits(valueOf(instance, p), expected[p])) return false;
  }
  return true;
}

}  // namespace

void checkRefusedChannels(Context& c) {
  Session s;
  if (!s.open(c)) return;
  Random& r = c.random;
  const int kCases[] = {1, 2, 4, 8, 16, 5, 31};
  for (int refused : kCases) {
    s.renewHost(c);
    void* a = nullptr;
    if (refused == 31) {
      s.host.refuseAllChannels(true);
      a = s.create(c);
      s.host.refuseAllChannels(false);
    } else {
      a = createRefusing(c, s, refused);
    }
    if (!a) return;
    bool layout = true;
    for (int p = 0; p < 5; ++p) {
      layout = layout && ((emu::channelHandleOf(a, p) == nullptr) == ((refused & (1 << p)) != 0));
    }
    if (!c.expect(layout, "refusing channels %#x: the handles do not show the refusals", refused)) {
      s.camera.destroy(a);
      continue;
    }

    double values[5];
    for (double& v : values) v = r.uniform(-10, 10);
    s.editAll(a, values);
    double expected[5];
    for (int p = 0; p < 5; ++p) expected[p] = widened(values[p]);

    s.host.setTime(1.0);
    c.expect(s.camera.refresh(a) == 0, "refusing channels %#x: refresh", refused);
    double now[5];
    getValues(a, now);
    s.editAll(a, values);

    // Save and load between cameras with and without the same refusals.
    host::HostError error = nullptr;
    const std::vector<std::uint8_t> bytes = s.save(a, &error);
    c.expect(error == nullptr, "refusing channels %#x: save failed: %s", refused, error ? error : "");
    void* full = s.create(c);
    void* same = refused == 31 ? nullptr : createRefusing(c, s, refused);
    if (!full) return;
    error = s.load(full, bytes);
    c.expect(error == nullptr && valuesAre(full, expected),
             "refusing channels %#x: a full camera does not load the state (%s)", refused, error ? error : "values differ");
    c.expect(s.save(full) == bytes, "refusing channels %#x: the full camera saves other bytes back", refused);
    if (same) {
      error = s.load(same, bytes);
      c.expect(error == nullptr && valuesAre(same, expected),
               "refusing channels %#x: a camera with the same refusals does not load the state (%s)", refused,
               error ? error : "values differ");
    }

    // The host refuses the stand-in channels as well: a save either fails or writes a state that
    // loads back whole; a load either fails or reads the whole state with its values.
    if (refused != 31) {
      s.host.refuseAllChannels(true);
      emu::MemoryStream out;
      error = s.camera.save(a, out.saveState());
      s.host.refuseAllChannels(false);
      if (!error) {
        void* check = s.create(c);
        if (!check) return;
        host::HostError back = s.load(check, out.bytes());
        c.expect(back == nullptr && valuesAre(check, expected),
                 "refusing channels %#x, then their stand-ins: save reported success with a state of %zu "
                 "bytes (a whole one has %zu) that does not load back (%s)",
                 refused, out.bytes().size(), bytes.size(), back ? back : "other values");
        s.camera.destroy(check);
      }
      if (same) {
        const double marks[5] = {3.0, -2.0, 0.5, 0.25, -0.125};
        s.editAll(same, marks);
        emu::MemoryStream in(bytes);
        s.host.refuseAllChannels(true);
        error = s.camera.load(same, in.loadState());
        s.host.refuseAllChannels(false);
        if (!error) {
          c.expect(valuesAre(same, expected) && in.readPosition() == bytes.size(),
                   "refusing channels %#x, then their stand-ins: load reported success after reading "
                   "%zu of %zu bytes, film size now %s",
                   refused, in.readPosition(), bytes.size(), show(valueOf(same, 0)).c_str());
        } else {
          c.expect(valuesAre(same, marks), "refusing channels %#x: a failed load changed the values", refused);
        }
      }
    }
    s.camera.destroy(a);
    s.camera.destroy(full);
    if (same) s.camera.destroy(same);
    for (const emu::Channel& channel : s.host.channels()) {
      c.expect(channel.destroyCount() == 1, "refusing channels %#x: channel %d destroyed %d times", refused,
               channel.serial(), channel.destroyCount());
    }
  }
  s.renewHost(c);
  c.note("cameras with refused channels %s: refresh, save, load, destroy",
         "FilmSize, HShift, VShift, HTilt, VTilt, two, all five");
}

}  // namespace velqua::validate
