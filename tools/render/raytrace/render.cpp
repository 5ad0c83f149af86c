#include "render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numeric>
#include <string>
#include <tuple>
#include <thread>

#include "parallel.h"
#include "ray_packets.h"
#include "vector_math.h"

namespace velqua::render {

int pictureHeight(const RenderSettings& settings, const CameraFrame& frame) {
  if (settings.height > 0) return settings.height;
  const double h = std::round(settings.width * frame.filmHeight / frame.filmWidth);
  return static_cast<int>(std::clamp(h, 1.0, static_cast<double>(kLargestPictureSide)));
}

PreviewProjection::PreviewProjection(const CameraFrame& frame, const ProjectionMatrix& matrix) : camera_(frame) {
  std::copy_n(matrix.element, 16, m_);
}

bool PreviewProjection::filmPosition(const Vec3& world, double* x, double* y) const {
  double c[3];
  if (!camera_.of(world, c)) return false;
  const double* m = m_;
  const double xp = c[0] * m[0] + c[1] * m[4] + c[2] * m[8] + m[12];
  const double yp = c[0] * m[1] + c[1] * m[5] + c[2] * m[9] + m[13];
  const double wp = c[0] * m[3] + c[1] * m[7] + c[2] * m[11] + m[15];
  if (!(std::fabs(wp) > 0)) return false;
  *x = xp / wp;
  *y = yp / wp;
  return std::isfinite(*x) && std::isfinite(*y);
}

bool previewFilmPosition(const CameraFrame& frame, const ProjectionMatrix& matrix,
                         const Vec3& world, double* x, double* y) {
  return PreviewProjection(frame, matrix).filmPosition(world, x, y);
}

namespace {

// A well-mixed 32-bit hash: the occlusion directions depend only on the pixel, the sample and
// the ray number, so a picture is the same on any number of threads.
std::uint32_t mix(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

float unitFloat(std::uint32_t h) { return (h >> 8) * (1.0f / 16777216.0f); }

struct Colour {
  float r, g, b;
};

// Light from above, left and in front of the default view.
constexpr float kLight[3] = {-0.3985f, 0.7970f, -0.4540f};

std::uint8_t toByte(float linear) {
  const float c = std::pow(std::clamp(linear, 0.0f, 1.0f), 1.0f / 2.2f);
  return static_cast<std::uint8_t>(std::lround(c * 255.0f));
}

// toByte with the last value it was given remembered: the pixels of a row mostly repeat one
// another (the sky behind a model is one colour across the row).
class ByteOfLast {
 public:
  std::uint8_t operator()(float linear) {
    if (!(linear == last_)) last_ = linear, byte_ = toByte(linear);
    return byte_;
  }

 private:
  float last_ = std::numeric_limits<float>::quiet_NaN();  // equal to nothing
  std::uint8_t byte_ = 0;
};

// A dark slate sky, lighter toward the top, that a lit model stands out against.
Colour background(double filmYFraction) {
  const float t = static_cast<float>(std::clamp(filmYFraction, 0.0, 1.0));
  return Colour{0.070f + 0.090f * t, 0.078f + 0.100f * t, 0.095f + 0.120f * t};
}

}  // namespace

// Threads that live as long as the renderer: each frame wakes them all on one job and waits
// until every one has returned from it.
class WorkerPool {
 public:
  explicit WorkerPool(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Runs job on every thread. While it runs, poll (if any) is called from the calling thread
  // every 50 ms.
  void run(const std::function<void()>& job, const std::function<void()>& poll) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    running_ = static_cast<int>(threads_.size());
    ++generation_;
    wake_.notify_all();
    while (running_ > 0) {
      if (poll) {
        lock.unlock();
        poll();
        lock.lock();
        done_.wait_for(lock, std::chrono::milliseconds(50), [this] { return running_ == 0; });
      } else {
        done_.wait(lock, [this] { return running_ == 0; });
      }
    }
    job_ = nullptr;
  }

 private:
  void serve() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      const std::function<void()>* job = job_;
      lock.unlock();
      (*job)();
      lock.lock();
      if (--running_ == 0) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void()>* job_ = nullptr;
  std::uint64_t generation_ = 0;
  int running_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

Renderer::Renderer(const Scene& scene, const RayScene& rays, const RenderSettings& settings)
    : scene_(scene), rays_(rays), settings_(settings) {
  occlusionRadius_ = std::max(0.05 * scene.radius(), 1e-6) * 2.0;
  // Secondary rays start a hair off the surface.
  surfaceOffset_ = static_cast<float>(1e-4 * (1.0 + scene.radius()));
  pool_ = std::make_unique<WorkerPool>(threadCount());
}

Renderer::~Renderer() = default;

int Renderer::threadCount() const {
  if (settings_.threads > 0) return settings_.threads;
  return usableCores();
}

namespace {

// What a camera ray's hit shows before the light is known to reach it.
struct Surface {
  float dir[3];
  float nx, ny, nz;  // unit normal facing the ray
  float sn[3];       // the shading normal, on the ray's side
  float p[3];        // where secondary rays start
  Colour albedo;
  float diffuse;     // the light's cosine, unshadowed
};

// One frame's render: what its render threads share, and the steps each thread takes. Work comes
// in bands of pixel rows whose samples make whole tiles of 4 x 4 film samples (four rows of one
// sample each, two of two, four of three), each band in blocks of as many pixel columns. A
// tile's camera rays are traced as one packet, then its shadow rays.
class FrameRender {
 public:
  FrameRender(const Scene& scene, const RayScene& rays, const RenderSettings& settings,
              double occlusionRadius, float surfaceOffset, const ModuleCamera& camera,
              const CameraFrame& frame, Image* image)
      : width(settings.width), height(pictureHeight(settings, frame)),
        n(std::max(1, settings.samples)), scene_(scene), rays_(rays), settings_(settings),
        occlusionRadius_(occlusionRadius), surfaceOffset_(surfaceOffset), camera_(camera),
        frame_(frame), image_(image), aoRays_(std::max(0, settings.occlusionRays)),
        span_(4 / std::gcd(n, 4)), bands_((height + span_ - 1) / span_) {
    // The film position of every sample column and row, worked out once for the frame.
    filmX_.resize(static_cast<std::size_t>(width) * n);
    filmY_.resize(static_cast<std::size_t>(height) * n);
    for (int c = 0; c < width * n; ++c) filmX_[c] = filmFromPixelX(frame_, width, c / n + (c % n + 0.5) / n);
    for (int r = 0; r < height * n; ++r) filmY_[r] = filmFromPixelY(frame_, height, r / n + (r % n + 0.5) / n);
  }

  // One render thread's share: bands taken in turn until none is left.
  void work();

  const int width, height, n;  // the picture's sides, and samples a pixel along each
  std::atomic<int> rowsDone{0};
  std::atomic<std::uint64_t> sceneRays{0};
  std::atomic<std::uint64_t> cameraHits{0};

 private:
  // One thread's samples of a block: rays, hits, surfaces, and whether each hit and is shadowed.
  struct Samples {
    std::vector<RayResult> ray;
    std::vector<Hit> hit;
    std::vector<Surface> lit;
    std::unique_ptr<bool[]> found, shadowed;
    float toward[kPacketRays][3];  // the light, for each ray of a packet
  };
  // A block of pixels and the tiles its samples make.
  struct Block {
    int x0, y0, rows, columns;
    int sampleRows, sampleColumns, tilesX, tilesY;
  };

  // Traces a tile's camera rays as one packet, then its hits' shadow rays toward the light.
  void traceTile(const Block& b, int tx, int ty, Samples& s, std::uint64_t& cast) const;
  // Writes the block's pixels from its samples.
  void resolveBlock(const Block& b, Samples& s, std::uint64_t& cast, std::uint64_t& hits) const;
  // What a camera ray's hit shows before the light is known to reach it.
  void surface(const RayResult& ray, const Hit& hit, Surface* s) const;
  // The share of the sky above a surface that its ambient-occlusion rays find open.
  float openness(int px, int py, int sample, const Surface& s, std::uint64_t& cast) const;
  // The colour of a hit once its shadow ray is answered.
  Colour shade(int px, int py, int sample, const Surface& s, bool shadowed, std::uint64_t& cast) const;

  const Scene& scene_;
  const RayScene& rays_;
  const RenderSettings& settings_;
  const double occlusionRadius_;
  const float surfaceOffset_;
  const ModuleCamera& camera_;
  const CameraFrame& frame_;
  Image* image_;
  const int aoRays_, span_, bands_;
  std::vector<double> filmX_, filmY_;  // of each sample column, left to right, and row, top down
  std::atomic<int> nextBand_{0};
};

void FrameRender::work() {
  std::uint64_t cast = 0, hits = 0;
  const std::size_t slots = static_cast<std::size_t>(span_ * n / 4) * (span_ * n / 4) * kPacketRays;
  Samples s;
  s.ray.resize(slots);
  s.hit.resize(slots);
  s.lit.resize(slots);
  s.found.reset(new bool[slots]);
  s.shadowed.reset(new bool[slots]);
  for (auto& d : s.toward) std::copy_n(kLight, 3, d);
  for (int band; (band = nextBand_.fetch_add(1)) < bands_;) {
    const int y0 = band * span_, rows = std::min(span_, height - y0);
    for (int x0 = 0; x0 < width; x0 += span_) {
      Block b{x0, y0, rows, std::min(span_, width - x0), 0, 0, 0, 0};
      b.sampleRows = rows * n, b.sampleColumns = b.columns * n;
      b.tilesX = (b.sampleColumns + 3) / 4, b.tilesY = (b.sampleRows + 3) / 4;
      for (int ty = 0; ty < b.tilesY; ++ty) {
        for (int tx = 0; tx < b.tilesX; ++tx) traceTile(b, tx, ty, s, cast);
      }
      resolveBlock(b, s, cast, hits);
    }
    rowsDone.fetch_add(rows, std::memory_order_relaxed);
  }
  sceneRays.fetch_add(cast, std::memory_order_relaxed);
  cameraHits.fetch_add(hits, std::memory_order_relaxed);
}

void FrameRender::traceTile(const Block& b, int tx, int ty, Samples& s, std::uint64_t& cast) const {
  // The module's rays of the tile's samples, row by row, one evaluateRay each.
  const int base = (ty * b.tilesX + tx) * kPacketRays;
  int count = 0;
  const double* fx = &filmX_[static_cast<std::size_t>(b.x0) * n];
  const double* fy = &filmY_[static_cast<std::size_t>(b.y0) * n];
  for (int r = 4 * ty; r < std::min(4 * ty + 4, b.sampleRows); ++r) {
    for (int c = 4 * tx; c < std::min(4 * tx + 4, b.sampleColumns); ++c, ++count) {
      camera_.evaluateRay(fx[c], fy[r], frame_, &s.ray[base + count]);
    }
  }
  intersectPacket(rays_, &s.ray[base], count, &s.hit[base], &s.found[base]);
  cast += count;
  // The shadow rays of its hits that face the light, toward it as one packet.
  float origin[kPacketRays][3];
  int toLight[kPacketRays];
  int lights = 0;
  for (int i = base; i < base + count; ++i) {
    s.shadowed[i] = false;
    if (!s.found[i]) continue;
    surface(s.ray[i], s.hit[i], &s.lit[i]);
    if (!(s.lit[i].diffuse > 0 && settings_.shadows)) continue;
    std::copy_n(s.lit[i].p, 3, origin[lights]);
    toLight[lights++] = i;
  }
  if (lights > 0) {
    bool blocked[kPacketRays];
    occludedPacket(rays_, origin, s.toward, 0.0f, std::numeric_limits<float>::infinity(), lights, true, blocked);
    for (int i = 0; i < lights; ++i) s.shadowed[toLight[i]] = blocked[i];
    cast += lights;
  }
}

void FrameRender::resolveBlock(const Block& b, Samples& s, std::uint64_t& cast,
                               std::uint64_t& hits) const {
  // A sample's place: its tile's sixteen, the tile's samples row by row.
  auto slot = [&](int r, int c) {
    const int tx = c / 4, ty = r / 4, tileWidth = std::min(4, b.sampleColumns - 4 * tx);
    return (ty * b.tilesX + tx) * kPacketRays + (r - 4 * ty) * tileWidth + (c - 4 * tx);
  };
  ByteOfLast red, green, blue;
  for (int py = b.y0; py < b.y0 + b.rows; ++py) {
    std::uint8_t* row = &image_->rgb[static_cast<std::size_t>(py) * width * 3];
    const Colour sky = background(1.0 - (py + 0.5) / height);
    for (int px = b.x0; px < b.x0 + b.columns; ++px) {
      float r = 0, g = 0, bl = 0;
      int covered = 0;  // samples that met the scene
      for (int sy = 0; sy < n; ++sy) {
        for (int sx = 0; sx < n; ++sx) {
          const int i = slot((py - b.y0) * n + sy, (px - b.x0) * n + sx);
          const bool met = s.found[i];
          hits += met;
          const Colour c = met ? shade(px, py, sy * n + sx, s.lit[i], s.shadowed[i], cast) : sky;
          covered += met;
          // With an alpha channel the background adds no colour, only transparency.
          if (met || !settings_.alpha) r += c.r, g += c.g, bl += c.b;
        }
      }
      const float inv = settings_.alpha ? (covered > 0 ? 1.0f / covered : 0.0f) : 1.0f / (n * n);
      row[3 * px] = red(r * inv);
      row[3 * px + 1] = green(g * inv);
      row[3 * px + 2] = blue(bl * inv);
      if (settings_.alpha) {
        image_->alpha[static_cast<std::size_t>(py) * width + px] =
            static_cast<std::uint8_t>(std::lround(255.0 * covered / (n * n)));
      }
    }
  }
}

void FrameRender::surface(const RayResult& ray, const Hit& hit, Surface* s) const {
  const float dir[3] = {static_cast<float>(ray.rayDirection.x),
                        static_cast<float>(ray.rayDirection.y),
                        static_cast<float>(ray.rayDirection.z)};
  // Unit normal facing the ray.
  float nx = hit.nx, ny = hit.ny, nz = hit.nz;
  const float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (nl > 0) nx /= nl, ny /= nl, nz /= nl;
  if (nx * dir[0] + ny * dir[1] + nz * dir[2] > 0) nx = -nx, ny = -ny, nz = -nz;
  // The light falls on the surface as its shading normals give it (smooth where it is).
  const float facingRay[3] = {nx, ny, nz};
  float sn[3];
  scene_.shadingNormal(hit, facingRay, sn);
  const double t = hit.t;
  const double wx = ray.rayOrigin.x + t * ray.rayDirection.x;
  const double wy = ray.rayOrigin.y + t * ray.rayDirection.y;
  const double wz = ray.rayOrigin.z + t * ray.rayDirection.z;

  const Material& m = scene_.materials[scene_.material[hit.triangle]];
  Colour albedo{m.r, m.g, m.b};
  if (m.grid && ny > 0.5f) {
    // Unit grid lines, the two main axes darker.
    const double fx = std::fabs(wx - std::round(wx)), fz = std::fabs(wz - std::round(wz));
    float k = 1.0f;
    if (fx < 0.025 || fz < 0.025) k = 0.62f;
    if (std::fabs(wx) < 0.035 || std::fabs(wz) < 0.035) k = 0.38f;
    albedo = Colour{albedo.r * k, albedo.g * k, albedo.b * k};
  }
  const float eps = surfaceOffset_;
  const float p[3] = {static_cast<float>(wx) + eps * nx, static_cast<float>(wy) + eps * ny,
                      static_cast<float>(wz) + eps * nz};

  const float diffuse = std::max(0.0f, sn[0] * kLight[0] + sn[1] * kLight[1] + sn[2] * kLight[2]);
  *s = Surface{{dir[0], dir[1], dir[2]}, nx, ny, nz, {sn[0], sn[1], sn[2]}, {p[0], p[1], p[2]}, albedo, diffuse};
}

float FrameRender::openness(int px, int py, int sample, const Surface& s, std::uint64_t& cast) const {
  const float nx = s.nx, ny = s.ny, nz = s.nz;
  const float* p = s.p;
  // Cosine-weighted directions about the normal.
  float tx, ty, tz;
  if (std::fabs(nx) > 0.5f) tx = -ny, ty = nx, tz = 0;
  else tx = 0, ty = -nz, tz = ny;
  const float tl = std::sqrt(tx * tx + ty * ty + tz * tz);
  tx /= tl, ty /= tl, tz /= tl;
  const float bx = ny * tz - nz * ty, by = nz * tx - nx * tz, bz = nx * ty - ny * tx;
  int hits = 0;
  const std::uint32_t seed = mix(static_cast<std::uint32_t>(py) * 7919u +
                                 mix(static_cast<std::uint32_t>(px) * 104729u + sample));
  // From the one point, sixteen rays at a time; spread over the hemisphere, they are no
  // coherent packet (traced as one, they take longer).
  float origin[kPacketRays][3], d[kPacketRays][3];
  int inPacket = 0;
  for (int k = 0; k < aoRays_; ++k) {
    const float u1 = (k + unitFloat(mix(seed + 2u * k))) / aoRays_;
    const float u2 = unitFloat(mix(seed + 2u * k + 1u));
    const float r = std::sqrt(u1), phi = 6.2831853f * u2;
    const float a = r * std::cos(phi), b = r * std::sin(phi), c = std::sqrt(1.0f - u1);
    std::copy_n(p, 3, origin[inPacket]);
    d[inPacket][0] = a * tx + b * bx + c * nx;
    d[inPacket][1] = a * ty + b * by + c * ny;
    d[inPacket][2] = a * tz + b * bz + c * nz;
    ++cast;
    if (++inPacket < kPacketRays && k + 1 < aoRays_) continue;
    bool blocked[kPacketRays];
    occludedPacket(rays_, origin, d, 0.0f, static_cast<float>(occlusionRadius_), inPacket, false, blocked);
    hits += static_cast<int>(std::count(blocked, blocked + inPacket, true));
    inPacket = 0;
  }
  return 1.0f - static_cast<float>(hits) / aoRays_;
}

Colour FrameRender::shade(int px, int py, int sample, const Surface& s, bool shadowed,
                          std::uint64_t& cast) const {
  const float* dir = s.dir;
  const float* sn = s.sn;
  const Colour& albedo = s.albedo;
  const float diffuse = shadowed ? 0.0f : s.diffuse;
  const float open = aoRays_ > 0 ? openness(px, py, sample, s, cast) : 1.0f;
  // Sky from above, the light, and a little from the camera's side, so that faces in
  // shadow keep their shape.
  const float sky = 0.24f + 0.10f * sn[1];
  const float dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  const float facing = dl > 0 ? std::max(0.0f, -(sn[0] * dir[0] + sn[1] * dir[1] + sn[2] * dir[2]) / dl) : 0.0f;
  const float light = sky * (0.35f + 0.65f * open) + 0.58f * diffuse + 0.16f * facing;
  return Colour{albedo.r * light, albedo.g * light, albedo.b * light};
}

}  // namespace

RenderCounts Renderer::render(const ModuleCamera& camera, const CameraFrame& frame,
                              Image* image, const ProgressFunction& progress) const {
  FrameRender frameRender(scene_, rays_, settings_, occlusionRadius_, surfaceOffset_, camera,
                          frame, image);
  const int width = frameRender.width, height = frameRender.height, n = frameRender.n;
  image->width = width;
  image->height = height;
  image->rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
  image->alpha.assign(settings_.alpha ? static_cast<std::size_t>(width) * height : 0, 0);

  const std::function<void()> job = [&] { frameRender.work(); };
  pool_->run(job, progress ? std::function<void()>([&] {
    progress(static_cast<double>(frameRender.rowsDone.load(std::memory_order_relaxed)) / height);
  }) : std::function<void()>());
  if (progress) progress(1.0);

  RenderCounts counts;
  counts.cameraRays = static_cast<std::uint64_t>(width) * height * n * n;
  counts.sceneRays = frameRender.sceneRays.load();
  counts.cameraHits = frameRender.cameraHits.load();
  return counts;
}

namespace {

// Lays colour over a pixel at the given opacity. The alpha channel stays the model's coverage:
// a line changes a pixel's colour, never how much of it the model covers.
void blend(Image* image, int x, int y, float alpha, const std::uint8_t colour[3]) {
  if (x < 0 || y < 0 || x >= image->width || y >= image->height || !(alpha > 0)) return;
  alpha = std::min(alpha, 1.0f);
  const std::size_t at = static_cast<std::size_t>(y) * image->width + x;
  std::uint8_t* p = &image->rgb[at * 3];
  for (int k = 0; k < 3; ++k) {
    p[k] = static_cast<std::uint8_t>(std::lround(p[k] + (colour[k] - p[k]) * alpha));
  }
}

// Clips the segment to the rectangle [lo, hi] (Liang-Barsky). False when nothing is left.
bool clip(double& x0, double& y0, double& x1, double& y1, double lo, double hiX, double hiY) {
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - lo, hiX - x0, y0 - lo, hiY - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
    } else {
      const double t = q[i] / p[i];
      if (p[i] < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
    }
  }
  if (t0 > t1) return false;
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
  x1 = x0 + t1 * dx, y1 = y0 + t1 * dy;
  x0 = ax, y0 = ay;
  return true;
}

// An anti-aliased line between two points given in pixel units (pixel centres at +0.5), its
// pixels in rows [rowLo, rowHi) alone.
void drawLine(Image* image, double x0, double y0, double x1, double y1,
              const std::uint8_t colour[3], float opacity, int rowLo, int rowHi) {
  if (!clip(x0, y0, x1, y1, -2.0, image->width + 2.0, image->height + 2.0)) return;
  // Work in pixel-centre coordinates.
  x0 -= 0.5, y0 -= 0.5, x1 -= 0.5, y1 -= 0.5;
  const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
  if (steep) std::swap(x0, y0), std::swap(x1, y1);
  if (x0 > x1) std::swap(x0, x1), std::swap(y0, y1);
  const double dx = x1 - x0;
  const double gradient = dx > 0 ? (y1 - y0) / dx : 0.0;
  const int start = static_cast<int>(std::ceil(x0 - 0.5));
  const int end = static_cast<int>(std::floor(x1 + 0.5));
  for (int x = start; x <= end; ++x) {
    // Coverage along the line at its two ends.
    const double cover = std::clamp(std::min(x + 0.5, x1 + 0.5) - std::max(x - 0.5, x0 - 0.5), 0.0, 1.0);
    const double y = y0 + gradient * (x - x0);
    const int yi = static_cast<int>(std::floor(y));
    const float f = static_cast<float>(y - yi);
    const float a = opacity * static_cast<float>(cover);
    if (steep) {
      if (x < rowLo || x >= rowHi) continue;
      blend(image, yi, x, a * (1.0f - f), colour);
      blend(image, yi + 1, x, a * f, colour);
    } else {
      if (yi >= rowLo && yi < rowHi) blend(image, x, yi, a * (1.0f - f), colour);
      if (yi + 1 >= rowLo && yi + 1 < rowHi) blend(image, x, yi + 1, a * f, colour);
    }
  }
}

}  // namespace

namespace {

// Where a frame's edges are seen from: the module's ray at a film position, and how far along
// it a world point lies. The points are looked at in turn, and their rays traced at the end,
// sixteen at a time, neighbours on the film side by side, each as it would be traced alone.
class EdgeView {
 public:
  EdgeView(const RayScene& rays, const ModuleCamera& camera, const CameraFrame& frame, double tolerance)
      : rays_(rays), camera_(camera), frame_(frame), tolerance_(tolerance) {}

  // Writes to *seen whether the ray through the point's film position finds nothing before the
  // point (beyond the tolerance) but the edge's own triangles: at once, or when finish traces
  // its ray.
  void look(const Vec3& p, double fx, double fy, const MeshEdge& edge, char* seen) {
    RayResult ray;
    camera_.evaluateRay(fx, fy, frame_, &ray);
    const Vec3& o = ray.rayOrigin;
    const Vec3& d = ray.rayDirection;
    const double dd = d.x * d.x + d.y * d.y + d.z * d.z;
    if (!(dd > 0)) {
      *seen = false;
      return;
    }
    const double length = std::sqrt(dd);
    const double along = ((p.x - o.x) * d.x + (p.y - o.y) * d.y + (p.z - o.z) * d.z) / length;
    // Behind the film plane, where the rays start.
    if (along < -tolerance_) {
      *seen = false;
      return;
    }
    ray_.push_back(ray);
    look_.push_back(Look{along, length, edge.left, edge.right, seen, filmCell(fx, fy), static_cast<std::uint32_t>(look_.size())});
  }

  // Traces the rays looked at since the last finish and writes their answers.
  void finish() {
    std::sort(look_.begin(), look_.end(), [](const Look& a, const Look& b) { return a.place < b.place; });
    RayResult ray[kPacketRays];
    Hit hits[kPacketRays];
    bool found[kPacketRays];
    for (std::size_t first = 0; first < look_.size(); first += kPacketRays) {
      const int count = static_cast<int>(std::min<std::size_t>(kPacketRays, look_.size() - first));
      for (int i = 0; i < count; ++i) ray[i] = ray_[look_[first + i].ray];
      intersectPacket(rays_, ray, count, hits, found);
      for (int i = 0; i < count; ++i) {
        const Look& k = look_[first + i];
        const Hit& hit = hits[i];
        *k.seen = !found[i] || hit.triangle == k.left || hit.triangle == k.right ||
                  hit.t * k.length >= k.along - tolerance_;
      }
    }
    look_.clear();
    ray_.clear();
  }

 private:
  // A point whose ray waits to be traced.
  struct Look {
    double along, length;          // the point's distance along the ray, and the ray's length
    std::uint32_t left, right;     // its edge's triangles
    char* seen;
    std::uint32_t place;           // its cell of the film (filmCell)
    std::uint32_t ray;             // its ray in ray_
  };

  // The film in 256 x 256 cells, numbered along a Z-order curve: cells near one another are
  // mostly near in number, so rays in order of it run mostly side by side.
  std::uint32_t filmCell(double fx, double fy) const {
    const auto cell = [](double f, double size) {
      return static_cast<std::uint32_t>(std::clamp((f / size + 0.5) * 256.0, 0.0, 255.0));
    };
    const std::uint32_t x = cell(fx, frame_.filmWidth), y = cell(fy, frame_.filmHeight);
    std::uint32_t z = 0;
    for (int b = 0; b < 8; ++b) z |= ((x >> b) & 1u) << (2 * b) | ((y >> b) & 1u) << (2 * b + 1);
    return z;
  }

  const RayScene& rays_;
  const ModuleCamera& camera_;
  const CameraFrame& frame_;
  const double tolerance_;  // world units along the ray within which the edge's surface counts as first
  std::vector<RayResult> ray_;
  std::vector<Look> look_;
};

// The part [s0, s1] of the segment between two pixel positions that lies within the picture
// (with a margin); false when none does.
bool clipParameter(double x0, double y0, double x1, double y1, double hiX, double hiY,
                   double* s0, double* s1) {
  double ax = x0, ay = y0, bx = x1, by = y1;
  if (!clip(ax, ay, bx, by, -2.0, hiX + 2.0, hiY + 2.0)) return false;
  const double dx = x1 - x0, dy = y1 - y0;
  const bool useX = std::fabs(dx) >= std::fabs(dy);
  const double span = useX ? dx : dy;
  if (span == 0) {
    *s0 = 0, *s1 = 1;
  } else {
    *s0 = ((useX ? ax : ay) - (useX ? x0 : y0)) / span;
    *s1 = ((useX ? bx : by) - (useX ? x0 : y0)) / span;
    if (*s0 > *s1) std::swap(*s0, *s1);
  }
  return true;
}

}  // namespace

namespace {

// A place in the model: a vertex's position to a millionth of the model's size, as two
// patches' borders computed apart meet.
using Place = std::tuple<long long, long long, long long>;

struct Places {
  const Scene& scene;
  double cell;

  explicit Places(const Scene& s) : scene(s), cell(std::max(1e-6 * s.radius(), 1e-300)) {}
  Place of(std::uint32_t v) const {
    const Vec3& p = scene.vertices[v];
    return Place{std::llround((p.x - scene.boundsMin.x) / cell), std::llround((p.y - scene.boundsMin.y) / cell),
                 std::llround((p.z - scene.boundsMin.z) / cell)};
  }
  // True when two vertices lie more than a few cells apart along an axis, so surely at two
  // places: a quick test before of(). (Within the model's box a coordinate is at most some
  // millions of cells, where the divisions and roundings err by far less than a cell.)
  bool apart(std::uint32_t a, std::uint32_t b) const {
    const Vec3& p = scene.vertices[a];
    const Vec3& q = scene.vertices[b];
    const double far = 4.0 * cell;
    return cell > 1e-300 && (std::fabs(p.x - q.x) > far || std::fabs(p.y - q.y) > far || std::fabs(p.z - q.z) > far);
  }
  // Whether an edge between two vertices has some length: its ends at two places.
  bool twoPlaces(std::uint32_t a, std::uint32_t b) const { return apart(a, b) || of(a) != of(b); }
};

// Seams: two open sides at the same two places join their triangles as one edge would; the
// second of them is marked joined.
void joinSeams(const Places& places, std::vector<MeshEdge>& edges, std::vector<char>& joined) {
  std::vector<std::pair<std::tuple<Place, Place>, std::size_t>> open;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!edges[i].boundary()) continue;
    Place p = places.of(edges[i].a), q = places.of(edges[i].b);
    if (q < p) std::swap(p, q);
    open.push_back({{p, q}, i});
  }
  std::sort(open.begin(), open.end());
  for (std::size_t k = 0; k < open.size();) {
    std::size_t end = k + 1;
    while (end < open.size() && open[end].first == open[k].first) ++end;
    if (end - k == 2) {
      edges[open[k].second].right = edges[open[k + 1].second].left;
      joined[open[k + 1].second] = 1;
    }
    k = end;
  }
}

// From side i's first vertex, open sides in line with it, each reaching further toward its
// second, until one reaches it: the chain of them, or none.
std::vector<std::size_t> sidesAlong(const Places& places, const std::vector<MeshEdge>& edges,
                                    const std::vector<char>& joined,
                                    const std::vector<std::pair<Place, std::size_t>>& openEnds, std::size_t i) {
  const Scene& scene = places.scene;
  const Vec3& a = scene.vertices[edges[i].a];
  const Vec3& b = scene.vertices[edges[i].b];
  const Vec3 ab{b.x - a.x, b.y - a.y, b.z - a.z};
  const double ll = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
  // How far along a to b a vertex lies, or a negative number when it is off the line.
  auto along = [&](std::uint32_t v) {
    const Vec3& p = scene.vertices[v];
    const Vec3 ap{p.x - a.x, p.y - a.y, p.z - a.z};
    const double t = (ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / ll;
    const double ox = ap.x - t * ab.x, oy = ap.y - t * ab.y, oz = ap.z - t * ab.z;
    return ox * ox + oy * oy + oz * oz <= places.cell * places.cell ? t : -1.0;
  };
  std::vector<std::size_t> chain;
  std::uint32_t at = edges[i].a;
  double reached = 0;
  for (;;) {
    std::size_t next = edges.size();
    const Place here = places.of(at);
    for (auto it = std::lower_bound(openEnds.begin(), openEnds.end(), std::make_pair(here, std::size_t{0}));
         it != openEnds.end() && it->first == here; ++it) {
      const std::size_t j = it->second;
      if (j == i || joined[j] || !edges[j].boundary()) continue;
      const std::uint32_t far = places.of(edges[j].a) == here ? edges[j].b : edges[j].a;
      const double t = along(far);
      if (t > reached + 1e-12 && t <= 1.0 + 1e-9) {
        next = j;
        at = far;
        reached = t;
        break;
      }
    }
    if (next == edges.size()) break;
    chain.push_back(next);
    if (places.of(at) == places.of(edges[i].b)) break;
  }
  if (chain.size() < 2 || places.of(at) != places.of(edges[i].b)) chain.clear();
  return chain;
}

// T-junctions: an open side whose length other open sides cover end to end in line with it
// (where a face cut into triangles meets a neighbour's corner along its side) is joined to
// each of them, as if the side were cut at their corners, and is marked joined.
void joinTJunctions(const Places& places, std::vector<MeshEdge>& edges, std::vector<char>& joined) {
  std::vector<std::size_t> openSides;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!joined[i] && edges[i].boundary()) openSides.push_back(i);
  }
  std::vector<std::pair<Place, std::size_t>> openEnds;
  for (std::size_t i : openSides) {
    openEnds.push_back({places.of(edges[i].a), i});
    openEnds.push_back({places.of(edges[i].b), i});
  }
  std::sort(openEnds.begin(), openEnds.end());
  for (std::size_t i : openSides) {
    if (joined[i] || !edges[i].boundary()) continue;
    const std::vector<std::size_t> chain = sidesAlong(places, edges, joined, openEnds, i);
    if (chain.empty()) continue;
    for (std::size_t j : chain) edges[j].right = edges[i].left;
    joined[i] = 1;
  }
}

// A triangle of no area (of a pole's fan) has no normal.
bool flat(const Vec3& n) { return n.x == 0 && n.y == 0 && n.z == 0; }

}  // namespace

FeatureEdges featureEdges(const Scene& scene, int threadCount) {
  const Places places(scene);
  const std::vector<MeshEdge>& sides = scene.edges;
  const std::size_t count = sides.size();
  const std::size_t threads = count < 50000 ? 1 : static_cast<std::size_t>(threadCount > 0 ? threadCount : usableCores());
  // The open sides of some length, and their seams and T-junctions joined among them.
  std::vector<std::size_t> openAt;  // where each is among the sides
  std::vector<MeshEdge> open;
  for (std::size_t i = 0; i < count; ++i) {
    if (sides[i].boundary() && places.twoPlaces(sides[i].a, sides[i].b)) openAt.push_back(i), open.push_back(sides[i]);
  }
  std::vector<char> joined(open.size(), 0);
  joinSeams(places, open, joined);
  joinTJunctions(places, open, joined);
  // The sides of some length, each as joined, less those joined into others and those beside a
  // triangle of no area (a pole's fan), with their folds' cosines: in blocks on every thread,
  // each block's kept at the start of its own stretch, then the stretches moved together
  // (nothing of a block that keeps every side moves).
  FeatureEdges f;
  resizeOnThreads(f.edges, count, threads);
  resizeOnThreads(f.cosine, count, threads);
  const std::size_t blocks = threads == 1 ? 1 : 16 * threads;
  auto first = [&](std::size_t k) { return count * k / blocks; };
  std::vector<std::size_t> kept(blocks);
  parallelFor(blocks, threads, [&](std::size_t k) {
    std::size_t out = first(k);
    // The block's first open side, then each next one as the sides pass it.
    std::size_t at = static_cast<std::size_t>(std::lower_bound(openAt.begin(), openAt.end(), first(k)) - openAt.begin());
    for (std::size_t i = first(k); i < first(k + 1); ++i) {
      MeshEdge e = sides[i];
      if (e.boundary()) {
        if (at == openAt.size() || openAt[at] != i) continue;
        const std::size_t o = at++;
        if (joined[o]) continue;
        e = open[o];
      } else if (!places.twoPlaces(e.a, e.b)) {
        continue;
      }
      const Vec3 m = e.left == MeshEdge::kNone ? Vec3{} : scene.normal(e.left);
      if (e.left != MeshEdge::kNone && flat(m)) continue;
      float cosine = 1.0f;
      if (!e.boundary()) {
        const Vec3 n = scene.normal(e.right);
        if (flat(n)) continue;
        cosine = static_cast<float>(m.x * n.x + m.y * n.y + m.z * n.z);
      }
      f.edges[out] = e;
      f.cosine[out++] = cosine;
    }
    kept[k] = out - first(k);
  });
  std::size_t end = kept[0];
  for (std::size_t k = 1; k < blocks; ++k) {
    if (first(k) != end) {
      std::copy_n(f.edges.begin() + first(k), kept[k], f.edges.begin() + end);
      std::copy_n(f.cosine.begin() + first(k), kept[k], f.cosine.begin() + end);
    }
    end += kept[k];
  }
  f.edges.resize(end);
  f.cosine.resize(end);
  return f;
}

double pixelFootprint(const ModuleCamera& camera, const CameraFrame& frame, int width) {
  RayResult centre, next;
  camera.evaluateRay(0.0, 0.0, frame, &centre);
  camera.evaluateRay(frame.filmWidth / width, 0.0, frame, &next);
  const Vec3 step{next.rayOrigin.x - centre.rayOrigin.x, next.rayOrigin.y - centre.rayOrigin.y,
                  next.rayOrigin.z - centre.rayOrigin.z};
  return std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
}

namespace {

// A triangle within this cosine of edge-on to the rays shows as a line, with no area.
constexpr double kEdgeOn = 1e-6;
// Two triangles folded flat onto one plane (a concave face fanned from one corner) meet at no
// edge of the shape.
constexpr float kFolded = -1.0f + 1e-6f;
// A seen run up to this many pixels long at an edge's end, where the rest of the edge is hidden,
// is the visibility tolerance at a corner, not the edge: no longer than a line is wide.
constexpr double kStub = 1.5;
// Lines within these of one another are one line: in direction (radians) and across (pixels).
constexpr double kSameDirection = 1e-5, kSameLine = 0.02;

// Runs f(first, last, block) over [0, count) in blocks of `block` on up to `threads` threads.
template <class F>
void forBlocks(std::size_t count, std::size_t block, std::size_t threads, const F& f) {
  parallelFor((count + block - 1) / block, threads,
              [&](std::size_t b) { f(b * block, std::min(count, (b + 1) * block), b); });
}
constexpr std::size_t kEdgeBlock = 1 << 14;

// Which way a triangle of unit normal n faces rays of direction d: against them (-1), with
// them (1), or edge-on.
int facing(const Vec3& n, const Vec3& d) {
  const double c = n.x * d.x + n.y * d.y + n.z * d.z;
  return c > kEdgeOn ? 1 : c < -kEdgeOn ? -1 : 0;
}

// An edge as the picture holds it: its ends in pixels, the part [s0, s1] of it within the
// picture, its length there and the pieces of about two thirds of a pixel that it is cut into.
struct PlacedEdge {
  double x0, y0, x1, y1, s0, s1, pixels;
  int pieces;
  double at(double s) const { return s0 + (s1 - s0) * s; }
};

// Places the edge between pa and pb in the picture; false when it is not drawn (an end does
// not project, or none of it lies within the picture).
bool placeEdge(const Vec3& pa, const Vec3& pb, const PreviewProjection& preview, const CameraFrame& frame,
               int width, int height, PlacedEdge* placed) {
  double ax, ay, bx, by;
  if (!preview.filmPosition(pa, &ax, &ay) || !preview.filmPosition(pb, &bx, &by)) return false;
  PlacedEdge& e = *placed;
  e.x0 = pixelFromFilmX(frame, width, ax), e.y0 = pixelFromFilmY(frame, height, ay);
  e.x1 = pixelFromFilmX(frame, width, bx), e.y1 = pixelFromFilmY(frame, height, by);
  if (!clipParameter(e.x0, e.y0, e.x1, e.y1, width, height, &e.s0, &e.s1)) return false;
  e.pixels = std::hypot(e.x1 - e.x0, e.y1 - e.y0) * (e.s1 - e.s0);
  e.pieces = std::max(1, static_cast<int>(std::ceil(e.pixels / 0.66)));
  return true;
}

// Looks at each piece of an edge through its middle point; seen[k] gets piece k's answer.
void lookAtPieces(const Vec3& pa, const Vec3& pb, const MeshEdge& edge, const PlacedEdge& e,
                  const PreviewProjection& preview, EdgeView& view, char* seen) {
  for (int k = 0; k < e.pieces; ++k) {
    const double s = e.at((k + 0.5) / e.pieces);
    const Vec3 p{pa.x + (pb.x - pa.x) * s, pa.y + (pb.y - pa.y) * s, pa.z + (pb.z - pa.z) * s};
    double fx, fy;
    if (preview.filmPosition(p, &fx, &fy)) view.look(p, fx, fy, edge, &seen[k]);
    else seen[k] = false;
  }
}

// Runs of pieces [start, end) of one kind.
struct PieceSpan {
  int start, end;
  bool seen;
};

// Appends the runs of one edge from its pieces' answers: pieces of one kind joined, a seen stub
// at an end taken as hidden. spans is scratch space.
void appendEdgeRuns(const PlacedEdge& e, const char* seen, bool outline, Overlay mode,
                    std::vector<PieceSpan>& spans, std::vector<EdgeRun>& runs) {
  spans.clear();
  for (int k = 0; k < e.pieces; ++k) {
    if (!spans.empty() && spans.back().seen == static_cast<bool>(seen[k])) ++spans.back().end;
    else spans.push_back(PieceSpan{k, k + 1, static_cast<bool>(seen[k])});
  }
  if (spans.size() > 1) {
    for (PieceSpan* end : {&spans.front(), &spans.back()}) {
      if (end->seen && (end->end - end->start) * e.pixels / e.pieces <= kStub) end->seen = false;
    }
  }
  for (std::size_t k = 0; k < spans.size();) {
    const PieceSpan first = spans[k];
    int end = first.end;
    for (++k; k < spans.size() && spans[k].seen == first.seen; ++k) end = spans[k].end;
    if (!first.seen && mode != Overlay::kAll) continue;
    const double u = e.at(static_cast<double>(first.start) / e.pieces), v = e.at(static_cast<double>(end) / e.pieces);
    runs.push_back(EdgeRun{e.x0 + (e.x1 - e.x0) * u, e.y0 + (e.y1 - e.y0) * u, e.x0 + (e.x1 - e.x0) * v,
                           e.y0 + (e.y1 - e.y0) * v, first.seen, outline});
  }
}

// A run's line: its direction in [0, pi) and its distance from the origin across it.
struct PlacedRun {
  double angle, across;
  std::size_t run;
};

// Sorts placed runs by direction as std::sort does: in parts on the threads, then merged, where
// that finds no two directions equal (so that there is but one order), else on this thread.
void sortByDirection(std::vector<PlacedRun>& placed, std::size_t threads) {
  const auto byDirection = [](const PlacedRun& p, const PlacedRun& q) { return p.angle < q.angle; };
  if (threads > 1 && placed.size() >= 4096) {
    std::vector<PlacedRun> sorted = placed;
    const auto at = [&](std::size_t part) { return sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * part / threads); };
    parallelFor(threads, threads, [&](std::size_t k) { std::sort(at(k), at(k + 1), byDirection); });
    for (std::size_t width = 1; width < threads; width *= 2) {
      parallelFor((threads + 2 * width - 1) / (2 * width), threads, [&](std::size_t m) {
        const std::size_t first = 2 * width * m, middle = std::min(threads, first + width),
                          last = std::min(threads, first + 2 * width);
        if (middle < last) std::inplace_merge(at(first), at(middle), at(last), byDirection);
      });
    }
    // Each direction below the next (none equal, none NaN): the one order there is.
    const auto notBelow = [](const PlacedRun& p, const PlacedRun& q) { return !(p.angle < q.angle); };
    if (std::adjacent_find(sorted.begin(), sorted.end(), notBelow) == sorted.end()) {
      placed = std::move(sorted);
      return;
    }
  }
  std::sort(placed.begin(), placed.end(), byDirection);
}

// The runs of some length placed on their lines, in order of direction; placed on `threads`
// threads.
std::vector<PlacedRun> placedRuns(const std::vector<EdgeRun>& runs, std::size_t threads) {
  constexpr double kNoLength = -1.0;  // below every angle, which is from -kSameDirection up
  std::vector<PlacedRun> all(runs.size());
  forBlocks(runs.size(), kEdgeBlock, threads, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t i = first; i < last; ++i) {
      const EdgeRun& r = runs[i];
      if (r.x0 == r.x1 && r.y0 == r.y1) {
        all[i].angle = kNoLength;
        continue;
      }
      double angle = std::atan2(r.y1 - r.y0, r.x1 - r.x0);
      if (angle < 0) angle += kPi;
      if (angle >= kPi - kSameDirection) angle -= kPi;
      all[i] = PlacedRun{angle, -std::sin(angle) * r.x0 + std::cos(angle) * r.y0, i};
    }
  });
  std::vector<PlacedRun> placed;
  placed.reserve(runs.size());
  for (const PlacedRun& p : all) {
    if (p.angle != kNoLength) placed.push_back(p);
  }
  sortByDirection(placed, threads);
  return placed;
}

// A stretch of a line from t0 to t1 along it, from p0 to p1 in the picture.
using Point = std::pair<double, double>;
struct Stretch {
  double t0, t1;
  Point p0, p1;
};

// Stretches joined where they overlap or touch, in order along the line.
void mergeStretches(std::vector<Stretch>& stretches) {
  std::sort(stretches.begin(), stretches.end(), [](const Stretch& p, const Stretch& q) { return p.t0 < q.t0; });
  std::size_t kept = 0;
  for (const Stretch& st : stretches) {
    if (kept > 0 && st.t0 <= stretches[kept - 1].t1) {
      if (st.t1 > stretches[kept - 1].t1) stretches[kept - 1].t1 = st.t1, stretches[kept - 1].p1 = st.p1;
    } else {
      stretches[kept++] = st;
    }
  }
  stretches.resize(kept);
}

// The runs of one line, placed[first, last), drawn once: its seen stretches joined, then its
// hidden ones joined less the seen ones. seen and hidden are scratch space.
void appendLineOnce(const std::vector<EdgeRun>& runs, const PlacedRun* first, const PlacedRun* last,
                    std::vector<Stretch>& seen, std::vector<Stretch>& hidden, std::vector<EdgeRun>& out) {
  if (last - first == 1) {
    out.push_back(runs[first->run]);
    return;
  }
  // The line's runs as stretches along its direction, each with its two ends.
  const double c = std::cos(first->angle), s = std::sin(first->angle);
  seen.clear(), hidden.clear();
  bool outline = false;
  for (const PlacedRun* k = first; k < last; ++k) {
    const EdgeRun& r = runs[k->run];
    Stretch st{c * r.x0 + s * r.y0, c * r.x1 + s * r.y1, {r.x0, r.y0}, {r.x1, r.y1}};
    if (st.t0 > st.t1) std::swap(st.t0, st.t1), std::swap(st.p0, st.p1);
    (r.seen ? seen : hidden).push_back(st);
    outline = outline || r.outline;
  }
  mergeStretches(seen);
  mergeStretches(hidden);
  auto emit = [&](const Point& p, const Point& q, bool isSeen) {
    out.push_back(EdgeRun{p.first, p.second, q.first, q.second, isSeen, outline});
  };
  for (const Stretch& st : seen) emit(st.p0, st.p1, true);
  // The hidden stretches less the seen ones.
  std::size_t k = 0;
  for (Stretch st : hidden) {
    while (k < seen.size() && seen[k].t1 <= st.t0) ++k;
    for (std::size_t j = k; j < seen.size() && seen[j].t0 < st.t1; ++j) {
      if (seen[j].t0 > st.t0) emit(st.p0, seen[j].p0, false);
      if (seen[j].t1 > st.t0) st.t0 = seen[j].t1, st.p0 = seen[j].p1;
    }
    if (st.t1 > st.t0) emit(st.p0, st.p1, false);
  }
}

// Each line drawn once: runs of one kind along one line joined where they overlap or touch,
// and hidden runs left out where a seen one covers them.
std::vector<EdgeRun> drawnOnce(const std::vector<EdgeRun>& runs, std::size_t threads) {
  std::vector<PlacedRun> placed = placedRuns(runs, threads);
  std::vector<EdgeRun> out;
  std::vector<Stretch> seen, hidden;
  // Bundles of one direction, then within each, lines of one place across.
  for (std::size_t b = 0; b < placed.size();) {
    std::size_t e = b + 1;
    while (e < placed.size() && placed[e].angle - placed[b].angle <= kSameDirection) ++e;
    std::sort(placed.begin() + b, placed.begin() + e,
              [](const PlacedRun& p, const PlacedRun& q) { return p.across < q.across; });
    for (std::size_t l = b; l < e;) {
      std::size_t m = l + 1;
      while (m < e && placed[m].across - placed[l].across <= kSameLine) ++m;
      appendLineOnce(runs, &placed[l], &placed[m - 1] + 1, seen, hidden, out);
      l = m;
    }
    b = e;
  }
  return out;
}

// What an edge is to the overlay.
enum EdgeKind : char { kOff, kBorder, kCrease, kSilhouette, kCreaseAndSilhouette };

// An edge that the overlay may draw in a frame: where it is among the feature edges, its ends
// and its kind.
struct LineEdge {
  std::size_t index;
  std::uint32_t a, b;
  EdgeKind kind;
};

// Blocks' items one block after another, copied on `threads` threads.
template <class T>
std::vector<T> inOrder(const std::vector<std::vector<T>>& blocks, std::size_t threads) {
  std::vector<std::size_t> start(blocks.size() + 1, 0);
  for (std::size_t b = 0; b < blocks.size(); ++b) start[b + 1] = start[b] + blocks[b].size();
  std::vector<T> all(start.back());
  parallelFor(blocks.size(), threads, [&](std::size_t b) { std::copy(blocks[b].begin(), blocks[b].end(), all.begin() + start[b]); });
  return all;
}

// The edges of a kind for rays of direction d, in order: the open borders, the creases (their
// triangles' cosine below `crease`), the silhouette (one triangle facing the rays, the other
// not), and those both crease and silhouette.
std::vector<LineEdge> edgesOfAKind(const Scene& scene, const FeatureEdges& features, const Vec3& d,
                                   double crease, std::size_t threads) {
  const std::vector<MeshEdge>& edges = features.edges;
  // Which way each triangle faces, once a triangle rather than once each of its edges.
  std::vector<signed char> faces(scene.triangleCount());
  forBlocks(faces.size(), kEdgeBlock, threads, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t t = first; t < last; ++t) faces[t] = static_cast<signed char>(facing(scene.normal(static_cast<std::uint32_t>(t)), d));
  });
  // Each block's edges of a kind, then the blocks joined in order.
  std::vector<std::vector<LineEdge>> blocks((edges.size() + kEdgeBlock - 1) / kEdgeBlock);
  forBlocks(edges.size(), kEdgeBlock, threads, [&](std::size_t first, std::size_t last, std::size_t b) {
    for (std::size_t i = first; i < last; ++i) {
      const MeshEdge& e = edges[i];
      EdgeKind kind = kOff;
      if (e.boundary()) {
        kind = kBorder;
      } else if (const float cosine = features.cosine[i]; cosine > kFolded) {
        const bool isCrease = cosine < crease;
        const bool outline = faces[e.left] != faces[e.right];
        kind = isCrease && outline ? kCreaseAndSilhouette : isCrease ? kCrease : outline ? kSilhouette : kOff;
      }
      if (kind != kOff) blocks[b].push_back(LineEdge{i, e.a, e.b, kind});
    }
  });
  return inOrder(blocks, threads);
}

// Lines of joined edges: a union-find over the vertices that many threads join at once. A
// vertex's parent never has a higher number than the vertex itself, so each line's root is its
// lowest vertex, whatever the order of the joins.
class JoinedLines {
 public:
  JoinedLines(std::size_t vertices, std::size_t threads) : parent_(vertices) {
    forBlocks(vertices, kEdgeBlock, threads, [&](std::size_t first, std::size_t last, std::size_t) {
      for (std::size_t v = first; v < last; ++v) parent_[v].store(static_cast<std::uint32_t>(v), std::memory_order_relaxed);
    });
  }

  std::uint32_t root(std::uint32_t v) {
    for (;;) {
      std::uint32_t p = parent_[v].load(std::memory_order_relaxed);
      if (p == v) return v;
      // Halves the path: the vertex to its grandparent, never a higher number either.
      const std::uint32_t g = parent_[p].load(std::memory_order_relaxed);
      if (g != p) parent_[v].compare_exchange_weak(p, g, std::memory_order_relaxed);
      v = g;
    }
  }

  void join(std::uint32_t a, std::uint32_t b) {
    for (;;) {
      a = root(a), b = root(b);
      if (a == b) return;
      if (a < b) std::swap(a, b);
      // The higher root under the lower, unless another thread has moved it meanwhile.
      std::uint32_t expected = a;
      if (parent_[a].compare_exchange_strong(expected, b, std::memory_order_relaxed)) return;
    }
  }

 private:
  std::vector<std::atomic<std::uint32_t>> parent_;
};

// The edges the overlay draws, in order: every edge of a kind, but of the silhouette, and in
// kVisible of the creases too, only lines of six edges or more.
std::vector<LineEdge> drawnEdges(const Scene& scene, const std::vector<LineEdge>& candidates, Overlay mode,
                                 std::size_t threads) {
  JoinedLines lines(scene.vertices.size(), threads);
  forBlocks(candidates.size(), kEdgeBlock, threads, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t i = first; i < last; ++i) lines.join(candidates[i].a, candidates[i].b);
  });
  std::vector<std::atomic<std::uint32_t>> edgesOfLine(scene.vertices.size());
  forBlocks(candidates.size(), kEdgeBlock, threads, [&](std::size_t first, std::size_t last, std::size_t) {
    for (std::size_t i = first; i < last; ++i) {
      edgesOfLine[lines.root(candidates[i].a)].fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::vector<std::vector<LineEdge>> blocks((candidates.size() + kEdgeBlock - 1) / kEdgeBlock);
  forBlocks(candidates.size(), kEdgeBlock, threads, [&](std::size_t first, std::size_t last, std::size_t b) {
    for (std::size_t i = first; i < last; ++i) {
      const EdgeKind kind = candidates[i].kind;
      const bool filtered = kind == kSilhouette || (mode == Overlay::kVisible && kind == kCrease) ||
                            (mode == Overlay::kVisible && kind == kCreaseAndSilhouette);
      if (!(filtered && edgesOfLine[lines.root(candidates[i].a)].load(std::memory_order_relaxed) < 6)) {
        blocks[b].push_back(candidates[i]);
      }
    }
  });
  return inOrder(blocks, threads);
}

}  // namespace

std::vector<EdgeRun> previewEdgeRuns(const Scene& scene, const FeatureEdges& features,
                                     const RayScene& rays, const ModuleCamera& camera,
                                     const CameraFrame& frame, const ProjectionMatrix& matrix,
                                     Overlay mode, int width, int height, int threadCount) {
  if (mode == Overlay::kNone) return {};
  // Creases of 20 degrees and more in kAll, else of 40; the silhouette (where the surface turns
  // from facing the rays to facing away, or is seen edge-on); open borders. Of the silhouette,
  // and in kVisible of the creases too, only lines of six edges or more: a scanned surface's
  // noise makes short creases and silhouette loops all over it, which explain nothing of it.
  const double crease = std::cos((mode == Overlay::kAll ? 20.0 : 40.0) * kPi / 180.0);
  RayResult centre;
  camera.evaluateRay(0.0, 0.0, frame, &centre);
  Vec3 d = centre.rayDirection;
  const double dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (dl > 0) d = Vec3{d.x / dl, d.y / dl, d.z / dl};
  const std::size_t threads = static_cast<std::size_t>(threadCount > 0 ? threadCount : usableCores());
  const std::vector<MeshEdge>& edges = features.edges;
  const std::vector<LineEdge> drawn = drawnEdges(scene, edgesOfAKind(scene, features, d, crease, threads), mode, threads);

  const double tolerance = 1.5 * pixelFootprint(camera, frame, width) + 1e-5 * (1.0 + scene.radius());
  const PreviewProjection preview(frame, matrix);
  // The edges in blocks over the threads, each block's runs in the edges' order: its edges
  // placed and their pieces looked at, the rays of all its pieces traced in packets of film
  // neighbours, whatever edge they are of, then its runs.
  constexpr std::size_t kBlock = 2048;
  const std::size_t blocks = (drawn.size() + kBlock - 1) / kBlock;
  std::vector<std::vector<EdgeRun>> found(blocks);
  parallelFor(blocks, threads, [&](std::size_t b) {
    const std::size_t first = b * kBlock, last = std::min(drawn.size(), (b + 1) * kBlock);
    std::vector<PlacedEdge> placed(kBlock);
    std::vector<std::size_t> firstPiece(kBlock + 1);
    firstPiece[0] = 0;
    for (std::size_t k = first; k < last; ++k) {
      const MeshEdge& e = edges[drawn[k].index];
      PlacedEdge& p = placed[k - first];
      if (!placeEdge(scene.vertices[e.a], scene.vertices[e.b], preview, frame, width, height, &p)) p.pieces = 0;
      firstPiece[k - first + 1] = firstPiece[k - first] + p.pieces;
    }
    std::vector<char> seen(firstPiece[last - first]);
    EdgeView view(rays, camera, frame, tolerance);
    for (std::size_t k = first; k < last; ++k) {
      const MeshEdge& e = edges[drawn[k].index];
      lookAtPieces(scene.vertices[e.a], scene.vertices[e.b], e, placed[k - first], preview, view, seen.data() + firstPiece[k - first]);
    }
    view.finish();
    std::vector<PieceSpan> spans;
    for (std::size_t k = first; k < last; ++k) {
      if (placed[k - first].pieces == 0) continue;
      const EdgeKind kind = drawn[k].kind;
      appendEdgeRuns(placed[k - first], seen.data() + firstPiece[k - first], kind == kBorder || kind >= kSilhouette, mode,
                     spans, found[b]);
    }
  });
  return drawnOnce(inOrder(found, threads), threads);
}

void drawPreviewOverlay(const Scene& scene, const RayScene& rays, const ModuleCamera& camera,
                        const CameraFrame& frame, const ProjectionMatrix& matrix, Overlay mode,
                        Image* image) {
  if (mode == Overlay::kNone) return;
  drawPreviewOverlay(scene, featureEdges(scene, 0), rays, camera, frame, matrix, mode, image);
}

void drawPreviewOverlay(const Scene& scene, const FeatureEdges& edges,
                        const RayScene& rays, const ModuleCamera& camera,
                        const CameraFrame& frame, const ProjectionMatrix& matrix, Overlay mode,
                        Image* image, int threads) {
  static const std::uint8_t kColour[3] = {20, 20, 28};
  constexpr float kSeen = 0.8f, kHidden = 0.28f;
  const std::vector<EdgeRun> runs = previewEdgeRuns(scene, edges, rays, camera, frame, matrix, mode,
                                                    image->width, image->height, threads);
  // In bands of rows over the threads, each band's lines in order, so that a pixel where lines
  // cross takes them in the same order on any number of threads.
  const std::size_t bandThreads = static_cast<std::size_t>(threads > 0 ? threads : usableCores());
  const int rows = std::max(8, (image->height + 4 * static_cast<int>(bandThreads) - 1) / (4 * static_cast<int>(bandThreads)));
  parallelFor(static_cast<std::size_t>((image->height + rows - 1) / rows), bandThreads, [&](std::size_t band) {
    const int rowLo = static_cast<int>(band) * rows, rowHi = rowLo + rows;
    for (const EdgeRun& r : runs) {
      // A line reaches at most a row beyond its ends.
      if (std::max(r.y0, r.y1) + 2 < rowLo || std::min(r.y0, r.y1) - 2 >= rowHi) continue;
      drawLine(image, r.x0, r.y0, r.x1, r.y1, kColour, r.seen ? kSeen : kHidden, rowLo, rowHi);
    }
  });
}

namespace {

// Digits of 3 x 5 pixels, a row a byte (bit 2 the left column).
const std::uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// A number in white on a dark box at the top-left corner of (ox, oy).
void drawLabel(Image* sheet, int ox, int oy, int number, int scale) {
  const std::string text = std::to_string(number);
  const int pad = scale, w = static_cast<int>(text.size()) * 4 * scale - scale + 2 * pad,
            h = 5 * scale + 2 * pad;
  auto put = [&](int x, int y, std::uint8_t v) {
    if (x < 0 || y < 0 || x >= sheet->width || y >= sheet->height) return;
    const std::size_t at = static_cast<std::size_t>(y) * sheet->width + x;
    sheet->rgb[3 * at] = sheet->rgb[3 * at + 1] = sheet->rgb[3 * at + 2] = v;
    if (!sheet->alpha.empty()) sheet->alpha[at] = 255;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) put(ox + x, oy + y, 32);
  }
  for (std::size_t c = 0; c < text.size(); ++c) {
    const std::uint8_t* glyph = kDigits[text[c] - '0'];
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        if (!(glyph[row] & (4 >> col))) continue;
        for (int y = 0; y < scale; ++y) {
          for (int x = 0; x < scale; ++x) {
            put(ox + pad + (static_cast<int>(c) * 4 + col) * scale + x, oy + pad + row * scale + y, 240);
          }
        }
      }
    }
  }
}

}  // namespace

Image contactSheet(const std::vector<Image>& frames, const std::vector<int>& numbers) {
  Image sheet;
  if (frames.empty()) return sheet;
  const int count = static_cast<int>(frames.size());
  // Up to four frames side by side; more on a near-square grid.
  const int columns =
      count <= 4 ? count : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const int rows = (count + columns - 1) / columns;
  const int gap = 6;
  int cellW = 0, cellH = 0;
  for (const Image& f : frames) cellW = std::max(cellW, f.width), cellH = std::max(cellH, f.height);
  sheet.width = columns * cellW + (columns + 1) * gap;
  sheet.height = rows * cellH + (rows + 1) * gap;
  sheet.rgb.assign(static_cast<std::size_t>(sheet.width) * sheet.height * 3, 48);
  const bool alpha = !frames.front().alpha.empty();
  if (alpha) sheet.alpha.assign(static_cast<std::size_t>(sheet.width) * sheet.height, 255);
  const int scale = std::clamp(cellH / 60, 2, 4);
  for (int i = 0; i < count; ++i) {
    const Image& f = frames[i];
    const int ox = gap + (i % columns) * (cellW + gap), oy = gap + (i / columns) * (cellH + gap);
    for (int y = 0; y < f.height; ++y) {
      std::copy_n(&f.rgb[static_cast<std::size_t>(y) * f.width * 3], f.width * 3,
                  &sheet.rgb[(static_cast<std::size_t>(oy + y) * sheet.width + ox) * 3]);
      if (alpha) {
        std::copy_n(&f.alpha[static_cast<std::size_t>(y) * f.width], f.width,
                    &sheet.alpha[static_cast<std::size_t>(oy + y) * sheet.width + ox]);
      }
    }
    if (i < static_cast<int>(numbers.size())) drawLabel(&sheet, ox, oy, numbers[i], scale);
  }
  return sheet;
}

}  // namespace velqua::render
