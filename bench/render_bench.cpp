// The render loop of velqua-render: camera rays per second through the module on one thread
// and on every core, and how the second scales against the first; beside it the same figures
// for the module's ray evaluation alone, which shares nothing and shows what the machine allows.
// Then what a user's large model costs: reading a generated OBJ of 2 million triangles on 1, 2
// and 4 cores, warm and in a fresh process (beside tinyobjloader, assimp and a pass that only
// counts its lines), building its ray structure, and rendering it;
// and the same for the demo scene. Last, the large model's rays traced in packets beside Embree
// tracing the same rays one by one and sixteen at a time, camera rays and shadow rays.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "film.h"
#include "module_camera.h"
#include "posed_shot.h"
#include "ray_packets.h"
#include "render.h"
#include "render_testing.h"
#include "scene.h"
#include "shot.h"
#include "velqua/test/standard_frame.h"

#ifdef VELQUA_BENCH_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif
#ifdef VELQUA_BENCH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

using namespace velqua;
using namespace velqua::render;

// The figures of every repetition of a benchmark, for the summary at the end: their median.
class Runs {
 public:
  void add(double value) { values_.push_back(value); }
  double median() const {
    if (values_.empty()) return 0;
    std::vector<double> v = values_;
    std::sort(v.begin(), v.end());
    const std::size_t half = v.size() / 2;
    return v.size() % 2 ? v[half] : (v[half - 1] + v[half]) / 2;
  }

 private:
  std::vector<double> values_;
};

Runs rateOnThreads[2];     // render: camera rays per second: one, all
Runs ceilingOnThreads[2];  // the module's rays alone, nothing shared: one, all

// The first frame of a camera description, fitted to the scene, posed as the tests pose it.
FramePose posed(const char* description, const Scene& scene, ModuleCamera& camera) {
  return posedShot(description, scene, camera, true).pose;
}

int coreCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// One thread, the powers of two between, and every core.
void threadCounts(benchmark::internal::Benchmark* b) {
  for (int t = 1; t < coreCount(); t *= 2) b->Arg(t);
  b->Arg(coreCount());
}

void renderFrames(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  static const Scene scene = demoScene();
  static const RayScene rays(scene);
  ModuleCamera camera(defaultModulePath(""));
  const FramePose pose = posed("preset cavalier", scene, camera);

  RenderSettings settings;
  settings.width = 320;
  settings.samples = 2;
  settings.occlusionRays = 4;
  settings.threads = threads;
  const Renderer renderer(scene, rays, settings);
  Image picture;
  std::uint64_t cameraRays = 0, sceneRays = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const RenderCounts c = renderer.render(camera, pose.frame, &picture);
    cameraRays += c.cameraRays;
    sceneRays += c.sceneRays;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["camera_rays/s"] = benchmark::Counter(static_cast<double>(cameraRays), benchmark::Counter::kIsRate);
  state.counters["scene_rays/s"] = benchmark::Counter(static_cast<double>(sceneRays), benchmark::Counter::kIsRate);
  if (threads == 1 || threads == coreCount()) rateOnThreads[threads == 1 ? 0 : 1].add(cameraRays / seconds);
}

// The scaling this machine allows: the module's ray evaluation alone on every thread, no scene,
// no picture, nothing shared but the read-only camera.
void moduleRaysOnly(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  ModuleCamera camera(defaultModulePath(""));
  Shot shot;
  readDescriptionText("preset cavalier\nkey FilmSize 0 10", "benchmark", shot.description);
  setChannelKeys(shot, camera);
  camera.refreshAt(0.0);
  const CameraFrame frame = standardFrame();
  constexpr int kRaysPerThread = 1 << 19;
  std::uint64_t rays = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&camera, &frame, t] {
        RayResult ray;
        double sum = 0;
        for (int i = 0; i < kRaysPerThread; ++i) {
          camera.evaluateRay((i & 1023) * 0.03 - 18, (i >> 10) * 0.04 - 12 + t, frame, &ray);
          sum += ray.rayOrigin.x;
        }
        benchmark::DoNotOptimize(sum);
      });
    }
    for (std::thread& t : pool) t.join();
    rays += static_cast<std::uint64_t>(threads) * kRaysPerThread;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["camera_rays/s"] = benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kIsRate);
  if (threads == 1 || threads == coreCount()) ceilingOnThreads[threads == 1 ? 0 : 1].add(rays / seconds);
}

// A rippled sheet of n x n squares, two triangles each, written as an OBJ file the way
// modelling programs write them (six decimals a coordinate).
std::string writeRippledSheet(int n) {
  char name[] = "/tmp/velqua-render-bench-XXXXXX.obj";
  const int fd = mkstemps(name, 4);
  if (fd < 0) std::abort();
  std::FILE* f = fdopen(fd, "w");
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const double x = 10.0 * i / n - 5, z = 10.0 * j / n - 5;
      const double y = 0.6 * std::sin(1.3 * x) * std::cos(1.7 * z) + 0.2 * std::sin(3 * x + 2 * z);
      std::fprintf(f, "v %.6f %.6f %.6f\n", x, y, z);
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const long a = static_cast<long>(j) * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
      std::fprintf(f, "f %ld %ld %ld\nf %ld %ld %ld\n", a, b, c, a, c, d);
    }
  }
  std::fclose(f);
  return name;
}

// The 2-million-triangle model, written when first needed and removed at the end; or a model
// of the user's, named by VELQUA_BENCH_MODEL, read where it is and left there.
std::string largeModelPath;
bool largeModelWritten = false;
const std::string& largeModel() {
  if (largeModelPath.empty()) {
    const char* given = std::getenv("VELQUA_BENCH_MODEL");
    largeModelWritten = !(given && *given);
    largeModelPath = largeModelWritten ? writeRippledSheet(1000) : given;
  }
  return largeModelPath;
}

std::int64_t fileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

// Reading the large model, edges included, as velqua-render reads it; beside it the same file
// through tinyobjloader and assimp, each triangulating, and a plain pass that counts the
// file's lines with memchr over its mapped text, the floor that any reader stands on.
enum Reader { kOurs, kTinyobjloader, kAssimp, kLineCount, kNothing };
const char* const kReaderNames[] = {"ours", "tinyobjloader", "assimp", "lines", "nothing"};

// One load of the file by a reader: its triangles (lines for the counting pass), 0 if refused.
std::size_t loadOnce(Reader reader, const std::string& path) {
  switch (reader) {
    case kOurs:
      return loadObjScene(path).triangleCount();
    case kTinyobjloader: {
#ifdef VELQUA_BENCH_TINYOBJLOADER
      tinyobj::ObjReader r;
      if (!r.ParseFromFile(path)) return 0;
      std::size_t triangles = 0;
      for (const tinyobj::shape_t& shape : r.GetShapes()) triangles += shape.mesh.num_face_vertices.size();
      return triangles;
#else
      return 0;
#endif
    }
    case kAssimp: {
#ifdef VELQUA_BENCH_ASSIMP
      Assimp::Importer importer;
      const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
      std::size_t triangles = 0;
      for (unsigned m = 0; scene && m < scene->mNumMeshes; ++m) triangles += scene->mMeshes[m]->mNumFaces;
      return triangles;
#else
      return 0;
#endif
    }
    case kLineCount: {
      // The file mapped at the first pass and kept: a second pass counts over text in memory.
      static std::string mappedPath;
      static std::string_view mapped;
      if (mappedPath != path) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) return 0;
        struct stat info;
        ::fstat(fd, &info);
        const auto size = static_cast<std::size_t>(info.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) return 0;
        if (!mapped.empty()) ::munmap(const_cast<char*>(mapped.data()), mapped.size());
        mapped = std::string_view(static_cast<const char*>(map), size);
        mappedPath = path;
      }
      std::size_t lines = 0;
      const char* const end = mapped.data() + mapped.size();
      for (const char* p = mapped.data(); p < end; ++lines) {
        const void* eol = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        p = eol ? static_cast<const char*>(eol) + 1 : end;
      }
      return lines;
    }
    case kNothing:
      return 1;
  }
  return 0;
}

// Keeps the calling thread, and the threads that it starts (the readers' workers among them),
// on the first n cores that it may run on, as taskset would; the cores it had, back at the end.
class PinnedCores {
 public:
  explicit PinnedCores(int n) {
    sched_getaffinity(0, sizeof had_, &had_);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
      if (CPU_ISSET(cpu, &had_)) CPU_SET(cpu, &set), ++taken;
    }
    sched_setaffinity(0, sizeof set, &set);
  }
  ~PinnedCores() { sched_setaffinity(0, sizeof had_, &had_); }
  PinnedCores(const PinnedCores&) = delete;
  PinnedCores& operator=(const PinnedCores&) = delete;

 private:
  cpu_set_t had_;
};

// The child process's argument: read the file once on so many cores and exit.
constexpr const char* kLoadOnce = "--load-once";

// Seconds of each run of each reader (one a repetition): [reader][cores 1, 2, 4][warm, cold];
// and the peak memory of its fresh processes.
Runs readRuns[5][3][2];
double readPeak[5][3] = {};

// One reader on 1, 2 or 4 cores: warm, each load the second or later in this process; or cold,
// each a whole fresh process (this program again, started, loading once and exiting), timed
// from its start to its end, with its peak resident memory.
void readModel(benchmark::State& state) {
  const auto reader = static_cast<Reader>(state.range(0));
  const int cores = static_cast<int>(state.range(1));
  const bool cold = state.range(2) != 0;
  const std::string& path = largeModel();  // written before the timing starts
  const PinnedCores pinned(cores);
  std::size_t made = 0;
  long peakKiB = 0;
  if (!cold) made = loadOnce(reader, path);  // the first load, untimed
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!cold) {
      made = loadOnce(reader, path);
      continue;
    }
    const std::string which = std::to_string(reader), on = std::to_string(cores);
    char* const args[] = {const_cast<char*>("velqua_render_bench"), const_cast<char*>(kLoadOnce), const_cast<char*>(which.c_str()),
                          const_cast<char*>(path.c_str()), const_cast<char*>(on.c_str()), nullptr};
    // The child's peak memory comes back on its standard output: the kernel's own count for
    // a child started this way starts from this process's.
    int out[2];
    if (::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child;
    const bool started = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, args, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char said[64] = {};
    for (std::size_t got = 0, n; got + 1 < sizeof said && (n = ::read(out[0], said + got, sizeof said - 1 - got)) > 0 && n != static_cast<std::size_t>(-1);) got += n;
    ::close(out[0]);
    int status = 0;
    if (!started || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the reading process failed");
      return;
    }
    made = 1;
    peakKiB = std::max(peakKiB, std::atol(said));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  if (made == 0) state.SkipWithError("the reader refused the model");
  const double bytes = static_cast<double>(fileSize(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  const int slot = cores == 1 ? 0 : cores == 2 ? 1 : 2;
  readRuns[reader][slot][cold].add(seconds);
  if (cold) {
    state.counters["peak_MiB"] = peakKiB / 1024.0;
    state.counters["peak/file"] = peakKiB * 1024.0 / bytes;
    readPeak[reader][slot] = peakKiB * 1024.0;
  }
}

void readerArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"reader", "cores", "cold"});
  for (int cold : {0, 1}) {
    for (int cores : {1, 2, 4}) b->Args({kOurs, cores, cold});
#ifdef VELQUA_BENCH_TINYOBJLOADER
    b->Args({kTinyobjloader, 1, cold});
#endif
#ifdef VELQUA_BENCH_ASSIMP
    b->Args({kAssimp, 1, cold});
#endif
    b->Args({kLineCount, 1, cold});
  }
  b->Args({kNothing, 1, 1});  // what starting and ending this program costs
}

// The overlay's edges of the large model alone (a part of reading it).
void findLargeModelEdges(benchmark::State& state) {
  Scene scene = loadObjScene(largeModel());
  for (auto _ : state) {
    findEdges(scene);
    benchmark::DoNotOptimize(scene.edges.data());
  }
  state.counters["edges"] = static_cast<double>(scene.edges.size());
}

template <bool kLarge>
const Scene& benchScene() {
  static const Scene scene = kLarge ? loadObjScene(largeModel()) : demoScene();
  return scene;
}

template <bool kLarge>
void buildRayStructure(benchmark::State& state) {
  const Scene& scene = benchScene<kLarge>();
  for (auto _ : state) {
    const RayScene rays(scene);
    benchmark::DoNotOptimize(&rays);
  }
  state.counters["triangles"] = static_cast<double>(scene.triangleCount());
}

void loadDemo(benchmark::State& state) {
  for (auto _ : state) {
    const Scene scene = demoScene();
    benchmark::DoNotOptimize(scene.triangles.data());
  }
}

// The cabinet view of a scene on every core, 640 wide, 3 x 3 samples, shadows and occlusion,
// as velqua-render renders by default.
template <bool kLarge>
void renderScene(benchmark::State& state) {
  const Scene& scene = benchScene<kLarge>();
  const auto rays = std::make_unique<RayScene>(scene);
  ModuleCamera camera(defaultModulePath(""));
  const FramePose pose = posed("preset cabinet", scene, camera);
  RenderSettings settings;
  settings.width = 640;
  settings.samples = 3;
  const Renderer renderer(scene, *rays, settings);
  Image picture;
  std::uint64_t cameraRays = 0;
  for (auto _ : state) cameraRays += renderer.render(camera, pose.frame, &picture).cameraRays;
  state.counters["camera_rays/s"] = benchmark::Counter(static_cast<double>(cameraRays), benchmark::Counter::kIsRate);
}

// The large model's camera rays in the default view (cabinet, 640 wide, 3 x 3 samples), 4 x 4
// tiles of film samples each, as the module gives them and as the kernels take them; and the
// shadow rays toward the light from the hits, in the same tiles.
struct TracedRays {
  std::vector<RayResult> camera;          // a tile's sixteen after another, cut tiles filled
  std::vector<int> count;                 // rays a tile
  std::vector<float> origin, direction;   // as the kernels take them, three a ray
  std::vector<char> taken;                // taken at all
  std::vector<float> shadowOrigin;        // three a ray, sixteen slots a tile
  std::vector<int> shadowCount;           // shadow rays a tile
  std::size_t tiles() const { return count.size(); }
};
constexpr float kTowardLight[3] = {-0.3985f, 0.7970f, -0.4540f};  // the renderer's light

const RayScene& largeRayScene() {
  static const RayScene rays(benchScene<true>());
  return rays;
}

const TracedRays& tracedRays() {
  static const TracedRays traced = [] {
    TracedRays t;
    const Scene& scene = benchScene<true>();
    const RayScene& rays = largeRayScene();
    ModuleCamera camera(defaultModulePath(""));
    const FramePose pose = posed("preset cabinet", scene, camera);
    RenderSettings settings;
    const int w = settings.width * 3, h = pictureHeight(settings, pose.frame) * 3;
    for (int y = 0; y < h; y += 4) {
      for (int x = 0; x < w; x += 4) {
        int n = 0, shadows = 0;
        const std::size_t base = t.camera.size();
        t.camera.resize(base + kPacketRays);
        t.origin.resize(3 * (base + kPacketRays));
        t.direction.resize(3 * (base + kPacketRays));
        t.taken.resize(base + kPacketRays);
        t.shadowOrigin.resize(3 * (base + kPacketRays));
        for (int r = y; r < std::min(y + 4, h); ++r) {
          for (int c = x; c < std::min(x + 4, w); ++c, ++n) {
            RayResult& ray = t.camera[base + n];
            camera.evaluateRay(filmFromPixelX(pose.frame, w, c + 0.5), filmFromPixelY(pose.frame, h, r + 0.5), pose.frame, &ray);
            double enter;
            t.taken[base + n] = rays.kernelRay(ray, &t.origin[3 * (base + n)], &t.direction[3 * (base + n)], &enter);
            Hit hit;
            if (!rays.intersect(ray, &hit)) continue;
            // A hair above the hit, as the renderer starts them.
            const double p[3] = {ray.rayOrigin.x + hit.t * ray.rayDirection.x, ray.rayOrigin.y + hit.t * ray.rayDirection.y,
                                 ray.rayOrigin.z + hit.t * ray.rayDirection.z};
            for (int k = 0; k < 3; ++k) t.shadowOrigin[3 * (base + shadows) + k] = static_cast<float>(p[k]) + 1e-4f * kTowardLight[k];
            ++shadows;
          }
        }
        t.count.push_back(n);
        t.shadowCount.push_back(shadows);
      }
    }
    return t;
  }();
  return traced;
}

// Runs trace(tile) for every tile, runs of kTileRun tiles side by side dealt out in turn over
// the threads, as the renderer deals out bands of rows: each thread reads its rays in order,
// not one tile in every so many.
constexpr std::size_t kTileRun = 64;
template <class F>
void overTiles(int threads, std::size_t tiles, const F& trace) {
  auto share = [&](std::size_t k) {
    for (std::size_t run = k * kTileRun; run < tiles; run += threads * kTileRun) {
      for (std::size_t i = run; i < std::min(tiles, run + kTileRun); ++i) trace(i);
    }
  };
  std::vector<std::thread> pool;
  for (int k = 1; k < threads; ++k) pool.emplace_back(share, k);
  share(0);
  for (std::thread& t : pool) t.join();
}

// How camera or shadow rays are traced: Embree one by one, Embree sixteen at a time, the
// renderer's packets (from the module's rays, ties traced again alone), or Embree sixteen at a
// time from the module's rays too, each simply rounded to single precision: the renderer's
// packets read those 72-byte rays from memory, where the first two read 24-byte rays.
enum Tracing { kOneByOne, kSixteen, kPackets, kSixteenFromModule };

// Rays per second of each run of each tracing, camera then shadow rays, one thread and four.
Runs tracingRate[2][4][2];

template <bool kShadows>
void traceRays(benchmark::State& state) {
  const auto tracing = static_cast<Tracing>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const TracedRays& t = tracedRays();
  const RayScene& rays = largeRayScene();
  RTCScene kernels = rays.kernelScene();
  const float inf = std::numeric_limits<float>::infinity();
  std::atomic<std::uint64_t> met{0};
  auto trace = [&](std::size_t tile) {
    const std::size_t base = tile * kPacketRays;
    const int n = kShadows ? t.shadowCount[tile] : t.count[tile];
    int found = 0;
    if (tracing == kPackets) {
      if (kShadows) {
        bool blocked[kPacketRays];
        float toward[kPacketRays][3];
        for (auto& d : toward) std::copy_n(kTowardLight, 3, d);
        occludedPacket(rays, reinterpret_cast<const float(*)[3]>(&t.shadowOrigin[3 * base]), toward, 0.0f, inf, n, true, blocked);
        for (int i = 0; i < n; ++i) found += blocked[i];
      } else {
        Hit hits[kPacketRays];
        bool any[kPacketRays];
        intersectPacket(rays, &t.camera[base], n, hits, any);
        for (int i = 0; i < n; ++i) found += any[i];
      }
    } else {
      RTCIntersectContext context;
      rtcInitIntersectContext(&context);
      context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
      alignas(64) RTCRayHit16 packet;
      alignas(64) int valid[kPacketRays];
      for (int i = 0; i < kPacketRays; ++i) {
        const float* o = kShadows ? &t.shadowOrigin[3 * (base + i)] : &t.origin[3 * (base + i)];
        const float* d = kShadows ? kTowardLight : &t.direction[3 * (base + i)];
        valid[i] = i < n && (kShadows || t.taken[base + i]) ? -1 : 0;
        float rounded[2][3];
        if (tracing == kSixteenFromModule) {
          const RayResult& r = t.camera[base + i];
          rounded[0][0] = static_cast<float>(r.rayOrigin.x), rounded[0][1] = static_cast<float>(r.rayOrigin.y);
          rounded[0][2] = static_cast<float>(r.rayOrigin.z), rounded[1][0] = static_cast<float>(r.rayDirection.x);
          rounded[1][1] = static_cast<float>(r.rayDirection.y), rounded[1][2] = static_cast<float>(r.rayDirection.z);
          o = rounded[0], d = rounded[1], valid[i] = i < n ? -1 : 0;
        }
        if (tracing == kOneByOne) {
          if (!valid[i]) continue;
          RTCRayHit one;
          one.ray = RTCRay{o[0], o[1], o[2], 0.0f, d[0], d[1], d[2], 0.0f, inf, 0xFFFFFFFFu, 0, 0};
          one.hit.geomID = one.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
          if (kShadows) {
            rtcOccluded1(kernels, &context, &one.ray);
            found += one.ray.tfar < 0.0f;
          } else {
            rtcIntersect1(kernels, &context, &one);
            found += one.hit.geomID != RTC_INVALID_GEOMETRY_ID;
          }
          continue;
        }
        if (!valid[i]) continue;
        packet.ray.org_x[i] = o[0], packet.ray.org_y[i] = o[1], packet.ray.org_z[i] = o[2];
        packet.ray.dir_x[i] = d[0], packet.ray.dir_y[i] = d[1], packet.ray.dir_z[i] = d[2];
        packet.ray.tnear[i] = 0.0f, packet.ray.tfar[i] = inf, packet.ray.time[i] = 0.0f;
        packet.ray.mask[i] = 0xFFFFFFFFu, packet.ray.id[i] = i, packet.ray.flags[i] = 0;
        packet.hit.geomID[i] = packet.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
      }
      if (tracing != kOneByOne) {
        if (kShadows) rtcOccluded16(valid, kernels, &context, &packet.ray);
        else rtcIntersect16(valid, kernels, &context, &packet);
        for (int i = 0; i < n; ++i) {
          found += valid[i] && (kShadows ? packet.ray.tfar[i] < 0.0f : packet.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID);
        }
      }
    }
    met.fetch_add(found, std::memory_order_relaxed);
  };
  std::uint64_t traced = 0;
  for (std::size_t i = 0; i < t.tiles(); ++i) traced += kShadows ? t.shadowCount[i] : t.count[i];
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) overTiles(threads, t.tiles(), trace);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = static_cast<double>(traced) * state.iterations() / seconds;
  state.counters["rays/s"] = rate;
  state.counters["met"] = static_cast<double>(met.load()) / state.iterations() / traced;
  if (threads == 1 || threads == 4) tracingRate[kShadows][tracing][threads == 4].add(rate);
}

void tracingArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tracing", "threads"});
  for (int threads : {1, 4}) {
    for (int tracing : {kOneByOne, kSixteen, kPackets}) b->Args({tracing, threads});
  }
}

void cameraTracingArgs(benchmark::internal::Benchmark* b) {
  tracingArgs(b);
  for (int threads : {1, 4}) b->Args({kSixteenFromModule, threads});
}

// velqua-render's whole primary pass on one thread: the module's ray for every sample, traced
// and shaded, no shadows, no occlusion, no overlay, the large model in the default view.
Runs primaryPassRate;
void primaryPass(benchmark::State& state) {
  const Scene& scene = benchScene<true>();
  ModuleCamera camera(defaultModulePath(""));
  const FramePose pose = posed("preset cabinet", scene, camera);
  RenderSettings settings;
  settings.occlusionRays = 0;
  settings.shadows = false;
  settings.threads = 1;
  const Renderer renderer(scene, largeRayScene(), settings);
  Image picture;
  std::uint64_t cameraRays = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) cameraRays += renderer.render(camera, pose.frame, &picture).cameraRays;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["camera_rays/s"] = cameraRays / seconds;
  primaryPassRate.add(cameraRays / seconds);
}

// The overlay alone: the runs of the large model's edges in the default view (cabinet, 640
// wide), their visibility asked of the rays, on one core and on four; the feature edges found
// once for the shot, as velqua-render finds them, outside the timing.
void overlayRuns(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const Scene& scene = benchScene<true>();
  const RayScene& rays = largeRayScene();
  static const auto edges = featureEdges(scene);
  ModuleCamera camera(defaultModulePath(""));
  const auto [pose, matrix] = posedShot("preset cabinet", scene, camera, true);
  RenderSettings settings;
  const int height = pictureHeight(settings, pose.frame);
  const PinnedCores pinned(threads);
  std::size_t runs = 0;
  for (auto _ : state) runs = previewEdgeRuns(scene, edges, rays, camera, pose.frame, matrix, Overlay::kVisible, settings.width, height, threads).size();
  state.counters["runs"] = static_cast<double>(runs);
}

BENCHMARK(readModel)->Apply(readerArgs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(findLargeModelEdges)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_TEMPLATE(buildRayStructure, true)->Name("buildRayStructure/large")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_TEMPLATE(renderScene, true)->Name("renderScene/large")->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(loadDemo)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(buildRayStructure, false)->Name("buildRayStructure/demo")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_TEMPLATE(renderScene, false)->Name("renderScene/demo")->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

BENCHMARK(renderFrames)
    ->ArgName("threads")
    ->Apply(threadCounts)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(moduleRaysOnly)
    ->ArgName("threads")
    ->Apply(threadCounts)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(traceRays, false)->Name("traceRays/camera")->Apply(cameraTracingArgs)->UseRealTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(traceRays, true)->Name("traceRays/shadow")->Apply(tracingArgs)->UseRealTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(primaryPass)->UseRealTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(overlayRuns)->ArgName("threads")->Arg(1)->Arg(4)->UseRealTime()->MinTime(1.0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], kLoadOnce) == 0) {
    const PinnedCores pinned(std::atoi(argv[4]));
    if (loadOnce(static_cast<Reader>(std::atoi(argv[2])), argv[3]) == 0) return 1;
    // The peak of this process's resident memory, in KiB.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    while (status && std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) std::printf("%ld\n", std::atol(line + 6));
    }
    if (status) std::fclose(status);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double fileBytes = largeModelPath.empty() ? 0 : static_cast<double>(fileSize(largeModelPath));
  if (largeModelWritten) std::remove(largeModelPath.c_str());
  const int n = coreCount();
  // Every figure below is the median of a benchmark's repetitions.
  auto report = [n](const char* what, const Runs runs[2]) {
    const double rate[2] = {runs[0].median(), runs[1].median()};
    if (!(rate[0] > 0 && rate[1] > 0)) return;
    const double speedup = rate[1] / rate[0];
    std::printf("%s: %.3g camera rays/s on 1 thread, %.3g on %d threads: %.2fx, %.2f x %d\n", what,
                rate[0], rate[1], n, speedup, speedup / n, n);
  };
  report("render loop", rateOnThreads);
  report("module rays alone (this machine's ceiling)", ceilingOnThreads);
  const char* const kind[2] = {"camera", "shadow"};
  for (int shadows = 0; shadows < 2; ++shadows) {
    for (int four = 0; four < 2; ++four) {
      const Runs(&r)[4][2] = tracingRate[shadows];
      const double one = r[kOneByOne][four].median(), sixteen = r[kSixteen][four].median(), ours = r[kPackets][four].median();
      if (!(one > 0 && sixteen > 0 && ours > 0)) continue;
      std::printf("%s rays on %d thread%s: packets %.3g rays/s, %.2f of Embree's rtcIntersect16 (%.3g), %.2fx its rtcIntersect1 (%.3g)",
                  kind[shadows], four ? 4 : 1, four ? "s" : "", ours, ours / sixteen, sixteen, ours / one, one);
      const double fromModule = r[kSixteenFromModule][four].median();
      if (fromModule > 0) std::printf(", %.2f of rtcIntersect16 from the module's rays (%.3g)", ours / fromModule, fromModule);
      std::printf("\n");
    }
  }
  const double primary = primaryPassRate.median(), oneByOne = tracingRate[0][kOneByOne][0].median();
  if (primary > 0 && oneByOne > 0) {
    std::printf("whole primary pass on 1 thread: %.3g camera rays/s, %.2fx Embree's rtcIntersect1 alone\n",
                primary, primary / oneByOne);
  }
  // The readers beside the line-counting pass, and ours against itself on one core.
  double readSeconds[5][3][2] = {};
  for (int reader = 0; reader < 5; ++reader) {
    for (int slot = 0; slot < 3; ++slot) {
      for (int cold = 0; cold < 2; ++cold) readSeconds[reader][slot][cold] = readRuns[reader][slot][cold].median();
    }
  }
  const double floorWarm = readSeconds[kLineCount][0][0], floorCold = readSeconds[kLineCount][0][1];
  for (int reader : {kOurs, kTinyobjloader, kAssimp}) {
    for (int cold = 0; cold < 2; ++cold) {
      const double one = readSeconds[reader][0][cold], floor = cold ? floorCold : floorWarm;
      if (!(one > 0 && floor > 0)) continue;
      std::printf("%s reader, %s, 1 core: %.0f ms, %.2fx the line-counting pass (%.0f ms)", kReaderNames[reader],
                  cold ? "cold" : "warm", 1e3 * one, one / floor, 1e3 * floor);
      for (int slot = 1; slot < 3; ++slot) {
        if (readSeconds[reader][slot][cold] > 0) {
          std::printf("; %d cores %.0f ms, %.2fx", slot * 2, 1e3 * readSeconds[reader][slot][cold], one / readSeconds[reader][slot][cold]);
        }
      }
      const double peak = *std::max_element(readPeak[reader], readPeak[reader] + 3);
      if (cold && peak > 0) std::printf("; peak memory %.2fx the file", peak / fileBytes);
      std::printf("\n");
    }
  }
  return 0;
}
