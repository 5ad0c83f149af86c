// Cost of one ray and one preview matrix, beside the work no implementation can skip: the two
// tilt tangents and the three axis lengths on the same inputs; and the same ray with the C
// library's tan in place of ours (camera_libm_tan.cpp), as a comparison, and with ours forced
// to its plain arithmetic (the processor's own choice is fused where it has FMA).
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_main.h"
#include "camera.h"
#include "velqua/tangent.h"
#include "velqua/tangent_testing.h"

// The camera's evaluateRay built with the C library's tan (camera_libm_tan.cpp).
int evaluateRayWithLibmTan(const void* camera, double x, double y, void* ray, const void* frame);

namespace {

using namespace velqua;

struct Inputs {
  std::vector<CameraInstance> cameras;
  std::vector<CameraFrame> frames;
  std::vector<double> xs, ys;
};

constexpr std::size_t kCount = 1024;  // a power of two, so an index wraps with a mask

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs in;
    std::uint64_t s = 12345;
    auto unit = [&s] {
      s = s * 6364136223846793005u + 1442695040888963407u;
      return static_cast<double>(s >> 11) * 0x1p-53;
    };
    for (std::size_t i = 0; i < kCount; ++i) {
      CameraInstance c{};
      c.filmSize = 0.5 + unit() * 4;
      c.hShift = unit() - 0.5;
      c.vShift = unit() - 0.5;
      c.hTilt = unit() * 1.4 - 0.7;
      c.vTilt = unit() * 1.4 - 0.7;
      in.cameras.push_back(c);
      CameraFrame f{};
      f.cameraPosition = {unit() * 10, unit() * 10, unit() * 10};
      f.rightAxis = {unit(), unit(), unit()};
      f.upAxis = {unit(), unit(), unit()};
      f.forwardAxis = {unit(), unit(), unit()};
      f.filmWidth = 36;
      f.filmHeight = 24;
      in.frames.push_back(f);
      in.xs.push_back(unit() * 36 - 18);
      in.ys.push_back(unit() * 24 - 12);
    }
    return in;
  }();
  return in;
}

double axisLength(const Vec3& a) { return std::sqrt((a.x * a.x + a.y * a.y) + a.z * a.z); }

// Runs one call an iteration, on each of the inputs in turn.
template <typename Call>
void overInputs(benchmark::State& state, Call call) {
  const Inputs& in = inputs();
  std::size_t i = 0;
  for (auto _ : state) {
    call(in, i);
    i = (i + 1) & (kCount - 1);
  }
}

void BM_Baseline(benchmark::State& state) {
  overInputs(state, [](const Inputs& in, std::size_t i) {
    const CameraInstance& c = in.cameras[i];
    const CameraFrame& f = in.frames[i];
    double r = tangent(c.hTilt) + tangent(c.vTilt);
    r += axisLength(f.rightAxis) + axisLength(f.upAxis) + axisLength(f.forwardAxis);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_Baseline);

// One ray an iteration through a ray function of the camera's signature.
template <auto evaluate>
void timeRays(benchmark::State& state) {
  RayResult ray;
  overInputs(state, [&ray](const Inputs& in, std::size_t i) {
    evaluate(&in.cameras[i], in.xs[i], in.ys[i], &ray, &in.frames[i]);
    benchmark::DoNotOptimize(ray);
  });
}

void BM_EvaluateRay(benchmark::State& state) { timeRays<evaluateRay>(state); }
BENCHMARK(BM_EvaluateRay);

void BM_EvaluateRayPlainArithmetic(benchmark::State& state) {
  tangent_testing::useArithmetic(false);
  BM_EvaluateRay(state);
  tangent_testing::useProcessorsArithmetic();
}
BENCHMARK(BM_EvaluateRayPlainArithmetic);

void BM_EvaluateRayWithLibmTan(benchmark::State& state) { timeRays<evaluateRayWithLibmTan>(state); }
BENCHMARK(BM_EvaluateRayWithLibmTan);

void BM_BuildPreviewProjection(benchmark::State& state) {
  ProjectionMatrix m;
  overInputs(state, [&m](const Inputs& in, std::size_t i) {
    buildPreviewProjection(&in.cameras[i], &m, &in.frames[i]);
    benchmark::DoNotOptimize(m);
  });
}
BENCHMARK(BM_BuildPreviewProjection);

// Prints each camera call's time as a multiple of the baseline's: the medians when the runs
// are repeated, the single runs otherwise.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.aggregate_name == "median" || (run.aggregate_name.empty() && !ns_.count(name)))
        ns_[name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto baseline = ns_.find("BM_Baseline");
    if (baseline == ns_.end()) return;
    for (const auto& [name, ns] : ns_) {
      if (name != baseline->first)
        std::printf("%s / BM_Baseline = %.2f\n", name.c_str(), ns / baseline->second);
    }
    const auto ours = ns_.find("BM_EvaluateRay"), libm = ns_.find("BM_EvaluateRayWithLibmTan");
    if (ours != ns_.end() && libm != ns_.end())
      std::printf("BM_EvaluateRayWithLibmTan / BM_EvaluateRay = %.2f\n",
                  libm->second / ours->second);
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

std::unique_ptr<benchmark::BenchmarkReporter> velqua::bench::makeReporter() {
  return std::make_unique<RatioReporter>();
}
