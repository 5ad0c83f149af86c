// The camera calls on the hot path: threads, allocation/lock/I-O discipline, timing with
// subnormal inputs, and what the calls write.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "camera.h"
#include "emu/module_file.h"
#include "tools/validate/checks.h"
#include "tools/validate/module_heap.h"
#include "tools/validate/process.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace velqua::validate {
namespace {

// Puts the module's ray and preview calls through three checks, each with a Session and instance
// of its own. The concurrency check records serial results, then repeats the calls on 1 to 64
// threads and compares. The hot-path check counts heap, lock and I/O calls while rays and previews
// run, then times subnormal inputs against normal ones. The output check puts guards around each
// result and compares it with the camera model's. Results are compared as bytes, so identical NaNs
// match while 0 and -0 differ.
bool sameRay(const RayResult& a, const RayResult& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---------------------------------------------------------------------------------------------
// Lock and I/O functions a module might import, each replaced by a counter that forwards.

std::atomic<long> gWatchedCalls{0};

// Defines two things for a function: original_name, null until checkHotPath fills it from the
// import patch, and watched_name, which counts the call and forwards its arguments. An empty conv
// leaves the default calling convention. Relaxed order is enough because the counter orders no
// other data.
#define VELQUA_WATCH(ret, conv, name, params, args)          \
  ret(conv* original_##name) params = nullptr;               \
  ret conv watched_##name params {                           \
    gWatchedCalls.fetch_add(1, std::memory_order_relaxed);   \
    return original_##name args;                             \
  }

#if defined(_WIN32)
VELQUA_WATCH(void, WINAPI, EnterCriticalSection, (LPCRITICAL_SECTION a), (a))
VELQUA_WATCH(void, WINAPI, LeaveCriticalSection, (LPCRITICAL_SECTION a), (a))
VELQUA_WATCH(BOOL, WINAPI, TryEnterCriticalSection, (LPCRITICAL_SECTION a), (a))
VELQUA_WATCH(void, WINAPI, AcquireSRWLockExclusive, (PSRWLOCK a), (a))
VELQUA_WATCH(void, WINAPI, AcquireSRWLockShared, (PSRWLOCK a), (a))
VELQUA_WATCH(DWORD, WINAPI, WaitForSingleObject, (HANDLE a, DWORD b), (a, b))
VELQUA_WATCH(BOOL, WINAPI, WriteFile, (HANDLE a, LPCVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e), (a, b, c, d, e))
VELQUA_WATCH(BOOL, WINAPI, ReadFile, (HANDLE a, LPVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e), (a, b, c, d, e))
VELQUA_WATCH(LPVOID, WINAPI, HeapAlloc, (HANDLE a, DWORD b, SIZE_T c), (a, b, c))
VELQUA_WATCH(BOOL, WINAPI, HeapFree, (HANDLE a, DWORD b, LPVOID c), (a, b, c))
VELQUA_WATCH(LPVOID, WINAPI, HeapReAlloc, (HANDLE a, DWORD b, LPVOID c, SIZE_T d), (a, b, c, d))
VELQUA_WATCH(LPVOID, WINAPI, VirtualAlloc, (LPVOID a, SIZE_T b, DWORD c, DWORD d), (a, b, c, d))
VELQUA_WATCH(void, WINAPI, Sleep, (DWORD a), (a))
VELQUA_WATCH(std::size_t, __cdecl, fwrite, (const void* a, std::size_t b, std::size_t c, FILE* d), (a, b, c, d))
VELQUA_WATCH(int, __cdecl, fputs, (const char* a, FILE* b), (a, b))
VELQUA_WATCH(int, __cdecl, puts, (const char* a), (a))
VELQUA_WATCH(FILE*, __cdecl, fopen, (const char* a, const char* b), (a, b))
VELQUA_WATCH(int, __cdecl, fflush, (FILE* a), (a))
VELQUA_WATCH(int, __cdecl, _write, (int a, const void* b, unsigned c), (a, b, c))
VELQUA_WATCH(int, __cdecl, _read, (int a, void* b, unsigned c), (a, b, c))
#define VELQUA_WATCHED_LIST(X)                                                               \
  X(EnterCriticalSection) X(LeaveCriticalSection) X(TryEnterCriticalSection)                 \
  X(AcquireSRWLockExclusive) X(AcquireSRWLockShared) X(WaitForSingleObject) X(WriteFile)     \
  X(ReadFile) X(HeapAlloc) X(HeapFree) X(HeapReAlloc) X(VirtualAlloc) X(Sleep) X(fwrite)     \
  X(fputs) X(puts) X(fopen) X(fflush) X(_write) X(_read)
#else
VELQUA_WATCH(int, , pthread_mutex_lock, (pthread_mutex_t * a), (a))
VELQUA_WATCH(int, , pthread_mutex_trylock, (pthread_mutex_t * a), (a))
VELQUA_WATCH(int, , pthread_mutex_unlock, (pthread_mutex_t * a), (a))
VELQUA_WATCH(int, , pthread_rwlock_rdlock, (pthread_rwlock_t * a), (a))
VELQUA_WATCH(int, , pthread_rwlock_wrlock, (pthread_rwlock_t * a), (a))
VELQUA_WATCH(int, , pthread_spin_lock, (pthread_spinlock_t * a), (a))
VELQUA_WATCH(int, , pthread_once, (pthread_once_t * a, void (*b)()), (a, b))
VELQUA_WATCH(int, , __cxa_guard_acquire, (std::uint64_t * a), (a))
VELQUA_WATCH(ssize_t, , write, (int a, const void* b, std::size_t c), (a, b, c))
VELQUA_WATCH(ssize_t, , read, (int a, void* b, std::size_t c), (a, b, c))
VELQUA_WATCH(std::size_t, , fwrite, (const void* a, std::size_t b, std::size_t c, FILE* d), (a, b, c, d))
VELQUA_WATCH(int, , fputs, (const char* a, FILE* b), (a, b))
VELQUA_WATCH(int, , puts, (const char* a), (a))
VELQUA_WATCH(FILE*, , fopen, (const char* a, const char* b), (a, b))
VELQUA_WATCH(int, , fflush, (FILE * a), (a))
VELQUA_WATCH(int, , usleep, (useconds_t a), (a))
VELQUA_WATCH(void*, , mmap, (void* a, std::size_t b, int c, int d, int e, off_t f), (a, b, c, d, e, f))
#define VELQUA_WATCHED_LIST(X)                                                                 \
  X(pthread_mutex_lock) X(pthread_mutex_trylock) X(pthread_mutex_unlock) X(pthread_rwlock_rdlock) \
  X(pthread_rwlock_wrlock) X(pthread_spin_lock) X(pthread_once) X(__cxa_guard_acquire) X(write)   \
  X(read) X(fwrite) X(fputs) X(puts) X(fopen) X(fflush) X(usleep) X(mmap)
#endif

struct Watch {
  const char* name;
  void* replacement;
  // Points at the original_ pointer rather than holding its value: that pointer is still null when
  // the table is built, and checkHotPath fills it through this address.
  void** original;
};

#define VELQUA_WATCH_ENTRY(name) \
  {#name, reinterpret_cast<void*>(&watched_##name), reinterpret_cast<void**>(&original_##name)},
const Watch kWatches[] = {VELQUA_WATCHED_LIST(VELQUA_WATCH_ENTRY)};

// Timing of two kinds of call, run by turns so that both see the same machine: the best of a
// few runs of each, in nanoseconds a call.
struct Timing {
  // Starts far above a real timing, so the first run always replaces it.
  double first = 1e300;
  double second = 1e300;
};

// Keeps the lowest average of seven runs for each callable, since interruptions by other work only
// lengthen a run. An average is elapsed seconds times 1e9 over the number of calls: 0.002 s for
// 200000 calls gives 10 ns. calls must be above zero because it is the divisor.
template <typename F, typename G>
Timing bestNanoseconds(long calls, F&& first, G&& second) {
  Timing best;
  const auto time = [calls](auto&& f, double& bestSoFar) {
    const double start = nowSeconds();
    // The index goes to the callable so that it can vary its input from call to call.
    for (long i = 0; i < calls; ++i) f(i);
    const double each = (nowSeconds() - start) * 1e9 / static_cast<double>(calls);
    if (each < bestSoFar) bestSoFar = each;
  };
  for (int run = 0; run < 7; ++run) {
    time(first, best.first);
    time(second, best.second);
  }
  return best;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void checkConcurrency(Context& c) {
  // One instance is shared by every thread below. It is edited only here, before the serial run,
  // so the recorded results stay valid for all thread counts.
  Session s;
  void* instance = s.openWithInstance(c);
  if (!instance) return;
  Random& r = c.random;
  const double values[5] = {r.uniform(0.1, 10), r.uniform(-1, 1), r.uniform(-1, 1), r.uniform(-1.5, 1.5),
                            r.uniform(-1.5, 1.5)};
  s.editAll(instance, values);

  const int positions = static_cast<int>(c.tiered(2048, 65536));
  const int frames = 4;
  std::vector<double> xs(positions), ys(positions);
  for (int i = 0; i < positions; ++i) {
    // Some positions come from hostileDouble instead of the film's range. All random draws happen
    // on this thread before the pool starts, so the workers never touch the generator.
    xs[i] = r.chance(5) ? r.hostileDouble() : r.uniform(-18, 18);
    ys[i] = r.chance(5) ? r.hostileDouble() : r.uniform(-12, 12);
  }
  std::vector<CameraFrame> frameList;
  frameList.push_back(standardFrame());
  for (int f = 1; f < frames; ++f) frameList.push_back(randomFrame(r));

  // The serial run.
  std::vector<RayResult> serial(static_cast<std::size_t>(positions) * frames);
  std::vector<ProjectionMatrix> serialPreview(frames);
  for (int f = 0; f < frames; ++f) {
    s.camera.preview(instance, &serialPreview[f], &frameList[f]);
    for (int i = 0; i < positions; ++i) {
      // Results lie frame after frame: with 2048 positions, frame 1 and position 5 land at 1 *
      // 2048 + 5 = 2053. The workers look them up by the same formula.
      s.camera.evaluateRay(instance, xs[i], ys[i], &serial[static_cast<std::size_t>(f) * positions + i], &frameList[f]);
    }
  }

  const host::CameraHandlerTable handler = s.camera.handler;
  constexpr int kMeetingRounds = 16;
  constexpr int kCallsPerRound = 4;
  const int passes = static_cast<int>(c.tiered(2, 20));
  for (int threads : {1, 2, 8, 64}) {
    // The three counters are declared inside the loop because each thread count needs them to
    // start at zero; a leftover ready or met would let threads through their waits too early.
    std::atomic<long> mismatches{0};
    std::atomic<int> ready{0};
    std::atomic<int> met{0};
    const double start = nowSeconds();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      // t is captured by value because the loop goes on changing it while earlier threads run. The
      // rest is captured by reference and outlives the threads, which are joined in this same
      // iteration.
      pool.emplace_back([&, t]() {
        ready.fetch_add(1);
        while (ready.load() < threads) std::this_thread::yield();  // all start together
        // Each thread writes to its own ray and matrix, so the instance, the frames and the
        // recorded results are what the threads share, and they only read the last two.
        RayResult ray;
        ProjectionMatrix matrix;
        // Meeting rounds: a few calls each, then a wait for the others through relaxed
        // atomics alone. No thread runs ahead or finishes early, yet nothing orders one
        // thread's calls against another's, so a module that writes to the instance while
        // evaluating races in the first rounds, on two cores as on many, with every racing
        // access still recent.
        for (int round = 0; round < kMeetingRounds; ++round) {
          for (int k = 0; k < kCallsPerRound; ++k) {
            // The offset t * 131 starts threads at different positions, and the remainder keeps
            // the index in range. With 2048 positions, thread 16 starts at 2096 % 2048 = 48.
            const int i = (round * kCallsPerRound + k + t * 131) % positions;
            handler.evaluate(instance, xs[i], ys[i], &ray, &frameList[0]);
            // These rounds use frame 0 alone, whose results begin at index 0, so i needs no frame
            // offset.
            if (!sameRay(ray, serial[i])) mismatches.fetch_add(1);
          }
          // met is never reset, so the target grows with the round: 8 threads wait for 8 arrivals
          // in round 0 and for 16 in round 1.
          met.fetch_add(1, std::memory_order_relaxed);
          while (met.load(std::memory_order_relaxed) < threads * (round + 1)) std::this_thread::yield();
        }
        // The long passes have no meeting points: threads drift freely and cover every frame and
        // position.
        for (int pass = 0; pass < passes; ++pass) {
          for (int f = 0; f < frames; ++f) {
            handler.preview(instance, &matrix, &frameList[f]);
            if (std::memcmp(&matrix, &serialPreview[f], sizeof matrix) != 0) mismatches.fetch_add(1);
            for (int k = 0; k < positions; ++k) {
              const int i = (k + t * 131) % positions;  // each thread starts elsewhere
              handler.evaluate(instance, xs[i], ys[i], &ray, &frameList[f]);
              if (!sameRay(ray, serial[static_cast<std::size_t>(f) * positions + i])) mismatches.fetch_add(1);
            }
          }
        }
      });
    }
    for (std::thread& th : pool) th.join();
    const double seconds = nowSeconds() - start;
    // The + 1 is the preview made once per frame. With 2 passes, 4 frames and 2048 positions, a
    // thread makes 2 * 4 * 2049 + 16 * 4 = 16456 calls.
    const long calls =
        static_cast<long>(threads) * (passes * frames * (positions + 1) + kMeetingRounds * kCallsPerRound);
    c.note("%2d threads: %ld calls in %.3f s, %ld results differ from the serial run", threads, calls,
           seconds, mismatches.load());
    c.expect(mismatches.load() == 0, "%d threads: %ld results differ from the serial run", threads,
             mismatches.load());
  }
  s.camera.destroy(instance);
}

// ---------------------------------------------------------------------------------------------

void checkHotPath(Context& c) {
  // The same hotPath runs under each counter in turn, and the timing comes last, after the import
  // patches are cleared, so no counting wrapper adds to the measured calls.
  Session s;
  void* instance = s.openWithInstance(c);
  if (!instance) return;
  Random& r = c.random;
  const double values[5] = {2.0, 0.25, -0.5, 0.5, 0.25};
  s.editAll(instance, values);
  CameraFrame frame = standardFrame();
  RayResult ray;
  ProjectionMatrix matrix;
  const long calls = c.tiered(20000, 1000000);
  // Every sixteenth ray is followed by a preview, so 20000 rays bring 1250 previews. The random
  // draws run inside the counted stretch too, so they must not allocate either, or the process
  // allocator's count would rise above zero.
  auto hotPath = [&]() {
    for (long i = 0; i < calls; ++i) {
      s.camera.evaluateRay(instance, r.uniform(-18, 18), r.uniform(-12, 12), &ray, &frame);
      if (i % 16 == 0) s.camera.preview(instance, &matrix, &frame);
    }
  };

  // Heap calls: the process's allocator (natively), and the module's heap imports.
  if (AllocationCounter::available()) {
    // The counter must see an allocation at all, or its zero below would mean nothing.
    AllocationCounter::start();
    // The volatile pointer keeps the compiler from dropping the unused malloc and free as a pair,
    // which it may otherwise do, leaving the counter nothing to see.
    void* volatile probe = std::malloc(24);
    std::free(probe);
    const long seen = AllocationCounter::stop();
    c.expect(seen >= 2, "the allocation counter saw %ld of a malloc and a free", seen);
    AllocationCounter::start();
    hotPath();
    const long n = AllocationCounter::stop();
    c.note("process allocator: %ld heap calls during %ld rays and %ld previews", n, calls, calls / 16);
    c.expect(n == 0, "the hot path made %ld heap calls", n);
  } else {
    c.note("the process allocator is not interposed in this build (sanitizer or Windows)");
  }
  {
    // The enclosing braces end this object's life before the patches for locks and I/O are made,
    // so the two sets of redirections do not overlap.
    ModuleHeap heap(*s.module);
    if (heap.active()) {
      heap.startCounting();
      hotPath();
      const long n = heap.stopCounting();
      c.note("module heap imports: %ld calls during the hot path", n);
      c.expect(n == 0, "the hot path called the module's heap imports %ld times", n);
    } else {
      c.note("the module imports no heap function that could be redirected");
    }
  }

  // Locks and I/O: every watched function the module imports, redirected to a counter.
  {
    // Holds the patches so that they outlive the loop that makes them and stay in place during
    // hotPath.
    std::vector<std::unique_ptr<emu::ImportPatch>> patches;
    std::string watched;
    for (const Watch& w : kWatches) {
      auto patch = std::make_unique<emu::ImportPatch>(*s.module, w.name, w.replacement);
      // A patch that did not take hold is dropped here, so the note lists only functions that were
      // really watched.
      if (!patch->active()) continue;
      *w.original = patch->original();
      watched += std::string(watched.empty() ? "" : " ") + w.name;
      patches.push_back(std::move(patch));
    }
    // Zeroed after the last patch is made, so that only calls made during hotPath are counted.
    gWatchedCalls.store(0);
    hotPath();
    const long n = gWatchedCalls.load();
    patches.clear();
    c.note("lock and I/O imports watched: %s", watched.empty() ? "(the module imports none of them)" : watched.c_str());
    c.expect(n == 0, "the hot path called lock or I/O functions %ld times", n);
  }

  // Timing with subnormal inputs against normal ones: subnormal sizes, shifts, positions and
  // axis components with the normal case's tilts (the same tangents, subnormal products), and
  // everything subnormal, tilts included.
  const long timed = c.tiered(200000, 2000000);
  // Doubles below about 2.2e-308 are subnormal, and the smallest is about 4.9e-324, so values such
  // as 4e-320 are still nonzero and keep the slow arithmetic in play.
  CameraFrame subFrame = makeFrame({1e-310, -2e-312, 3e-315}, {1, 1e-310, 0}, {4e-320, 1, 0},
                                        {0, -1e-311, 1}, 36, 24);
  // The last two values are the tilts, and they equal those of the normal instance, 0.5 and 0.25.
  // subValues makes these subnormal as well.
  const double mixedValues[5] = {1e-310, 4e-320, -5e-315, 0.5, 0.25};
  const double subValues[5] = {1e-310, 4e-320, -5e-315, 1e-310, -2e-312};
  void* mixed = s.create(c);
  void* sub = s.create(c);
  if (!mixed || !sub) return;
  s.editAll(mixed, mixedValues);
  s.editAll(sub, subValues);
  const auto normalRayCall = [&](long i) {
    // i & 7 cycles x through 0.5 to 7.5, so consecutive calls do not repeat one input.
    s.camera.evaluateRay(instance, 0.5 + static_cast<double>(i & 7), -1.25, &ray, &frame);
  };
  const auto normalPreviewCall = [&](long) { s.camera.preview(instance, &matrix, &frame); };
  // The normal calls are timed again beside each slow instance, so both sides of a ratio come from
  // the same stretch of time.
  for (void* slow : {mixed, sub}) {
    const char* what = slow == mixed ? "subnormal inputs, normal tilts" : "all inputs subnormal";
    const Timing rays = bestNanoseconds(timed, normalRayCall, [&](long i) {
      // The factor runs from 1 to 8, so x stays between 1e-310 and 8e-310: always subnormal and
      // never zero.
      s.camera.evaluateRay(slow, 1e-310 * static_cast<double>(1 + (i & 7)), -3e-312, &ray, &subFrame);
    });
    const Timing previews = bestNanoseconds(timed / 4, normalPreviewCall,
                                            [&](long) { s.camera.preview(slow, &matrix, &subFrame); });
    const double normalRay = rays.first, subRay = rays.second;
    const double normalPreview = previews.first, subPreview = previews.second;
    c.note("evaluateRay %.1f ns a call, %.1f ns with %s (%.2fx)", normalRay, subRay, what, subRay / normalRay);
    c.note("buildPreviewProjection %.1f ns a call, %.1f ns with %s (%.2fx)", normalPreview, subPreview, what,
           subPreview / normalPreview);
    // The limit is a ratio, so it does not depend on the machine's speed: if a normal ray takes 10
    // ns, a subnormal one must stay under 200 ns.
    c.expect(subRay < 20 * normalRay, "evaluateRay is %.1fx slower with %s", subRay / normalRay, what);
    c.expect(subPreview < 20 * normalPreview, "buildPreviewProjection is %.1fx slower with %s",
             subPreview / normalPreview, what);
  }
  s.camera.destroy(mixed);
  s.camera.destroy(sub);
  s.camera.destroy(instance);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The quiet bit is clear, which makes this a signalling NaN; arithmetic that yields a NaN yields a
// quiet one. A result that is legitimately NaN is therefore not mistaken for an unwritten slot.
constexpr std::uint64_t kUnwritten = 0x7FF4DEADBEEF0001ull;  // a NaN no arithmetic produces
constexpr unsigned char kCanary = 0xCD;

// Places a value between two 64-byte guard zones. Call arm before handing out &value, then ask
// canariesIntact and unwritten. T must consist of 8-byte fields, since its slots are filled and
// counted eight bytes at a time.
template <typename T>
struct Guarded {
  unsigned char before[64];
  T value;
  unsigned char after[64];
  void arm() {
    std::memset(before, kCanary, sizeof before);
    std::memset(after, kCanary, sizeof after);
    // Written as integers, so that no floating-point move can alter the NaN's bits.
    auto* d = reinterpret_cast<std::uint64_t*>(&value);
    for (std::size_t i = 0; i < sizeof(T) / 8; ++i) d[i] = kUnwritten;
  }
  bool canariesIntact() const {
    for (unsigned char b : before) {
      if (b != kCanary) return false;
    }
    for (unsigned char b : after) {
      if (b != kCanary) return false;
    }
    return true;
  }
  // Counts the slots still holding the pattern. The comparison is on integers because a NaN
  // compares unequal even to itself. A 72-byte RayResult has 72 / 8 = 9 slots.
  int unwritten() const {
    const auto* d = reinterpret_cast<const std::uint64_t*>(&value);
    int n = 0;
    for (std::size_t i = 0; i < sizeof(T) / 8; ++i) n += d[i] == kUnwritten;
    return n;
  }
};

}  // namespace

// Each round snapshots the inputs, arms the guards, makes one ray and one preview call, and then
// examines the outputs, the inputs and the agreement with the model, in that order.
void checkOutputHygiene(Context& c) {
  Session s;
  void* instance = s.openWithInstance(c);
  if (!instance) return;
  Random& r = c.random;
  emu::Panel* panel = s.openPanel(instance);
  if (!c.expect(panel != nullptr, "no panel")) return;
  const long rounds = c.tiered(20000, 1000000);
  long differ = 0;
  // The loop ends once the context holds a failure, so one bad round does not bring a flood of
  // repeated messages.
  for (long k = 0; k < rounds && c.failures() == 0; ++k) {
    // Settings change in rounds 0, 8, 16 and so on, so each set of five values meets eight
    // different frames.
    if (k % 8 == 0) {
      for (int p = 0; p < 5; ++p) panel->set(kValueIds[p], r.setting());
    }
    CameraFrame frame = randomFrame(r);
    // Random bytes in the host's own fields go in before the snapshot, so a write to those fields
    // shows up in the frame comparison as well.
    for (unsigned char& b : frame.hostHeader) b = static_cast<unsigned char>(r.word());
    for (unsigned char& b : frame.hostMiddle) b = static_cast<unsigned char>(r.word());
    const CameraFrame frameBefore = frame;
    // Copied after the panel's edits, so that only changes made by the camera calls count as
    // modifications.
    const CameraInstance instanceBefore = record(instance);
    const double x = r.setting(), y = r.setting();

    Guarded<RayResult> ray;
    ray.arm();
    const int rayResult = s.camera.evaluateRay(instance, x, y, &ray.value, &frame);
    Guarded<ProjectionMatrix> matrix;
    matrix.arm();
    const int previewResult = s.camera.preview(instance, &matrix.value, &frame);

    c.expect(rayResult == 1 && previewResult == 1, "the camera calls returned %d and %d", rayResult, previewResult);
    c.expect(ray.canariesIntact(), "evaluateRay wrote outside its RayResult");
    c.expect(matrix.canariesIntact(), "buildPreviewProjection wrote outside its ProjectionMatrix");
    c.expect(ray.unwritten() == 0, "evaluateRay left %d of the nine doubles unwritten", ray.unwritten());
    c.expect(matrix.unwritten() == 0, "buildPreviewProjection left %d of the sixteen doubles unwritten",
             matrix.unwritten());
    c.expect(std::memcmp(&frame, &frameBefore, sizeof frame) == 0, "a camera call modified the frame");
    c.expect(std::memcmp(&record(instance), &instanceBefore, sizeof instanceBefore) == 0,
             "a camera call modified the instance");

    // What the module wrote is the camera mathematics, bit for bit.
    RayResult expectedRay;
    ProjectionMatrix expectedMatrix;
    // The model works from the snapshots, not the live instance and frame, so its answer rests on
    // the inputs as they stood before the module ran.
    evaluateRay(&instanceBefore, x, y, &expectedRay, &frameBefore);
    buildPreviewProjection(&instanceBefore, &expectedMatrix, &frameBefore);
    if (std::memcmp(&expectedRay, &ray.value, sizeof expectedRay) != 0 ||
        std::memcmp(&expectedMatrix, &matrix.value, sizeof expectedMatrix) != 0) {
      ++differ;
      c.fail("the module's ray or matrix differs from the camera model's for x %s, y %s",
             show(x).c_str(), show(y).c_str());
    }
  }
  s.camera.destroy(instance);
  c.note("%ld rays and previews with canaries, random frames and settings; %ld differ from the model",
         rounds, differ);
}

}  // namespace velqua::validate
