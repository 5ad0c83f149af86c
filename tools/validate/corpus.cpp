// Seed corpora for the fuzz targets (fuzz/), made from states the module really saves and
// built to reach every stage of the code they go through:
//   load/    saved states: defaults, settings, animated channels, refused channels; each one cut
//            or spoiled at every point where reading a stream can fail or end; hostile floats
//            and tilts for each stage of the tangent
//   panel/   value-id records (fuzz/fuzz_host.h) with the values those states carry; every class
//            of id, hostile doubles, tilts for each stage of the tangent
//   camera/  those values with real frames and film positions; tilts that take the tangent
//            through each of its paths, reductions and floors, specials
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/validate/validate.h"
#include "velqua/tangent_testing.h"

#if defined(_WIN32)
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace velqua::validate {
namespace {

void makeDirectory(const std::string& path) {
#if defined(_WIN32)
  _mkdir(path.c_str());
#else
  mkdir(path.c_str(), 0755);
#endif
}

void put(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

// ---------------------------------------------------------------------------------------------
// Tangent arguments by the stage that decides them

// Where the tangent decides an argument, and the parity of its reduction, as its own hooks show.
using tangent_testing::kBelowTiny;
using tangent_testing::kExactPath;
using tangent_testing::kFirstStage;
using tangent_testing::kNotFinite;
using tangent_testing::kQuickPath;
using tangent_testing::parityOf;
using tangent_testing::Route;
Route routeOf(std::uint64_t bits) { return tangent_testing::routeOf(fromBits(bits)); }

double exponentUniform(Random& r, int low, int high) {  // [2^low, 2^high), log-uniform
  return std::ldexp(1.0 + r.zeroToOne(), low + static_cast<int>(r.below(static_cast<std::uint64_t>(high - low))));
}

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// The ranges the first stage tells apart, and the neighbourhoods of its floors.
struct Family {
  const char* name;
  double (*make)(Random&);
};
const Family kFamilies[] = {
    {"small", [](Random& r) { return exponentUniform(r, -27, -10); }},  // table point 0
    {"to-quarter-pi", [](Random& r) { return r.uniform(0x1p-10, 0.7853981633974483); }},
    {"to-1.2", [](Random& r) { return r.uniform(0.7853981633974483, 1.2); }},
    {"half-pi", [](Random& r) { return r.uniform(1.2, kPi - 1.2); }},
    {"near-half-pi", [](Random& r) { return kHalfPi + r.uniform(-0x1p-23, 0x1p-23); }},
    {"cody-waite-tan", [](Random& r) { return static_cast<double>(1 + r.below(333000)) * kPi + r.uniform(-1.2, 1.2); }},
    {"cody-waite-cot", [](Random& r) {
       const double t = r.uniform(1.2, kHalfPi);
       return static_cast<double>(1 + r.below(333000)) * kPi + (r.below(2) ? t : -t);
     }},
    {"cody-waite-floor", [](Random& r) {
       const double k = static_cast<double>(1 + r.below(333000));
       return k * kPi + (r.below(2) ? kHalfPi : 0.0) + r.uniform(-0x1p-11, 0x1p-11);
     }},
    {"near-k-half-pi", [](Random& r) {  // a few ulps from a multiple of pi/2, below 2^20
       const double v = static_cast<double>(1 + r.below(667000)) * kHalfPi;
       return fromBits(bitsOf(v) + r.below(9) - 4);
     }},
    {"wide-low", [](Random& r) { return exponentUniform(r, 20, 64); }},  // the first words of 2/pi
    {"wide", [](Random& r) { return fromBits((1043 + r.below(2046 - 1043 + 1)) << 52 | (r.next() >> 12)); }},
    {"wide-floor", [](Random& r) {  // a few ulps from a multiple of pi/2, from 2^20
       const double v = static_cast<double>(667600 + r.below(667000)) * kHalfPi;
       return fromBits(bitsOf(v) + r.below(7) - 3);
     }},
};

// Format edges and boundaries of the tangent's ranges, by bits (a signalling NaN must not pass
// through a double return on 32-bit x86).
const std::uint64_t kSpecialArguments[] = {
    0x0000000000000000u, 0x8000000000000000u,  // zeros
    0x0000000000000001u, 0x800FFFFFFFFFFFFFu,  // subnormals
    0x0010000000000000u, 0x3E3FFFFFFFFFFFFFu,  // smallest normal, just below 2^-27
    0x3E40000000000000u, 0xBE40000000000000u,  // 2^-27
    0x3FE921FB54442D18u, 0x3FE921FB54442D19u,  // either side of pi/4
    0x3FF3333333333333u, 0xBFF3333333333334u,  // 1.2 and past it
    0x3FF921FB54442D18u, 0xBFF921FB54442D19u,  // either side of pi/2
    0x3FFF10C3755526FCu, 0x3FFF10C3755526FDu,  // either side of pi - 1.2
    0x400921FB54442D18u, 0x412FFFFFFFFFFFFFu,  // pi, just below 2^20
    0x4130000000000000u, 0xC130000000000000u,  // 2^20
    0x7FE0000000000000u, 0xFFEFFFFFFFFFFFFFu,  // 2^1023, the largest
    0x7FF0000000000000u, 0xFFF0000000000000u,  // infinities
    0x7FF8000000000000u, 0xFFF8000000000001u,  // quiet NaNs
    0x7FF0000000000001u, 0x7FF4DEADBEEF0000u,  // signalling NaNs
};

// One argument of each route, sign and parity in each family, searched with the generator;
// then the hard cases' routes (they reach the exact path's highest precision) and the specials.
std::vector<std::uint64_t> tangentArguments(Random& r, int samplesPerFamily) {
  std::vector<std::uint64_t> out;
  std::vector<bool> seen;
  int count[5] = {}, pastFirstFloor[5] = {}, pastBothFloors = 0;
  auto tally = [&](const Route& route) {
    ++count[route.stage];
    if (route.firstFloor) ++pastFirstFloor[route.stage];
    if (route.quickFloor) ++pastBothFloors;
  };
  auto keep = [&](std::uint64_t bits, std::size_t family) {
    const Route route = routeOf(bits);
    const std::size_t key = ((family * 32 + route.key()) * 2 + (bits >> 63)) * 3 +
                            static_cast<std::size_t>(parityOf(fromBits(bits)));
    if (key >= seen.size()) seen.resize(key + 1, false);
    if (seen[key]) return;
    seen[key] = true;
    out.push_back(bits);
    tally(route);
  };
  const std::size_t families = sizeof kFamilies / sizeof kFamilies[0];
  for (std::size_t f = 0; f < families; ++f) {
    for (int i = 0; i < samplesPerFamily; ++i) {
      const double v = kFamilies[f].make(r);
      keep(bitsOf(v) ^ (r.below(2) << 63), f);
    }
  }
  for (const std::uint64_t bits : tangent_testing::hardArguments()) keep(bits, families);
  for (const std::uint64_t bits : kSpecialArguments) {
    out.push_back(bits);
    tally(routeOf(bits));
  }
  std::printf("tangent arguments: %d tiny, %d first stage, %d quick path (%d past the first "
              "stage's floor), %d exact path (%d past the first stage's floor, %d past the quick "
              "path's too), %d not finite\n",
              count[kBelowTiny], count[kFirstStage], count[kQuickPath], pastFirstFloor[kQuickPath],
              count[kExactPath], pastFirstFloor[kExactPath], pastBothFloors, count[kNotFinite]);
  return out;
}

// One float of each route and parity, for the stored values a load brings in.
std::vector<std::uint32_t> tangentFloats(Random& r, int samples) {
  std::vector<std::uint32_t> out;
  bool seen[32 * 3] = {};
  for (int i = 0; i < samples; ++i) {
    // |f| from 2^-30 up to the largest float, log-uniform, either sign.
    const std::uint32_t bits = static_cast<std::uint32_t>((97 + r.below(254 - 97 + 1)) << 23) |
                               (r.word() >> 9) | static_cast<std::uint32_t>(r.below(2) << 31);
    const double v = static_cast<double>(floatFromBits(bits));
    const int key = routeOf(bitsOf(v)).key() * 3 + parityOf(v);
    if (seen[key]) continue;
    seen[key] = true;
    out.push_back(bits);
  }
  return out;
}

// Doubles at the edges of the format, for the panel and the camera, by bits.
const std::uint64_t kHostileDoubles[] = {
    0x8000000000000000u, 0x7FF0000000000000u, 0xFFF0000000000000u, 0x7FF8000000000000u,
    0xFFF8000000000000u, 0x7FF8000000000001u, 0x7FF0000000000001u, 0x7FF4DEADBEEF0000u,
    0x0000000000000001u, 0x800FFFFFFFFFFFFFu, 0x0010000000000000u, 0x7FEFFFFFFFFFFFFFu,
    0xFFEFFFFFFFFFFFFFu, 0x47EFFFFFE0000000u, 0x47EFFFFFF0000000u, 0x3690000000000000u,
};

// Hostile floats for the stored values of a state.
const std::uint32_t kHostileFloats[] = {
    0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u,
    0x7F800001u, 0x7FA00000u, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu,
};

// Every class of value id: the five declared, the other ids of the panel (the unused 0x8002,
// the groups), their neighbours, and ids that share a declared id's low or high half.
const std::uint32_t kPanelIds[] = {
    0x8001, 0x8003, 0x8004, 0x8005, 0x8006, 0x0000, 0x8000, 0x8002, 0x8007, 0x8008,
    0x8009, 0x800A, 0x7FFF, 0x18005, 0x80008001u, 0x01800000u, 0xFFFFFFFFu,
};

// The channel items of a saved state: where each of the five starts, and where the values do.
std::vector<std::size_t> channelOffsets(const std::vector<std::uint8_t>& state) {
  std::vector<std::size_t> at;
  std::size_t o = 0;
  for (int c = 0; c < 5 && o + 24 <= state.size(); ++c) {
    at.push_back(o);
    std::uint32_t keys;
    std::memcpy(&keys, state.data() + o + 8, 4);
    o += 24 + 16 * static_cast<std::size_t>(keys);
  }
  at.push_back(o);
  return at;
}

void putWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t word) {
  std::memcpy(bytes.data() + at, &word, 4);
}

// What the corpus's cases share: the session that saves the states, the two seeded sources (the
// states and shots from the first, the rest from the second), what the earlier cases made, and
// the files written against those meant.
struct Corpus {
  std::string dir;
  Session s;
  Random r{20261218};
  Random t{20261219};
  struct Made {
    std::vector<std::uint8_t> state;
    double values[5];
  };
  std::vector<Made> made;
  std::vector<std::uint64_t> arguments;  // tangent arguments of every route
  std::vector<std::uint8_t> states[2];    // without keys, and with keys on every channel
  int files = 0;
  int expected = 0;

  // Writes one file under the corpus's folder, counted among those meant.
  void write(Context& c, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ++expected;
    if (writeFile(dir + "/" + name, bytes)) {
      ++files;
    } else {
      c.fail("cannot write %s/%s", dir.c_str(), name.c_str());
    }
  }
};

std::string numbered(const char* format, std::size_t k) {
  char name[64];
  std::snprintf(name, sizeof name, format, k);
  return name;
}

void putRecord(std::vector<std::uint8_t>& panel, std::uint32_t id, std::uint64_t value) {
  put(panel, &id, 4);
  put(panel, &value, 8);
}

// Camera input: five values by bits, a frame and one film position from the second source.
std::vector<std::uint8_t> cameraInput(Corpus& k, const std::uint64_t values[5], const CameraFrame& frame) {
  const double xy[4] = {k.t.uniform(-18, 18), k.t.uniform(-12, 12), 0.0, 0.0};
  std::vector<std::uint8_t> camera;
  camera.reserve(5 * 8 + sizeof frame + sizeof xy);
  put(camera, values, 5 * 8);
  put(camera, &frame, sizeof frame);
  put(camera, xy, sizeof xy);
  return camera;
}

constexpr std::size_t kHostileCount = sizeof kHostileDoubles / sizeof kHostileDoubles[0];

// States the module saves: the golden cases, then random settings (hostile ones among them),
// some animated, the last with refused channels.
bool savedStates(Context& c, Corpus& k) {
  Session& s = k.s;
  Random& r = k.r;
  const int kStates = 16;
  for (int n = 0; n < kStates; ++n) {
    if (n >= 12) s.host.refuseChannelCreation(1 + n % 5);
    void* instance = s.create(c);
    if (!instance) return false;
    Corpus::Made m;
    if (n < kGoldenCaseCount) {
      applyGoldenCase(s, instance, kGoldenCases[n]);
    } else {
      host::InterfaceRecord record{};
      emu::activateCameraInterface(*s.module, instance, &record);
      if (emu::Panel* panel = s.host.panel(record.panel)) {
        for (int p = 0; p < 5; ++p) panel->set(kValueIds[p], n % 4 == 0 ? r.hostileDouble() : r.setting());
      }
      if (n % 2) s.animate(instance, r, 1 + n % 4);
    }
    getValues(instance, m.values);
    m.state = s.save(instance);
    s.camera.destroy(instance);
    k.made.push_back(m);
  }
  return true;
}

// Each state as a load, its values as panel edits (with an undeclared id), and as a shot.
bool statesEverywhere(Context& c, Corpus& k) {
  Random& r = k.r;
  for (std::size_t n = 0; n < k.made.size(); ++n) {
    const Corpus::Made& m = k.made[n];
    k.write(c, numbered("load/state-%02zu", n), m.state);

    std::vector<std::uint8_t> panel;
    for (int p = 0; p < 5; ++p) {
      put(panel, &kValueIds[p], 4);
      put(panel, &m.values[p], 8);
    }
    const std::uint32_t other = n % 2 ? 0x8002u : 0x8007u;
    put(panel, &other, 4);
    put(panel, &m.values[0], 8);
    k.write(c, numbered("panel/edits-%02zu", n), panel);

    std::vector<std::uint8_t> camera;
    put(camera, m.values, sizeof m.values);
    CameraFrame frame = n % 3 == 0 ? standardFrame() : randomFrame(r);
    put(camera, &frame, sizeof frame);
    for (int i = 0; i < 4; ++i) {
      const double xy[2] = {r.uniform(-18, 18), r.uniform(-12, 12)};
      put(camera, xy, sizeof xy);
    }
    k.write(c, numbered("camera/shot-%02zu", n), camera);
  }
  return true;
}

// Tilts for every route of the tangent, two to an input, on the standard frame and on random
// ones.
bool cameraTilts(Context& c, Corpus& k) {
  k.arguments = tangentArguments(k.t, 120000);
  const std::vector<std::uint64_t>& arguments = k.arguments;
  const std::uint64_t kPlain[3] = {bitsOf(1.0), bitsOf(0.25), bitsOf(-0.125)};
  for (std::size_t n = 0; n < arguments.size(); n += 2) {
    const std::uint64_t values[5] = {kPlain[0], kPlain[1], kPlain[2], arguments[n],
                                     arguments[n + 1 < arguments.size() ? n + 1 : 0]};
    k.write(c, numbered("camera/tilt-%03zu", n / 2),
            cameraInput(k, values, n % 3 ? standardFrame() : randomFrame(k.t)));
  }
  return true;
}

// Each hostile double in every value of the camera.
bool cameraHostile(Context& c, Corpus& k) {
  for (std::size_t n = 0; n < kHostileCount; ++n) {
    const std::uint64_t h = kHostileDoubles[n];
    const std::uint64_t values[5] = {h, h, h, h, h};
    k.write(c, numbered("camera/hostile-%02zu", n), cameraInput(k, values, randomFrame(k.t)));
  }
  return true;
}

// Each class of panel id with a hostile double, then a tilt.
bool panelIds(Context& c, Corpus& k) {
  for (std::size_t n = 0; n < sizeof kPanelIds / sizeof kPanelIds[0]; ++n) {
    std::vector<std::uint8_t> panel;
    putRecord(panel, kPanelIds[n], kHostileDoubles[n % kHostileCount]);
    putRecord(panel, 0x8005, bitsOf(0.3));
    k.write(c, numbered("panel/id-%08zx", kPanelIds[n]), panel);
  }
  return true;
}

// Each hostile double in all five panel values.
bool panelHostile(Context& c, Corpus& k) {
  for (std::size_t n = 0; n < kHostileCount; ++n) {
    std::vector<std::uint8_t> panel;
    for (int p = 0; p < 5; ++p) putRecord(panel, kValueIds[p], kHostileDoubles[n]);
    k.write(c, numbered("panel/hostile-%02zu", n), panel);
  }
  return true;
}

// Panel tilts for one argument of each route.
bool panelTilts(Context& c, Corpus& k) {
  bool seen[32] = {};
  std::size_t n = 0;
  for (const std::uint64_t a : k.arguments) {
    const int key = routeOf(a).key();
    if (seen[key]) continue;
    seen[key] = true;
    std::vector<std::uint8_t> panel;
    putRecord(panel, 0x8005, a);
    putRecord(panel, kValueIds[4], a ^ (std::uint64_t{1} << 63));
    k.write(c, numbered("panel/tilt-%02zu", n++), panel);
  }
  return true;
}

// A panel record cut short.
bool panelPartial(Context& c, Corpus& k) {
  std::vector<std::uint8_t> partial;
  putRecord(partial, 0x8004, bitsOf(0.5));
  partial.resize(partial.size() + 7, 0x80);
  k.write(c, "panel/partial", partial);
  return true;
}

// The two states the load cases spoil: one without keys, one with keys on every channel.
bool loadStates(Context& c, Corpus& k) {
  for (int a = 0; a < 2; ++a) {
    void* instance = k.s.create(c);
    if (!instance) return false;
    if (a) k.s.animate(instance, k.t, 2);
    k.states[a] = k.s.save(instance);
    k.s.camera.destroy(instance);
  }
  return true;
}

void writeLoad(Context& c, Corpus& k, const char* what, int a, std::size_t at,
               const std::vector<std::uint8_t>& bytes) {
  char name[64];
  std::snprintf(name, sizeof name, "load/%s-%c-%03zu", what, a ? 'k' : 'd', at);
  k.write(c, name, bytes);
}

// Each state cut at every point where a read can come up short, and spoiled where the channel
// data is checked.
bool loadSpoiled(Context& c, Corpus& k) {
  for (int a = 0; a < 2; ++a) {
    const std::vector<std::uint8_t>& state = k.states[a];
    const std::vector<std::size_t> at = channelOffsets(state);
    if (at.size() != 6) {
      c.fail("a saved state has %zu channel items, not 5", at.size() - 1);
      return false;
    }
    auto prefix = [&](std::size_t n) {
      return std::vector<std::uint8_t>(state.begin(), state.begin() + static_cast<long>(std::min(n, state.size())));
    };
    for (int ch = 0; ch < 5; ++ch) {
      const std::size_t o = at[ch];
      for (const std::size_t cut : {o, o + 20, o + 22}) writeLoad(c, k, "cut-head", a, cut, prefix(cut));
      if (at[ch + 1] > o + 24) writeLoad(c, k, "cut-keys", a, o + 40, prefix(o + 40));
      std::vector<std::uint8_t> spoiled = state;
      putWord(spoiled, o, emu::kChannelDataTag ^ 1u);
      writeLoad(c, k, "not-channel", a, o, spoiled);
      spoiled = state;
      putWord(spoiled, o + 8, emu::kChannelKeyLimit + 1);
      writeLoad(c, k, "too-many-keys", a, o, spoiled);
      spoiled = state;
      putWord(spoiled, o + 8, emu::kChannelKeyLimit);  // allowed, but the data is not there
      writeLoad(c, k, "keys-missing", a, o, spoiled);
      spoiled = state;
      putWord(spoiled, o + 12, a ? 0u : 7u);  // the initial-value flag the other way
      writeLoad(c, k, "initial", a, o, spoiled);
    }
    for (std::size_t f = 0; f <= 5; ++f) writeLoad(c, k, "floats", a, f, prefix(at[5] + 4 * f));
    writeLoad(c, k, "partial-float", a, at[5] + 6, prefix(at[5] + 6));
    std::vector<std::uint8_t> longer = state;
    longer.insert(longer.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
    writeLoad(c, k, "trailing", a, longer.size(), longer);
  }
  return true;
}

// Stored floats that are hostile, or that take the tangent through each route.
bool loadFloats(Context& c, Corpus& k) {
  const std::size_t values = channelOffsets(k.states[0])[5];
  std::vector<std::uint32_t> floats(std::begin(kHostileFloats), std::end(kHostileFloats));
  const std::size_t hostile = floats.size();
  const std::vector<std::uint32_t> tilts = tangentFloats(k.t, 200000);
  floats.insert(floats.end(), tilts.begin(), tilts.end());
  for (std::size_t n = 0; n < floats.size(); ++n) {
    std::vector<std::uint8_t> state = k.states[0];
    const std::uint32_t f = floats[n];
    const std::uint32_t all[5] = {f, f, f, f, f};
    const std::uint32_t tilt[5] = {bitsOf(1.0f), 0, 0, f, floats[(n + 1) % floats.size()]};
    std::memcpy(state.data() + values, n < hostile ? all : tilt, sizeof all);
    writeLoad(c, k, n < hostile ? "hostile" : "tilt", 0, n, state);
  }
  return true;
}

const NamedCase<Corpus> kCorpusCases[] = {
    {"saved-states", &savedStates},
    {"states-as-load-panel-camera", &statesEverywhere},
    {"camera-tilts", &cameraTilts},
    {"camera-hostile", &cameraHostile},
    {"panel-ids", &panelIds},
    {"panel-hostile", &panelHostile},
    {"panel-tilts", &panelTilts},
    {"panel-partial", &panelPartial},
    {"load-states", &loadStates},
    {"load-spoiled", &loadSpoiled},
    {"load-floats", &loadFloats},
};

}  // namespace

// The seed corpora under dir: load/, panel/ and camera/, case by case.
int writeCorpus(const Options& options, const std::string& dir) {
  Context c(options, "write-corpus");
  Corpus k;
  k.dir = dir;
  if (!k.s.open(c)) return 1;
  for (const char* sub : {"", "/load", "/panel", "/camera"}) makeDirectory(dir + sub);
  if (!runCases(c, k, kCorpusCases)) return 1;
  std::printf("wrote %d corpus files under %s\n", k.files, dir.c_str());
  return k.files == k.expected && c.failures() == 0 ? 0 : 1;
}

}  // namespace velqua::validate
