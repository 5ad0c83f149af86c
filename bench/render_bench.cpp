// The render loop of velqua-render: camera rays per second through the module on one thread
// and on every core, and how the second scales against the first.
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

double rateOnThreads[2] = {0, 0};  // camera rays per second of the last run: one, all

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
  rateOnThreads[threads == 1 ? 0 : 1] = cameraRays / seconds;
}

int coreCount() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

BENCHMARK(renderFrames)
    ->ArgName("threads")
    ->Apply([](benchmark::internal::Benchmark* b) {
      b->Arg(1);
      if (coreCount() > 1) b->Arg(coreCount());
    })
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (rateOnThreads[0] > 0 && rateOnThreads[1] > 0) {
    const int n = coreCount();
    const double speedup = rateOnThreads[1] / rateOnThreads[0];
    std::printf("camera rays/s: %.3g on 1 thread, %.3g on %d threads: %.2fx, %.2f of %d (goal 0.85)\n",
                rateOnThreads[0], rateOnThreads[1], n, speedup, speedup / n, n);
  }
  return 0;
}
