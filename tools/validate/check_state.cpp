// The persisted state: golden files, round trips through every kind of stream, prefixes of a
// saved state, and hostile floats in streams and in the panel.
#include <cinttypes>
#include <cstring>

#include "tools/validate/checks.h"
#include "tools/validate/process.h"

namespace velqua::validate {
namespace {

// Puts the camera's saved state through save and load, on sound and on failing streams, and
// compares the results bit by bit. A state is the channels' data followed by the five camera
// values as 32-bit floats, which is why the checks look for the values in the last 20 bytes. Each
// of the four checks opens its own Session and reports through the Context. The round trip shares
// one record among its cases, and the later cases need the whole save that the first one makes.
// Two rules recur: a load that reports an error leaves the values as they were, and the instance
// must still work afterwards.
bool isSignallingNaN(std::uint32_t bits) {
  // An exponent of all ones with a nonzero fraction is a NaN, and a clear 0x00400000 bit makes it
  // signalling: 0x7F800001 passes, 0x7FC00001 does not, and 0x7F800000 is infinity.
  return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0 && !(bits & 0x00400000u);
}

// Tells whether an instance is still usable after a damaged load. Only the two return values
// count, so the ray and the matrix may hold anything; preview is not called when evaluateRay
// fails.
bool raysStillWork(Session& s, void* instance) {
  RayResult ray;
  ProjectionMatrix matrix;
  CameraFrame frame = standardFrame();
  return s.camera.evaluateRay(instance, 12, -6, &ray, &frame) == 1 &&
         s.camera.preview(instance, &matrix, &frame) == 1;
}

// Folds the bytes in order into 64 bits, wrapping on overflow. The result is only printed as a
// short label for a state; the verdict on a golden file comes from the byte comparison.
std::uint64_t digest(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// A custom pair of stream records over a memory stream: the channels' data passes whole, but a
// transfer of exactly five floats (the camera's own values) moves only `floats` of them.
struct ShortFloats {
  // Not owned: the memory stream must outlive this object, because both callbacks forward to it.
  emu::MemoryStream* inner;
  int floats;
  int lastReported = -2;
  host::LoadState load{};
  host::SaveState save{};
  ShortFloats(emu::MemoryStream* stream, int n) : inner(stream), floats(n) {
    // The records carry this object's own address, so it has to stay where it was built while a
    // save or load uses them; a copy's records would still lead back to the first object.
    load.streamData = this;
    load.readFloats = &readFloats;
    save.streamData = this;
    save.writeFloats = &writeFloats;
  }
  // The host record takes a plain function, so the object is recovered from the data pointer. With
  // floats = 3, a request for 5 is passed on as 3 and the inner stream's count is returned, while
  // a request for any other count goes through unchanged.
  static int VELQUA_HOSTCALL readFloats(void* data, float* values, int count) {
    auto* self = static_cast<ShortFloats*>(data);
    const host::LoadState* s = self->inner->loadState();
    const int n = count == 5 ? self->floats : count;
    const int got = s->readFloats(s->streamData, values, n);
    if (count == 5) self->lastReported = got;
    return got;
  }
  // Mirror of readFloats for saving: the caller is told the inner stream's count, so a shortened
  // write shows only in the return value.
  static int VELQUA_HOSTCALL writeFloats(void* data, const float* values, int count) {
    auto* self = static_cast<ShortFloats*>(data);
    const host::SaveState* s = self->inner->saveState();
    const int n = count == 5 ? self->floats : count;
    const int put = s->writeFloats(s->streamData, values, n);
    if (count == 5) self->lastReported = put;
    return put;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

void checkGoldenState(Context& c) {
  // One session serves all the golden cases, with a new instance for each. A failed save or an
  // unreadable file skips to the next case, so one run can report several bad files.
  Session s;
  if (!s.open(c)) return;
  for (int i = 0; i < kGoldenCaseCount; ++i) {
    const GoldenCase& golden = kGoldenCases[i];
    void* instance = s.create(c);
    if (!instance) return;
    applyGoldenCase(s, instance, golden);
    host::HostError error = nullptr;
    const std::vector<std::uint8_t> bytes = s.save(instance, &error);
    // Destroyed before the error is examined, so that the continue below cannot leave the instance
    // behind.
    s.camera.destroy(instance);
    if (!c.expect(error == nullptr, "%s: save failed: %s", golden.file, error ? error : "")) continue;
    const std::string path = c.options.goldenDir + "/" + golden.file;
    std::vector<std::uint8_t> expected;
    if (!readFile(path, &expected)) {
      c.fail("%s: cannot read the golden file %s (velqua-validate MODULE --write-golden DIR writes it)",
             golden.file, path.c_str());
      continue;
    }
    const long at = firstDifference(bytes, expected);
    c.note("%s: %zu bytes, state digest %016" PRIx64, golden.file, bytes.size(), digest(bytes));
    // A negative position means no difference. The arguments are evaluated even when the check
    // passes, so the position is replaced by 0 before the cast; -1 would turn into a huge index.
    c.expect(at < 0, "%s: the saved bytes differ from the golden file at byte %ld (saved %zu bytes "
             "%s..., golden %zu bytes %s...)", golden.file, at, bytes.size(),
             showBytes(bytes, at < 0 ? 0 : static_cast<std::size_t>(at), 8).c_str(), expected.size(),
             showBytes(expected, at < 0 ? 0 : static_cast<std::size_t>(at), 8).c_str());
  }
}

// ---------------------------------------------------------------------------------------------

namespace {

// One round of the round trip: a camera with random settings and its whole save, the instance
// that save was loaded into, and the figures kept across rounds.
struct RoundTrip {
  // The references reach objects that outlive the round, while the values, the first save and both
  // instances belong to one round. The counters are references so that their totals carry over
  // from round to round.
  Session& s;
  Random& r;
  long round;
  void* a;
  double values[5];
  std::vector<std::uint8_t> first;
  // Null until loadAndSaveAgain creates it; checkStateRoundTrip destroys it together with a.
  void* b = nullptr;
  long& fileRounds;
  long& shortNoted;
};

// Save the camera whole.
bool saveWhole(Context& c, RoundTrip& t) {
  // The later cases use t.first as the reference bytes and as load input, so a failure here
  // returns false.
  host::HostError error = nullptr;
  t.first = t.s.save(t.a, &error);
  return c.expect(error == nullptr, "round %ld: save failed: %s", t.round, error ? error : "");
}

// Memory stream (and now and then a file): load into a fresh instance, save again.
bool loadAndSaveAgain(Context& c, RoundTrip& t) {
  Session& s = t.s;
  const long round = t.round;
  t.b = s.create(c);
  if (!t.b) return false;
  host::HostError error = nullptr;
  // Rounds 0, 40, 80 and so on go through a real file, which makes 50 of 2000 rounds; the others
  // use memory.
  if (round % 40 == 0) {
    ++t.fileRounds;
    const std::string path = temporaryPath("state");
    {
      emu::FileStream out(path, emu::FileStream::Write);
      c.expect(out.ok(), "cannot write %s", path.c_str());
      c.expect(s.camera.save(t.a, out.saveState()) == nullptr, "round %ld: save to a file failed", round);
      out.close();
    }
    {
      // The inner block ends the reader's life before the path is removed, since some platforms
      // refuse to delete a file that is still open.
      emu::FileStream in(path, emu::FileStream::Read);
      c.expect(s.camera.load(t.b, in.loadState()) == nullptr, "round %ld: load from a file failed", round);
    }
    std::remove(path.c_str());
  } else {
    error = s.load(t.b, t.first);
    c.expect(error == nullptr, "round %ld: load failed: %s", round, error ? error : "");
  }
  // The values are doubles in the camera but floats in the stream, so the loaded value must equal
  // the saved one rounded to float: 0.1 comes back as 0.10000000149011612.
  for (int p = 0; p < 5; ++p) {
    const double v = valueOf(t.b, p);
    c.expect(sameBits(v, widened(t.values[p])), "round %ld: value %d came back as %s, saved %s "
             "(expected the nearest float %s)", round, p, show(v).c_str(), show(t.values[p]).c_str(),
             show(widened(t.values[p])).c_str());
  }
  // The loaded values are already exact floats, so a second save rounds nothing and has to repeat
  // the first byte for byte.
  const std::vector<std::uint8_t> second = s.save(t.b, &error);
  const long at = firstDifference(t.first, second);
  c.expect(at < 0, "round %ld: saving the loaded instance gave other bytes (first at byte %ld of %zu)",
           round, at, t.first.size());
  return true;
}

// A stream that moves at most `piece` bytes a call.
bool streamInPieces(Context& c, RoundTrip& t) {
  Session& s = t.s;
  const long round = t.round;
  const std::vector<std::uint8_t>& first = t.first;
  // A multiple of 4, from 4 to 48 bytes, so a float is never split. With 12-byte pieces a transfer
  // of five floats moves three.
  const std::size_t piece = 4 * (1 + t.r.below(12));
  emu::MemoryStream out;
  out.faults.maxBytesPerCall = piece;
  host::HostError error = s.camera.save(t.a, out.saveState());
  // The size test must come first: std::equal takes its length from the written bytes and would
  // run past the end of first if they were longer.
  const bool prefix = out.bytes().size() <= first.size() &&
                      std::equal(out.bytes().begin(), out.bytes().end(), first.begin());
  c.expect(prefix, "round %ld: a save in pieces of %zu bytes wrote bytes that the whole save "
           "does not start with", round, piece);
  // Both outcomes are accepted, success or the stream's own error. The error is a pointer, so this
  // asks for the very one the host returned, not for equal text.
  c.expect(error == nullptr || error == emu::kChannelWriteFailed,
           "round %ld: a save in pieces gave an error the host did not give: %s", round, error);
  // Success with bytes missing is a failure here, whereas shortFloats only notes it when the five
  // values themselves are taken short.
  if (!error && out.bytes().size() != first.size()) {
    c.fail("round %ld: a save in pieces of %zu bytes reported success with %zu of %zu bytes written",
           round, piece, out.bytes().size(), first.size());
  }
  void* d = s.create(c);
  if (!d) return false;
  emu::MemoryStream in(first);
  in.faults.maxBytesPerCall = piece;
  error = s.camera.load(d, in.loadState());
  c.expect(error == nullptr || error == emu::kChannelCutShort,
           "round %ld: a load in pieces gave an error the host did not give: %s", round, error);
  // After an error, values 0 and 1 must still be the 1.0 and 0.0 of a new instance.
  if (error) {
    c.expect(sameBits(valueOf(d, 0), 1.0) && sameBits(valueOf(d, 1), 0.0),
             "round %ld: a failed load in pieces changed the values", round);
  } else {
    // The five values are the last thing read, so the last transfer's count says how many arrived.
    // If it reports 3, values 0 to 2 are compared and the other two are left unchecked.
    const int delivered = in.transfers().empty() ? 0 : in.transfers().back().reported;
    for (int p = 0; p < delivered && p < 5; ++p) {
      c.expect(sameBits(valueOf(d, p), widened(t.values[p])),
               "round %ld: a load in pieces of %zu bytes set value %d to %s, expected %s", round,
               piece, p, show(valueOf(d, p)).c_str(), show(widened(t.values[p])).c_str());
    }
  }
  c.expect(raysStillWork(s, d), "round %ld: rays after a load in pieces", round);
  s.camera.destroy(d);
  return true;
}

// The camera's own five floats taken or given short, the channels whole (the first rounds).
bool shortFloats(Context& c, RoundTrip& t) {
  Session& s = t.s;
  const long round = t.round;
  if (round >= 8) return true;
  // From 0 to 4, so the transfer is always short of five.
  const int n = static_cast<int>(t.r.below(5));
  emu::MemoryStream out;
  ShortFloats shortOut(&out, n);
  host::HostError error = s.camera.save(t.a, &shortOut.save);
  // The counter moves only when a save succeeds, and it is shared by the rounds, so the note
  // appears once per run.
  if (!error && t.shortNoted++ == 0) {
    c.note("a stream that takes %d of the five floats: save reports success (the write's count is "
           "not examined) with %zu of %zu bytes written", n, out.bytes().size(), t.first.size());
  }
  void* d = s.create(c);
  if (!d) return false;
  emu::MemoryStream in(t.first);
  ShortFloats shortIn(&in, n);
  error = s.camera.load(d, &shortIn.load);
  // Unlike a cut in the channels' data, a short count for the five values must not fail the load:
  // the floats that came are taken.
  c.expect(error == nullptr, "round %ld: a short float read failed the load: %s", round, error);
  for (int p = 0; p < n; ++p) {
    c.expect(sameBits(valueOf(d, p), widened(t.values[p])),
             "round %ld: with %d floats given, value %d is %s", round, n, p, show(valueOf(d, p)).c_str());
  }
  // What the missing values hold is reported for round 0 but not checked.
  if (round == 0) {
    std::string rest;
    for (int p = n; p < 5; ++p) rest += " " + show(valueOf(d, p));
    c.note("a stream that gives %d of the five floats: the others hold%s", n, rest.c_str());
  }
  c.expect(raysStillWork(s, d), "round %ld: rays after a short float read", round);
  s.camera.destroy(d);
  return true;
}

// A stream that fails for good after some bytes, at every float boundary of the state (the
// first rounds).
bool failingStream(Context& c, RoundTrip& t) {
  Session& s = t.s;
  const long round = t.round;
  const std::vector<std::uint8_t>& first = t.first;
  // The work grows with the size of the state, since each cut makes one save, one load and one new
  // instance, so only the first rounds take part.
  if (round >= c.tiered(40, 2000)) return true;
  // The last cut equals the full size, where nothing is lost. A state without keys has 140 bytes,
  // 24 for each of five channels and 20 for the values, which gives 36 cuts from 0 to 140.
  for (std::size_t cut = 0; cut <= first.size(); cut += 4) {
    emu::MemoryStream out;
    out.faults.failAfterBytes = cut;
    host::HostError error = s.camera.save(t.a, out.saveState());
    c.expect(error == nullptr || error == emu::kChannelWriteFailed,
             "round %ld: a save failing after %zu bytes gave an error the host did not give: %s",
             round, cut, error);
    c.expect(out.bytes().size() <= cut, "round %ld: wrote past a failed write", round);
    void* d = s.create(c);
    if (!d) return false;
    // These marks are exact in float and differ from one another, so a value that was overwritten,
    // reset or swapped shows up.
    const double marks[5] = {3.0, -2.0, 0.5, 0.25, -0.125};
    s.editAll(d, marks);
    emu::MemoryStream in(first);
    in.faults.failAfterBytes = cut;
    error = s.camera.load(d, in.loadState());
    // All or nothing: with 140 bytes, a failure after 136 must leave all five marks although four
    // floats had arrived, and only cut 140 brings in the saved values.
    const bool whole = cut >= first.size();
    for (int p = 0; p < 5; ++p) {
      const double expected = whole ? widened(t.values[p]) : marks[p];
      c.expect(sameBits(valueOf(d, p), expected),
               "round %ld: a load failing after %zu bytes left value %d at %s, expected %s", round,
               cut, p, show(valueOf(d, p)).c_str(), show(expected).c_str());
    }
    // The new bytes are not compared; only the error matters, as proof that the failed load left
    // the channels fit to save.
    host::HostError again = nullptr;
    s.save(d, &again);
    c.expect(again == nullptr && raysStillWork(s, d),
             "round %ld: the instance does not save or shoot rays after a failed load", round);
    s.camera.destroy(d);
  }
  return true;
}

// The order matters: the first case fills t.first, which the others read.
const NamedCase<RoundTrip> kRoundTripCases[] = {
    {"save", &saveWhole},
    {"load-and-save-again", &loadAndSaveAgain},
    {"pieces", &streamInPieces},
    {"short-floats", &shortFloats},
    {"failing-stream", &failingStream},
};

}  // namespace

// Runs the case table on a new random camera each round and stops at the first failed round, so
// the messages belong to one camera.
void checkStateRoundTrip(Context& c) {
  Session s;
  if (!s.open(c)) return;
  Random& r = c.random;
  const long rounds = c.tiered(2000, 100000);
  long fileRounds = 0;
  long shortNoted = 0;
  for (long round = 0; round < rounds && c.failures() == 0; ++round) {
    if (round % 20 == 0) s.renewHost(c);
    void* a = s.create(c);
    if (!a) return;
    // The initialisers follow the order of the members. The counters are bound by reference and so
    // survive the record, which is rebuilt every round.
    RoundTrip t{s, r, round, a, {}, {}, nullptr, fileRounds, shortNoted};
    for (double& v : t.values) v = r.setting();
    s.editAll(a, t.values);
    // Animating comes after the values are set and must not alter them: the cases still compare
    // with t.values, while the channels' data varies.
    if (r.chance(50)) s.animate(a, r, 1 + static_cast<int>(r.below(4)));
    if (!runCases(c, t, kRoundTripCases)) break;
    s.camera.destroy(a);
    s.camera.destroy(t.b);
  }
  // Read after the instances are gone, so misuse during destroy counts too. The empty test guards
  // the index, because the argument is evaluated even when the check passes.
  c.expect(s.host.faults().empty(), "the host saw misuse: %s",
           s.host.faults().empty() ? "" : s.host.faults()[0].c_str());
  c.note("%ld round trips (%ld through files), pieces of 4 to 48 bytes, failures at every float",
         rounds, fileRounds);
}

// ---------------------------------------------------------------------------------------------

void checkStatePrefixes(Context& c) {
  // Cuts each state at every byte, not just at float boundaries, and loads the prefix into a
  // marked instance.
  Session s;
  if (!s.open(c)) return;
  Random& r = c.random;
  const long states = c.tiered(6, 200);
  long loads = 0;
  for (long k = 0; k < states; ++k) {
    s.renewHost(c);
    void* a = s.create(c);
    if (!a) return;
    double values[5];
    for (double& v : values) v = r.setting();
    s.editAll(a, values);
    // The first state is left without animation; the later ones draw 0 to 5 for it.
    if (k > 0) s.animate(a, r, static_cast<int>(r.below(6)));
    host::HostError error = nullptr;
    const std::vector<std::uint8_t> full = s.save(a, &error);
    s.camera.destroy(a);
    if (!c.expect(error == nullptr, "save failed")) return;
    // The five floats fill the last 20 bytes. The save's error is checked first because the
    // subtraction is unsigned and would wrap on an empty result.
    const std::size_t floatsAt = full.size() - 20;
    for (std::size_t n = 0; n <= full.size(); ++n) {
      s.host.clearCalls();
      void* b = s.create(c);
      if (!b) return;
      const double marks[5] = {3.0, -2.0, 0.5, 0.25, -0.125};
      s.editAll(b, marks);
      emu::MemoryStream in(std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<long>(n)));
      error = s.camera.load(b, in.loadState());
      ++loads;
      c.expect(in.readPosition() <= n, "prefix %zu: read past the data", n);
      // Channel data that is cut must be an error. From floatsAt on, either outcome is allowed
      // here, and the branches below check what each one promises.
      if (n < floatsAt) {
        c.expect(error != nullptr, "prefix %zu of %zu: the channels' data was cut but load succeeded",
                 n, full.size());
      }
      if (error) {
        for (int p = 0; p < 5; ++p) {
          c.expect(sameBits(valueOf(b, p), marks[p]),
                   "prefix %zu: a failed load changed value %d to %s", n, p, show(valueOf(b, p)).c_str());
        }
      } else {
        // Counts the whole floats in the prefix: with floatsAt = 120 and n = 130, two are given
        // and the 2 odd bytes count for nothing. The test before the subtraction keeps it from
        // wrapping.
        const std::size_t given = n >= floatsAt ? (n - floatsAt) / 4 : 0;
        for (std::size_t p = 0; p < given && p < 5; ++p) {
          c.expect(sameBits(valueOf(b, static_cast<int>(p)), widened(values[p])),
                   "prefix %zu: value %zu is %s, expected %s", n, p,
                   show(valueOf(b, static_cast<int>(p))).c_str(), show(widened(values[p])).c_str());
        }
      }
      host::HostError again = nullptr;
      const std::vector<std::uint8_t> resaved = s.save(b, &again);
      c.expect(again == nullptr, "prefix %zu: the instance no longer saves: %s", n, again ? again : "");
      c.expect(raysStillWork(s, b), "prefix %zu: the instance no longer shoots rays", n);
      // Only the uncut state must save back identically; shorter prefixes just have to leave an
      // instance that saves.
      if (n == full.size()) {
        c.expect(firstDifference(full, resaved) < 0, "the whole state does not save back the same");
      }
      s.camera.destroy(b);
    }
  }
  c.expect(s.host.faults().empty(), "the host saw misuse: %s",
           s.host.faults().empty() ? "" : s.host.faults()[0].c_str());
  c.note("%ld prefixes of %ld saved states loaded", loads, states);
}

// ---------------------------------------------------------------------------------------------

void checkHostileFloats(Context& c) {
  Session s;
  if (!s.open(c)) return;
  Random& r = c.random;
  // Kept as words, because passing a signalling NaN around as a float can already turn it quiet.
  static const std::uint32_t kFloats[] = {
      0x7FC00000u, 0xFFC00000u, 0x7FC00001u, 0x7FFFFFFFu, 0xFFFFFFFFu,  // quiet NaNs, payloads
      0x7F800001u, 0x7FA5A5A5u, 0xFFBFFFFFu,                             // signalling NaNs
      0x7F800000u, 0xFF800000u, 0x00000000u, 0x80000000u,                // infinities, zeros
      0x00000001u, 0x807FFFFFu, 0x00400000u,                             // subnormals
      0x7F7FFFFFu, 0xFF7FFFFFu, 0x00800000u, 0x3F800000u,                // FLT_MAX, smallest normal, 1
  };
  const int kCount = sizeof kFloats / sizeof kFloats[0];

  void* base = s.create(c);
  if (!base) return;
  // A new instance's save supplies valid channel data, so only the five floats at its end are
  // hostile.
  const std::vector<std::uint8_t> template_ = s.save(base);
  s.camera.destroy(base);
  const std::size_t floatsAt = template_.size() - 20;
  long quieted = 0;
  const long sets = c.tiered(4000, 200000);
  for (long k = 0; k < sets && c.failures() == 0; ++k) {
    // The five floats of a state: from the edges first, then any bit pattern.
    std::uint32_t in[5];
    for (int p = 0; p < 5; ++p) {
      // The first 19 sets walk the table: set 0 takes entries 0, 7, 14, 2 and 9. As k runs from 0
      // to 18, each of the five positions meets each entry once. Later sets mix table entries with
      // random words.
      in[p] = k < kCount ? kFloats[(k + p * 7) % kCount] : (r.chance(50) ? kFloats[r.below(kCount)] : r.word());
    }
    std::vector<std::uint8_t> bytes = template_;
    std::memcpy(bytes.data() + floatsAt, in, sizeof in);
    if (k % 200 == 0) s.renewHost(c);
    void* b = s.create(c);
    if (!b) return;
    host::HostError error = s.load(b, bytes);
    c.expect(error == nullptr, "loading hostile floats failed: %s", error ? error : "");
    for (int p = 0; p < 5; ++p) {
      // The expected value goes through the same widening as the load, so a signalling NaN turns
      // quiet on both sides and the bits can still match.
      const double expected = static_cast<double>(floatFromBits(in[p]));
      c.expect(sameBits(valueOf(b, p), expected), "float 0x%08x loaded as %s, expected %s",
               in[p], show(valueOf(b, p)).c_str(), show(expected).c_str());
    }
    const std::vector<std::uint8_t> out = s.save(b, &error);
    // The size is checked first because the copy below reads 20 bytes at floatsAt.
    if (c.expect(out.size() == bytes.size(), "the state changed size")) {
      std::uint32_t back[5];
      std::memcpy(back, out.data() + floatsAt, sizeof back);
      for (int p = 0; p < 5; ++p) {
        // A signalling NaN comes back quiet: widening to a double sets the quiet bit.
        const bool same = back[p] == in[p];
        // For example 0x7F800001 may return as 0x7FC00001: the payload has to survive and only the
        // quiet bit may be added.
        const bool quiet = isSignallingNaN(in[p]) && back[p] == (in[p] | 0x00400000u);
        if (quiet) ++quieted;
        c.expect(same || quiet, "float 0x%08x saved back as 0x%08x", in[p], back[p]);
      }
    }
    // Downstream: the camera mathematics takes whatever came.
    RayResult ray;
    ProjectionMatrix matrix;
    CameraFrame frame = standardFrame();
    // Only completion is checked; the ray and matrix computed from such input are not judged.
    c.expect(s.camera.evaluateRay(b, r.hostileDouble(), r.hostileDouble(), &ray, &frame) == 1 &&
                 s.camera.preview(b, &matrix, &frame) == 1,
             "the camera calls did not return 1 with hostile values");
    s.camera.destroy(b);
  }

  // The panel: any double is stored bit for bit, saved as its nearest float.
  void* b = s.create(c);
  if (!b) return;
  emu::Panel* panel = s.openPanel(b);
  if (!c.expect(panel != nullptr, "no panel")) return;
  const long edits = c.tiered(20000, 1000000);
  for (long k = 0; k < edits && c.failures() == 0; ++k) {
    const int p = static_cast<int>(r.below(5));
    const double v = r.chance(50) ? r.hostileDouble() : r.anyDouble();
    c.expect(panel->set(kValueIds[p], v) == 1, "the setter refused id 0x%x", kValueIds[p]);
    // Compared as bits because == would reject a NaN that was stored correctly and would accept
    // 0.0 in place of -0.0.
    c.expect(sameBits(valueOf(b, p), v), "the panel stored %s as %s", show(v).c_str(),
             show(valueOf(b, p)).c_str());
    if (k % 16 == 0) {
      s.host.clearCalls();
      host::HostError error = nullptr;
      const std::vector<std::uint8_t> out = s.save(b, &error);
      float back[5];
      // Taken from the end of the save, where the five floats lie. Only back[p] is compared, since
      // p is the value just edited: 0.1 must be saved as 0x3DCCCCCD.
      std::memcpy(back, out.data() + out.size() - 20, sizeof back);
      const std::uint32_t expected = bitsOf(static_cast<float>(v));
      c.expect(bitsOf(back[p]) == expected, "the panel value %s saved as float 0x%08x, expected 0x%08x",
               show(v).c_str(), bitsOf(back[p]), expected);
      RayResult ray;
      ProjectionMatrix matrix;
      CameraFrame frame = randomFrame(r);
      // The return values are ignored here; the calls run the mathematics on whatever mix of
      // values the edits have left.
      s.camera.evaluateRay(b, r.setting(), r.setting(), &ray, &frame);
      s.camera.preview(b, &matrix, &frame);
    }
  }

  // Channels keyed with hostile values: refresh stores what the channel gives, bit for bit.
  for (int p = 0; p < 5; ++p) {
    emu::Channel* channel = s.host.channel(emu::channelHandleOf(b, p));
    if (!channel) continue;
    channel->clearKeys();
    channel->setKey(0.0, r.hostileDouble());
  }
  s.camera.refresh(b);
  for (int p = 0; p < 5; ++p) {
    const emu::Channel* channel = s.host.channel(emu::channelHandleOf(b, p));
    if (!channel) continue;
    // The expectation is what the channel yields at the host's current time, not the key itself,
    // so refresh is judged only on passing it on unchanged.
    c.expect(sameBits(valueOf(b, p), channel->valueAt(s.host.time())),
             "refresh stored %s, the channel gave %s", show(valueOf(b, p)).c_str(),
             show(channel->valueAt(s.host.time())).c_str());
  }
  s.camera.destroy(b);
  c.expect(s.host.faults().empty(), "the host saw misuse: %s",
           s.host.faults().empty() ? "" : s.host.faults()[0].c_str());
  c.note("%ld sets of five stream floats (%ld signalling NaNs came back quiet), %ld panel edits",
         sets, quieted, edits);
}

}  // namespace velqua::validate
