// The render loop of velqua-render: camera rays per second through the module on one thread
// and on every core, and how the second scales against the first; beside it the same figures
// for the module's ray evaluation alone, which shares nothing and shows what the machine allows.
// Then what a user's large model costs: reading a generated OBJ of 2 million triangles (beside
// tinyobjloader and assimp reading the same file), building its ray structure, and rendering it;
// and the same for the demo scene.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "module_camera.h"
#include "render.h"
#include "scene.h"
#include "shot.h"
#include "standard_frame.h"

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

double rateOnThreads[2] = {0, 0};     // render: camera rays per second of the last run: one, all
double ceilingOnThreads[2] = {0, 0};  // the module's rays alone, nothing shared: one, all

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
  Shot shot;
  readDescriptionText("preset cavalier", "benchmark", shot.description);
  const FramePose pose = poseFirstFrame(shot, scene, camera, true);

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
  if (threads == 1 || threads == coreCount()) rateOnThreads[threads == 1 ? 0 : 1] = cameraRays / seconds;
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
  if (threads == 1 || threads == coreCount()) ceilingOnThreads[threads == 1 ? 0 : 1] = rays / seconds;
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

// The 2-million-triangle model, written when first needed and removed at the end.
std::string largeModelPath;
const std::string& largeModel() {
  if (largeModelPath.empty()) largeModelPath = writeRippledSheet(1000);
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
// through tinyobjloader and assimp, each triangulating, for the figures of readers in use.
void loadLargeModel(benchmark::State& state) {
  const std::string& path = largeModel();  // written before the timing starts
  std::size_t triangles = 0;
  for (auto _ : state) {
    const Scene scene = loadObjScene(path);
    triangles = scene.triangleCount();
  }
  state.SetBytesProcessed(state.iterations() * fileSize(largeModel()));
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
}

#ifdef VELQUA_BENCH_TINYOBJLOADER
void loadLargeModelTinyobjloader(benchmark::State& state) {
  const std::string& path = largeModel();
  std::size_t triangles = 0;
  for (auto _ : state) {
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(path)) state.SkipWithError("tinyobjloader refused the model");
    triangles = 0;
    for (const tinyobj::shape_t& shape : reader.GetShapes()) triangles += shape.mesh.num_face_vertices.size();
  }
  state.SetBytesProcessed(state.iterations() * fileSize(largeModel()));
  state.counters["triangles"] = static_cast<double>(triangles);
}
#endif

#ifdef VELQUA_BENCH_ASSIMP
void loadLargeModelAssimp(benchmark::State& state) {
  const std::string& path = largeModel();
  std::size_t triangles = 0;
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
    if (!scene) state.SkipWithError("assimp refused the model");
    triangles = 0;
    for (unsigned m = 0; scene && m < scene->mNumMeshes; ++m) triangles += scene->mMeshes[m]->mNumFaces;
  }
  state.SetBytesProcessed(state.iterations() * fileSize(largeModel()));
  state.counters["triangles"] = static_cast<double>(triangles);
}
#endif

// The overlay's edges of the large model alone (a part of loadLargeModel).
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
  Shot shot;
  readDescriptionText("preset cabinet", "benchmark", shot.description);
  const FramePose pose = poseFirstFrame(shot, scene, camera, true);
  RenderSettings settings;
  settings.width = 640;
  settings.samples = 3;
  const Renderer renderer(scene, *rays, settings);
  Image picture;
  std::uint64_t cameraRays = 0;
  for (auto _ : state) cameraRays += renderer.render(camera, pose.frame, &picture).cameraRays;
  state.counters["camera_rays/s"] = benchmark::Counter(static_cast<double>(cameraRays), benchmark::Counter::kIsRate);
}

BENCHMARK(loadLargeModel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#ifdef VELQUA_BENCH_TINYOBJLOADER
BENCHMARK(loadLargeModelTinyobjloader)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif
#ifdef VELQUA_BENCH_ASSIMP
BENCHMARK(loadLargeModelAssimp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!largeModelPath.empty()) std::remove(largeModelPath.c_str());
  const int n = coreCount();
  auto report = [n](const char* what, const double rate[2]) {
    if (!(rate[0] > 0 && rate[1] > 0)) return;
    const double speedup = rate[1] / rate[0];
    std::printf("%s: %.3g camera rays/s on 1 thread, %.3g on %d threads: %.2fx, %.2f x %d\n", what,
                rate[0], rate[1], n, speedup, speedup / n, n);
  };
  report("render loop", rateOnThreads);
  report("module rays alone (this machine's ceiling)", ceilingOnThreads);
  return 0;
}
