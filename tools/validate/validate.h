// velqua-validate: loads a camera module from outside, as the host does, and puts it through
// the checks a plug-in validator runs. Each check runs in a process of its own; this header is
// what the checks share: the options, the per-check context with its seeded generator and its
// report, and the session that holds an emulated host with the module loaded and activated.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera_instance.h"
#include "camera_records.h"
#include "emu/host_emulator.h"
#include "velqua/test/bit_patterns.h"
#include "velqua/test/seeded_random.h"
#include "velqua/test/standard_frame.h"

// printf-style checking of report texts (the C99 printf of the toolchain under MinGW).
#if defined(__clang__)
#define VELQUA_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VELQUA_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#endif

namespace velqua::validate {

enum class Tier { Fast, Deep };

struct Options {
  std::string modulePath;
  std::uint64_t seed = 0;
  Tier tier = Tier::Fast;
  std::string goldenDir;  // the committed golden state files
};

#define VELQUA_INLINE inline __attribute__((always_inline))

using test::bitsOf;
using test::floatFromBits;
using test::fromBits;

// The checks' cases, drawn from the seeded source, so that a seed gives the same cases in every
// build.
class Random : public test::SeededRandom {
 public:
  explicit Random(std::uint64_t seed) : SeededRandom(seed) {}
  std::uint32_t word() { return static_cast<std::uint32_t>(next() >> 32); }
  bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }
  double uniform(double lo, double hi) { return lo + (hi - lo) * zeroToOne(); }
  // Doubles whose bits matter are made inline: on 32-bit x86 a double returned from a call
  // passes through the x87 stack, which turns a signalling NaN quiet.
  VELQUA_INLINE double anyDouble() { return fromBits(next()); }  // any bit pattern
  VELQUA_INLINE double hostileDouble() { return fromBits(hostileBits()); }  // format edges
  VELQUA_INLINE double setting() {  // a camera setting, extremes included
    const std::uint64_t kind = below(8);
    if (kind == 0) return hostileDouble();
    if (kind == 1) return anyDouble();
    return plainSetting(kind);
  }

 private:
  std::uint64_t hostileBits();
  double plainSetting(std::uint64_t kind);
};

// The running check: its options, its generator and its report.
class Context {
 public:
  Context(const Options& options, const std::string& checkName);
  const Options& options;
  const std::string name;
  Random random;
  bool deep() const { return options.tier == Tier::Deep; }
  // Fast or deep figure.
  long tiered(long fast, long deep) const { return this->deep() ? deep : fast; }

  void note(const char* format, ...) VELQUA_PRINTF(2, 3);
  void fail(const char* format, ...) VELQUA_PRINTF(2, 3);
  // Fails with the text when the condition is false; returns the condition.
  bool expect(bool condition, const char* format, ...) VELQUA_PRINTF(3, 4);
  int failures() const { return failures_; }

  // The case of the check now running (null between cases), named in every failure line.
  void enterCase(const char* caseName) { case_ = caseName; }

 private:
  void failWith(const char* format, std::va_list args);
  int failures_ = 0;
  const char* case_ = nullptr;
};

// One named case of a check's table: it runs on the state the check's cases share and returns
// false when the check cannot go on (what the next cases need could not be made).
template <typename State>
struct NamedCase {
  const char* name;
  bool (*run)(Context& c, State& state);
};

// Runs the cases in the table's order, each under its name, up to the first that returns false;
// returns whether all of them went on.
template <typename State, std::size_t N>
bool runCases(Context& c, State& state, const NamedCase<State> (&cases)[N]) {
  for (const NamedCase<State>& one : cases) {
    c.enterCase(one.name);
    const bool goOn = one.run(c, state);
    c.enterCase(nullptr);
    if (!goOn) return false;
  }
  return true;
}

using CheckFunction = void (*)(Context&);
struct Check {
  const char* name;
  const char* summary;
  CheckFunction run;
};
const std::vector<Check>& allChecks();
const Check* findCheck(const std::string& name);

// ---------------------------------------------------------------------------------------------
// Driving the module

// The module the options name, loaded; null (reported) where it does not load.
std::unique_ptr<emu::Module> loadModule(Context& c);

// An emulated host with the module loaded and its camera server activated. Members are torn
// down camera first, then the module (unloaded), then the host.
struct Session {
  emu::Host host;
  std::unique_ptr<emu::Module> module;
  emu::CameraServer camera;

  // Loads and activates; on failure reports through the context and returns false.
  bool open(Context& c);
  // A new host in place of the old one (whose records only grow), the camera activated on it.
  // No instance may be alive. Misuse the old host saw is reported first.
  void renewHost(Context& c);
  // A new instance for a new item, or null (reported).
  void* create(Context& c);
  // Loads and activates, then a new instance for a new item: null (reported) on failure.
  void* openWithInstance(Context& c);
  // The instance's panel, the interface activated for it as the host opens its panel; null
  // where the activation fails or gives none.
  emu::Panel* openPanel(void* instance);
  // Sets the five values as the panel does; false where the instance has no panel.
  bool editAll(void* instance, const double values[5]);
  // The instance's saved bytes through a memory stream; error receives save's result.
  std::vector<std::uint8_t> save(void* instance, host::HostError* error = nullptr);
  host::HostError load(void* instance, const std::vector<std::uint8_t>& bytes);
  // Gives every channel of the instance a few random keys.
  void animate(void* instance, Random& random, int keys);
};

CameraInstance& record(void* instance);
// The panel value ids and the instance's values, parameter 0 to 4 in the canonical order.
using emu::kValueIds;
using emu::valueOf;
void setValues(void* instance, const double values[5]);
void getValues(const void* instance, double values[5]);

// A random frame, sometimes degenerate.
CameraFrame randomFrame(Random& random);

bool sameBits(double a, double b);
// A value as the saved state's float brings it back.
VELQUA_INLINE double widened(double v) { return static_cast<double>(static_cast<float>(v)); }
std::string show(double v);   // "%.17g (0x...)"
std::string showBytes(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t n);
// First differing byte, or -1 when equal.
long firstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// Files.
bool readFile(const std::string& path, std::vector<std::uint8_t>* bytes);
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string temporaryPath(const std::string& stem);

// Process figures.
std::size_t residentBytes();   // resident set / working set
std::size_t heapInUse();       // bytes the C heap has handed out and not taken back (0 if unknown)

double nowSeconds();

// The golden settings: the values and keys that the committed state files were saved from.
struct GoldenCase {
  const char* file;
  double values[5];
  bool animated;
};
extern const GoldenCase kGoldenCases[];
extern const int kGoldenCaseCount;
// Prepares an instance as a golden case says: panel values, then channel keys when animated.
void applyGoldenCase(Session& s, void* instance, const GoldenCase& golden);

// Allocation counting for the hot path (natively: malloc interposers in this executable).
struct AllocationCounter {
  static bool sanitizedBuild();  // built with a sanitizer that brings its own allocator
  static bool available();
  static void start();
  static long stop();  // allocations and frees seen since start
};

}  // namespace velqua::validate
