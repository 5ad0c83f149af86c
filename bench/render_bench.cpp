// The render loop of velqua-render: camera rays per second through the module on one thread
// and on every core, and how the second scales against the first; beside it the same figures
// for the module's ray evaluation alone, which shares nothing and shows what the machine allows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "module_camera.h"
#include "render.h"
#include "scene.h"
#include "shot.h"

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
  setChannelKeys(shot, camera);
  frameShot(shot, scene, camera, true);
  const FramePose pose = poseFrames(shot, camera).front();
  camera.refreshAt(pose.time);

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
  CameraFrame frame{};
  frame.rightAxis = {1, 0, 0};
  frame.upAxis = {0, 1, 0};
  frame.forwardAxis = {0, 0, 1};
  frame.filmWidth = 36;
  frame.filmHeight = 24;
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
