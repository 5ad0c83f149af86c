// Ray evaluation and preview with any bytes as the instance's values, the frame and the film
// positions: both return 1, write their whole output and nothing else, and leave the frame and
// the instance as they were.
#include "fuzz/fuzz_host.h"

namespace {

template <typename T>
struct Guarded {
  unsigned char before[32];
  T value;
  unsigned char after[32];
};

template <typename T>
bool intact(const Guarded<T>& g) {
  for (int i = 0; i < 32; ++i) {
    if (g.before[i] != 0xCD || g.after[i] != 0xCD) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velqua;
  fuzz::FuzzHost h;
  std::vector<std::uint8_t> input(data, data + size);
  if (input.size() < fuzz::kCameraHead + 16) input.resize(fuzz::kCameraHead + 16, 0);
  std::memcpy(h.instance, input.data(), 5 * sizeof(double));
  CameraFrame frame;
  std::memcpy(&frame, input.data() + 40, sizeof frame);
  const CameraFrame frameBefore = frame;
  const CameraInstance instanceBefore = *static_cast<CameraInstance*>(h.instance);

  Guarded<ProjectionMatrix> matrix;
  std::memset(&matrix, 0xCD, sizeof matrix);
  VELQUA_FUZZ_REQUIRE(h.camera.preview(h.instance, &matrix.value, &frame) == 1, "preview did not return 1");
  VELQUA_FUZZ_REQUIRE(intact(matrix), "preview wrote outside its matrix");
  for (std::size_t at = fuzz::kCameraHead; at + 16 <= input.size(); at += 16) {
    double x, y;
    std::memcpy(&x, input.data() + at, 8);
    std::memcpy(&y, input.data() + at + 8, 8);
    Guarded<RayResult> ray;
    std::memset(&ray, 0xCD, sizeof ray);
    VELQUA_FUZZ_REQUIRE(h.camera.evaluateRay(h.instance, x, y, &ray.value, &frame) == 1,
                        "evaluateRay did not return 1");
    VELQUA_FUZZ_REQUIRE(intact(ray), "evaluateRay wrote outside its RayResult");
    // The film normal is the frame's forward axis as it is.
    VELQUA_FUZZ_REQUIRE(std::memcmp(&ray.value.filmNormal, &frame.forwardAxis, sizeof(Vec3)) == 0,
                        "the film normal is not the forward axis");
  }
  VELQUA_FUZZ_REQUIRE(std::memcmp(&frame, &frameBefore, sizeof frame) == 0, "the frame was modified");
  VELQUA_FUZZ_REQUIRE(std::memcmp(h.instance, &instanceBefore, sizeof instanceBefore) == 0,
                      "the instance was modified");
  return 0;
}
