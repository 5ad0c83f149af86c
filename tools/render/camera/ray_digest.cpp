#include "ray_digest.h"

#include <cstring>
#include <vector>

#include "film.h"
#include "velqua/test/standard_frame.h"

namespace velqua::render {
namespace {

// FNV-1a over the bit patterns of doubles. Which operand's NaN an operation passes on differs
// between compilers, so every NaN is hashed as the one quiet NaN.
class Digest {
 public:
  void add(const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t b;
      std::memcpy(&b, &values[i], sizeof b);
      if (values[i] != values[i]) b = 0x7FF8000000000000u;
      for (int k = 0; k < 8; ++k) hash_ = (hash_ ^ ((b >> (8 * k)) & 0xFF)) * 0x100000001B3u;
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325u;
};

// The test camera: a turned, pitched camera whose screen height, shifts and tilts are keyed
// over time, rendered at a few times between and beyond its keys.
struct TestKeys {
  int channel;
  std::vector<Key> keys;
};

const TestKeys kKeys[] = {
    {0, {{0.0, 6.0}, {1.0, 9.5}, {2.0, 4.0}}},
    {1, {{0.0, 0.0}, {2.0, 0.3}}},
    {2, {{0.5, -0.2}, {1.5, 0.15}}},
    {3, {{0.0, 0.0}, {2.0, 0.6}}},
    {4, {{0.5, -0.3}, {2.5, 0.45}}},
};
const double kTimes[] = {0.0, 0.7, 1.25, 2.0, 2.5};
constexpr int kWidth = 24;
constexpr int kHeight = 16;
constexpr int kSamples = 2;  // per axis

}  // namespace

RenderDigests renderDigests(ModuleCamera& camera) {
  for (const TestKeys& k : kKeys) camera.setKeys(k.channel, k.keys);

  const CameraFrame frame = makeFrame({1.5, 7.25, -12.0}, {0.8, 0.0, -0.6}, {0.36, 0.8, 0.48},
                                      {0.48, -0.6, 0.64}, 36.0, 24.0);

  Digest rays, preview;
  RenderDigests out{0, 0, 0};
  for (double time : kTimes) {
    camera.refreshAt(time);
    ProjectionMatrix matrix;
    camera.previewProjection(frame, &matrix);
    preview.add(matrix.element, 16);
    for (int py = 0; py < kHeight; ++py) {
      for (int px = 0; px < kWidth; ++px) {
        for (int s = 0; s < kSamples * kSamples; ++s) {
          const double x = filmFromPixelX(frame, kWidth, px + ((s % kSamples) + 0.5) / kSamples);
          const double y = filmFromPixelY(frame, kHeight, py + ((s / kSamples) + 0.5) / kSamples);
          RayResult ray;
          camera.evaluateRay(x, y, frame, &ray);
          rays.add(&ray.rayOrigin.x, 9);
          ++out.count;
        }
      }
    }
  }
  out.rays = rays.value();
  out.preview = preview.value();
  return out;
}

}  // namespace velqua::render
