// What the checks share: the generator, the report, the session, byte and file helpers and the
// process's memory figures.
#include <cfloat>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "tools/validate/process.h"
#include "tools/validate/validate.h"

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <malloc.h>
#include <unistd.h>
#endif

namespace velqua::validate {

// ---------------------------------------------------------------------------------------------
// Random

std::uint64_t Random::hostileBits() {
  static const std::uint64_t kEdges[] = {
      0x0000000000000000ull,  // +0
      0x8000000000000000ull,  // -0
      0x7FF0000000000000ull,  // +inf
      0xFFF0000000000000ull,  // -inf
      0x7FF8000000000000ull,  // quiet NaN
      0xFFF8000000000000ull,  // negative quiet NaN
      0x7FF8000000000001ull,  // quiet NaN with a payload
      0x7FF0000000000001ull,  // signalling NaN
      0x7FF4DEADBEEF0000ull,  // signalling NaN with a payload
      0x0000000000000001ull,  // smallest subnormal
      0x800FFFFFFFFFFFFFull,  // largest negative subnormal
      0x0010000000000000ull,  // smallest normal
      0x7FEFFFFFFFFFFFFFull,  // DBL_MAX
      0xFFEFFFFFFFFFFFFFull,  // -DBL_MAX
      0x47EFFFFFE0000000ull,  // FLT_MAX
      0xC7EFFFFFE0000000ull,  // -FLT_MAX
      0x47EFFFFFF0000000ull,  // halfway above FLT_MAX: rounds to infinity as a float
      0x36A0000000000000ull,  // smallest float subnormal
      0x3690000000000000ull,  // half of it: rounds to zero as a float
      0x3810000000000000ull,  // smallest normal float
      0x3FF921FB54442D18ull,  // pi/2
      0xBFF921FB54442D18ull,  // -pi/2
      0x3FF0000000000000ull,  // 1
  };
  // The index is drawn from the table's size, so adding or reordering entries changes the cases
  // that a seed gives.
  return kEdges[below(sizeof kEdges / sizeof kEdges[0])];
}

// setting() handles kinds 0 and 1 itself and passes on 2 to 7, so 6 and 7 both take the default
// range.
double Random::plainSetting(std::uint64_t kind) {
  switch (kind) {
    case 2: return uniform(-1.5707963267948966, 1.5707963267948966);
    // Whole numbers from -1000 to 1000. The draw of 0 to 2000 is made signed before the
    // subtraction, since an unsigned 0 - 1000 would wrap to a huge value.
    case 3: return uniform(-1000.0, 1000.0);
    case 4: return static_cast<double>(static_cast<std::int64_t>(below(2001)) - 1000);
    case 5: return uniform(-1e-3, 1e-3);
    default: return uniform(-10.0, 10.0);
  }
}

// ---------------------------------------------------------------------------------------------
// Context

namespace {

// Written out rather than left to std::hash, whose results may differ between standard libraries
// and would then change the cases for a seed. Reading the characters as unsigned keeps bytes above
// 127 from being sign-extended.
std::uint64_t nameHash(const std::string& name) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char ch : name) h = (h ^ ch) * 1099511628211ull;
  return h;
}

constexpr int kShownFailures = 25;

}  // namespace

// Mixing the name into the seed gives each check its own sequence, independent of which checks ran
// before it. Options are held by reference and must outlive the context.
Context::Context(const Options& o, const std::string& checkName)
    : options(o), name(checkName), random(o.seed ^ nameHash(checkName)) {}

void Context::note(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("  ", stdout);
  std::vprintf(format, args);
  std::fputc('\n', stdout);
  va_end(args);
}

// Shared by fail and expect, which own the va_start and va_end around it. Counting goes on past
// the display limit: failure 26 prints the notice, later ones print nothing, and failures() still
// reports them all.
void Context::failWith(const char* format, std::va_list args) {
  ++failures_;
  if (failures_ > kShownFailures) {
    if (failures_ == kShownFailures + 1) std::printf("  (further failures not shown)\n");
    return;
  }
  std::printf("  FAILED [%s%s%s, seed %" PRIu64 "]: ", name.c_str(), case_ ? ": " : "",
              case_ ? case_ : "", options.seed);
  std::vprintf(format, args);
  std::fputc('\n', stdout);
}

void Context::fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  failWith(format, args);
  va_end(args);
}

bool Context::expect(bool condition, const char* format, ...) {
  if (condition) return true;
  std::va_list args;
  va_start(args, format);
  failWith(format, args);
  va_end(args);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Session

std::unique_ptr<emu::Module> loadModule(Context& c) {
  std::string error;
  std::unique_ptr<emu::Module> module = emu::Module::load(hostPath(c.options.modulePath), &error);
  if (!module) c.fail("the module does not load: %s", error.c_str());
  return module;
}

bool Session::open(Context& c) {
  module = loadModule(c);
  if (!module) return false;
  const int result = camera.activate(*module);
  if (result != 0 || !camera.active()) {
    c.fail("the camera server does not activate: result %d", result);
    return false;
  }
  host.clearCalls();
  return true;
}

void Session::renewHost(Context& c) {
  // expect's arguments are evaluated even when the condition holds, so faults()[0] needs its own
  // guard against an empty list.
  c.expect(host.faults().empty(), "the host saw misuse: %s",
           host.faults().empty() ? "" : host.faults()[0].c_str());
  c.expect(host.liveChannelCount() == 0, "%zu channels left alive", host.liveChannelCount());
  // The host is rebuilt in its own storage, so it keeps its address and its place in the session's
  // teardown order while the module stays loaded. The new object knows nothing of the earlier
  // activation, which is why the camera is activated again.
  host.~Host();
  new (&host) emu::Host();
  camera.activate(*module);
  host.clearCalls();
}

void* Session::create(Context& c) {
  host::HostError error = nullptr;
  void* instance = camera.create(host.makeItem(), &error);
  if (!instance) c.fail("creation failed: %s", error ? error : "(no error text)");
  return instance;
}

void* Session::openWithInstance(Context& c) { return open(c) ? create(c) : nullptr; }

emu::Panel* Session::openPanel(void* instance) {
  host::InterfaceRecord record{};
  if (emu::activateCameraInterface(*module, instance, &record) != 0) return nullptr;
  return host.panel(record.panel);
}

bool Session::editAll(void* instance, const double values[5]) {
  emu::Panel* panel = openPanel(instance);
  if (!panel) return false;
  for (int p = 0; p < 5; ++p) panel->set(kValueIds[p], values[p]);
  return true;
}

// The bytes are returned whatever the save reported, so a caller that needs a complete state must
// pass error and look at it.
std::vector<std::uint8_t> Session::save(void* instance, host::HostError* error) {
  emu::MemoryStream stream;
  host::HostError result = camera.save(instance, stream.saveState());
  if (error) *error = result;
  return stream.bytes();
}

host::HostError Session::load(void* instance, const std::vector<std::uint8_t>& bytes) {
  emu::MemoryStream stream(bytes);
  return camera.load(instance, stream.loadState());
}

// Keys fall at times from -5 to 30 and take their values from setting(), so infinities and NaNs
// can occur. A parameter without a channel is passed over and draws nothing from the generator.
void Session::animate(void* instance, Random& random, int keys) {
  for (int p = 0; p < 5; ++p) {
    emu::Channel* channel = host.channel(emu::channelHandleOf(instance, p));
    if (!channel) continue;
    for (int k = 0; k < keys; ++k) channel->setKey(random.uniform(-5.0, 30.0), random.setting());
  }
}

// The cast is unchecked: instance must point to a live CameraInstance.
CameraInstance& record(void* instance) { return *static_cast<CameraInstance*>(instance); }

void setValues(void* instance, const double values[5]) {
  CameraInstance& r = record(instance);
  r.filmSize = values[0];
  r.hShift = values[1];
  r.vShift = values[2];
  r.hTilt = values[3];
  r.vTilt = values[4];
}

// Relies on the five settings being the first members of CameraInstance, as adjacent doubles in
// the order setValues uses. Moving or inserting a member there breaks this silently. Copying bytes
// also keeps NaN payloads intact.
void getValues(const void* instance, double values[5]) {
  std::memcpy(values, instance, 5 * sizeof(double));
}

CameraFrame randomFrame(Random& random) {
  // About one vector in ten is made wholly of edge values; the rest have components between -2 and
  // 2.
  auto v = [&]() -> Vec3 {
    if (random.chance(10)) return {random.hostileDouble(), random.hostileDouble(), random.hostileDouble()};
    return {random.uniform(-2, 2), random.uniform(-2, 2), random.uniform(-2, 2)};
  };
  CameraFrame frame = makeFrame(v(), v(), v(), v(), random.uniform(1, 100), random.uniform(1, 100));
  // Overwritten after makeFrame, so the edge value stands in the frame whatever makeFrame worked
  // out for it.
  if (random.chance(10)) frame.filmHeight = random.hostileDouble();
  if (random.chance(10)) frame.filmWidth = random.hostileDouble();
  return frame;
}

// ---------------------------------------------------------------------------------------------
// Bits, bytes and files

bool sameBits(double a, double b) { return bitsOf(a) == bitsOf(b); }

// Seventeen digits are enough to restore any double, but they do not tell one NaN from another;
// the bit pattern does.
std::string show(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g (0x%016" PRIx64 ")", v, bitsOf(v));
  return text;
}

std::string showBytes(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t n) {
  std::string out;
  // The range is clipped to the data: with 10 bytes, from 8 and n 4 shows two bytes, and a start
  // past the end gives "(none)".
  for (std::size_t i = from; i < bytes.size() && i < from + n; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    out += hex;
  }
  return out.empty() ? "(none)" : out;
}

long firstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  // When one sequence is the beginning of the other, they differ where the shorter one ends: {1,
  // 2} against {1, 2, 3} gives 2.
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

bool readFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  // Cleared only once the file is open, so a failed open leaves the caller's bytes alone. A read
  // error returns false with the part read so far.
  bytes->clear();
  unsigned char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before the close.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered data may reach the disk only at the close, so its result counts too. fclose stands
  // first in the condition so that the file is closed even after a short write.
  return std::fclose(file) == 0 && ok;
}

std::string temporaryPath(const std::string& stem) {
#if defined(_WIN32)
  char dir[MAX_PATH];
  const DWORD n = GetTempPathA(MAX_PATH, dir);
  std::string base = n ? std::string(dir, n) : std::string(".\\");
#else
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR is treated as unset; otherwise the path would start at the root directory.
  std::string base = std::string(env && *env ? env : "/tmp") + "/";
#endif
  // The process id keeps validators running side by side apart. Within one process the same stem
  // gives the same path, and no file is created here.
  return base + "velqua-validate-" + std::to_string(currentProcessId()) + "-" + stem;
}

std::size_t residentBytes() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters;
  std::memset(&counters, 0, sizeof counters);
  // The size must be filled in before the call, which uses it to tell the structure's version.
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
#else
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file) return 0;
  unsigned long size = 0, resident = 0;
  // The first two fields are the total and resident sizes in pages, so 500 resident pages of 4096
  // bytes give 2,048,000.
  const int n = std::fscanf(file, "%lu %lu", &size, &resident);
  std::fclose(file);
  return n == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
#endif
}

std::size_t heapInUse() {
#if defined(_WIN32)
  // Walks the CRT heap: the bytes of every block in use.
  _HEAPINFO info;
  // A null entry pointer makes _heapwalk start at the first block, hence the zeroing. The loop
  // ends at the heap's end or on an error, with the sum so far.
  std::memset(&info, 0, sizeof info);
  std::size_t used = 0;
  int status;
  while ((status = _heapwalk(&info)) == _HEAPOK) {
    if (info._useflag == _USEDENTRY) used += info._size;
  }
  return used;
#else
  const struct mallinfo2 info = mallinfo2();
  // Large blocks that malloc maps directly are not part of uordblks, so hblkhd adds them.
  return info.uordblks + info.hblkhd;
#endif
}

// The steady clock never runs backwards, so deadlines hold when the system time is changed. Its
// starting point is arbitrary: only differences mean anything.
double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------------
// Golden cases

const GoldenCase kGoldenCases[] = {
    {"defaults.state", {1.0, 0.0, 0.0, 0.0, 0.0}, false},
    {"settings.state", {2.5, 0.1, -0.25, 0.3, -0.3}, false},
    {"animated.state", {0.75, -0.125, 0.5, -0.4, 0.2}, true},
};
// Computed here, where the array's size is known; the header declares it without a bound.
const int kGoldenCaseCount = sizeof kGoldenCases / sizeof kGoldenCases[0];

void applyGoldenCase(Session& s, void* instance, const GoldenCase& golden) {
  emu::Panel* panel = nullptr;
  host::InterfaceRecord record{};
  if (emu::activateCameraInterface(*s.module, instance, &record) == 0) panel = s.host.panel(record.panel);
  for (int p = 0; p < 5; ++p) {
    if (panel) panel->set(kValueIds[p], golden.values[p]);
  }
  if (!golden.animated) return;
  for (int p = 0; p < 5; ++p) {
    emu::Channel* channel = s.host.channel(emu::channelHandleOf(instance, p));
    if (!channel) continue;
    channel->setKey(0.0, golden.values[p]);
    // The middle key comes at 1 to 5 depending on the parameter, always between the other two. For
    // 0.75 as parameter 0 the keys are 0.75 at 0, 1.0 at 1 and -0.75 at 10. Changing these numbers
    // would part the instance from the committed state files.
    channel->setKey(1.0 + p, golden.values[p] * 2.0 - 0.5);
    channel->setKey(10.0, -golden.values[p]);
  }
}

}  // namespace velqua::validate
