#include "scene.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "parallel.h"
#include "render_error.h"

namespace velqua::render {

Vec3 Scene::centre() const {
  return Vec3{0.5 * (boundsMin.x + boundsMax.x), 0.5 * (boundsMin.y + boundsMax.y),
              0.5 * (boundsMin.z + boundsMax.z)};
}

namespace {

// The unit normal of the triangle with corners at v[c[0]], v[c[1]], v[c[2]] (zero without area).
inline Vec3 unitNormal(const Vec3* v, const std::uint32_t* c) {
  const Vec3& a = v[c[0]];
  const Vec3& b = v[c[1]];
  const Vec3& d = v[c[2]];
  const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{d.x - a.x, d.y - a.y, d.z - a.z};
  const Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  return len > 0 ? Vec3{n.x / len, n.y / len, n.z / len} : Vec3{0, 0, 0};
}

}  // namespace

Vec3 Scene::normal(std::uint32_t t) const { return unitNormal(vertices.data(), triangles.data() + 3 * t); }

void Scene::shadingNormal(const Hit& hit, const float facing[3], float out[3]) const {
  out[0] = facing[0], out[1] = facing[1], out[2] = facing[2];
  if (normals.size() != triangles.size()) return;
  const Normal* n = &normals[3 * static_cast<std::size_t>(hit.triangle)];
  const float w = 1.0f - hit.u - hit.v;
  const float s[3] = {w * n[0].x + hit.u * n[1].x + hit.v * n[2].x, w * n[0].y + hit.u * n[1].y + hit.v * n[2].y,
                      w * n[0].z + hit.u * n[1].z + hit.v * n[2].z};
  const float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  if (!(length > 0)) return;
  // On the side the ray meets: its back, or a file's normals that point against its winding.
  const float side = s[0] * facing[0] + s[1] * facing[1] + s[2] * facing[2];
  const float scale = (side < 0 ? -1.0f : 1.0f) / length;
  for (int k = 0; k < 3; ++k) out[k] = scale * s[k];
}

double Scene::radius() const {
  const double dx = boundsMax.x - boundsMin.x, dy = boundsMax.y - boundsMin.y,
               dz = boundsMax.z - boundsMin.z;
  return 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
}

void updateBounds(Scene& s) {
  if (s.vertices.empty()) return;
  s.boundsMin = s.boundsMax = s.vertices[0];
  for (const Vec3& v : s.vertices) {
    s.boundsMin = Vec3{std::min(s.boundsMin.x, v.x), std::min(s.boundsMin.y, v.y),
                       std::min(s.boundsMin.z, v.z)};
    s.boundsMax = Vec3{std::max(s.boundsMax.x, v.x), std::max(s.boundsMax.y, v.y),
                       std::max(s.boundsMax.z, v.z)};
  }
}

namespace {

// An axis-aligned box from lo to hi: eight shared corners, twelve outward-wound triangles.
void addBox(Scene& s, Vec3 lo, Vec3 hi, std::uint32_t material) {
  const auto base = static_cast<std::uint32_t>(s.vertices.size());
  for (int i = 0; i < 8; ++i) {
    s.vertices.push_back(Vec3{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  }
  // Faces as corner quads (bit 0: x, bit 1: y, bit 2: z).
  const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto& q : quads) {
    const std::uint32_t t[6] = {0, 1, 2, 0, 2, 3};
    for (std::uint32_t k : t) s.triangles.push_back(base + q[k]);
    s.material.push_back(material);
    s.material.push_back(material);
  }
}

std::uint32_t addMaterial(Scene& s, float r, float g, float b, bool grid = false) {
  s.materials.push_back(Material{r, g, b, grid});
  return static_cast<std::uint32_t>(s.materials.size() - 1);
}

}  // namespace

Scene demoScene() {
  Scene s;
  // Ground: a thin slab whose top is y = 0, with a grid of unit squares.
  addBox(s, Vec3{-6, -0.2, -6}, Vec3{6, 0, 6}, addMaterial(s, 0.78f, 0.78f, 0.74f, true));

  // A block of three by three boxes of several heights.
  const double heights[3][3] = {{1.0, 2.0, 3.0}, {2.0, 4.0, 1.5}, {3.0, 1.0, 2.5}};
  const float colours[3][3] = {{0.85f, 0.55f, 0.35f}, {0.45f, 0.65f, 0.85f}, {0.75f, 0.75f, 0.45f}};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      const double x = -3.0 + 2.2 * i, z = -3.0 + 2.2 * k;
      const float* c = colours[(i + k) % 3];
      addBox(s, Vec3{x - 0.8, 0, z - 0.8}, Vec3{x + 0.8, heights[i][k], z + 0.8},
             addMaterial(s, c[0], c[1], c[2]));
    }
  }

  // Axis marker at the near left corner: +x red, +y green, +z blue.
  const Vec3 o{-5.4, 0, -5.4};
  const double w = 0.12, len = 2.0;
  addBox(s, Vec3{o.x, o.y, o.z}, Vec3{o.x + len, o.y + w, o.z + w}, addMaterial(s, 0.85f, 0.12f, 0.10f));
  addBox(s, Vec3{o.x, o.y, o.z}, Vec3{o.x + w, o.y + len, o.z + w}, addMaterial(s, 0.15f, 0.70f, 0.15f));
  addBox(s, Vec3{o.x, o.y, o.z}, Vec3{o.x + w, o.y + w, o.z + len}, addMaterial(s, 0.15f, 0.25f, 0.90f));

  updateBounds(s);
  findEdges(s);
  return s;
}

Scene boxScene(const Vec3& lo, const Vec3& hi) { return boxScene(std::vector<Box>{Box{lo, hi}}); }

Scene boxScene(const std::vector<Box>& boxes) {
  Scene s;
  const std::uint32_t grey = addMaterial(s, 0.8f, 0.8f, 0.8f);
  for (const Box& b : boxes) addBox(s, b.lo, b.hi, grey);
  updateBounds(s);
  findEdges(s);
  return s;
}

namespace {

// Room for n elements written before they are read: left unzeroed, and asked to come in huge
// pages when large, as reserveLarge asks for a vector's.
template <class T>
std::unique_ptr<T[]> largeScratch(std::size_t n) {
  std::unique_ptr<T[]> room(new T[n]);
  adviseHugePages(room.get(), n * sizeof(T));
  return room;
}

}  // namespace

void findEdges(Scene& s) {
  // Every corner's edge, lower vertex first, bucketed by its lower vertex (a counting sort);
  // within a bucket sorted by the higher vertex and the triangle, so that the triangles sharing
  // an edge lie side by side in their order. Large meshes on every core, each thread taking a
  // range of triangles and then a range of vertices.
  // A side as its higher vertex and its triangle, in one number that sorts by both.
  using Side = std::uint64_t;
  auto upperOf = [](Side side) { return static_cast<std::uint32_t>(side >> 32); };
  auto triangleOf = [](Side side) { return static_cast<std::uint32_t>(side); };
  const std::size_t count = s.triangleCount(), vertices = s.vertices.size();
  const std::uint32_t* corner = s.triangles.data();
  // Each thread keeps a count for every vertex, so a few threads, not one a core.
  const std::size_t threads = count < 50000 ? 1 : std::min<std::size_t>(workerThreads(), 8);
  const std::size_t slices = threads == 1 ? 1 : 4 * threads;
  auto slice = [](std::size_t n, std::size_t slices, std::size_t k) { return n / slices * k + std::min(k, n % slices); };

  // Each thread counts the sides of its range of triangles by their lower vertex.
  auto eachSide = [&](std::size_t k, const auto& f) {
    for (std::size_t t = slice(count, threads, k); t < slice(count, threads, k + 1); ++t) {
      for (int c = 0; c < 3; ++c) {
        const std::uint32_t i = corner[3 * t + c], j = corner[3 * t + (c + 1) % 3];
        if (i != j) f(std::min(i, j), std::max(i, j), static_cast<std::uint32_t>(t));
      }
    }
  };
  std::vector<std::vector<std::uint32_t>> counts(threads);
  parallelFor(threads, threads, [&](std::size_t k) {
    counts[k].assign(vertices, 0);
    std::uint32_t* const own = counts[k].data();
    eachSide(k, [&](std::uint32_t lower, std::uint32_t, std::uint32_t) { ++own[lower]; });
  });
  // Each bucket's start, and within it each thread's first place, thread after thread so that
  // the triangles keep their order: the sums of ranges of vertices, then each range from its sum.
  std::vector<std::uint32_t> start(vertices + 1);
  std::vector<std::uint64_t> rangeStart(threads + 1, 0);
  parallelFor(threads, threads, [&](std::size_t r) {
    std::uint64_t sum = 0;
    for (std::size_t v = slice(vertices, threads, r); v < slice(vertices, threads, r + 1); ++v) {
      for (std::size_t k = 0; k < threads; ++k) sum += counts[k][v];
    }
    rangeStart[r + 1] = sum;
  });
  for (std::size_t r = 0; r < threads; ++r) rangeStart[r + 1] += rangeStart[r];
  parallelFor(threads, threads, [&](std::size_t r) {
    auto next = static_cast<std::uint32_t>(rangeStart[r]);
    for (std::size_t v = slice(vertices, threads, r); v < slice(vertices, threads, r + 1); ++v) {
      start[v] = next;
      for (std::size_t k = 0; k < threads; ++k) {
        const std::uint32_t sides = counts[k][v];
        counts[k][v] = next;
        next += sides;
      }
    }
  });
  start[vertices] = static_cast<std::uint32_t>(rangeStart[threads]);
  // Scratch space written before it is read, so left uninitialised.
  const std::size_t sideCount = start.back();
  const std::unique_ptr<Side[]> sides = largeScratch<Side>(sideCount);
  parallelFor(threads, threads, [&](std::size_t k) {
    std::uint32_t* const next = counts[k].data();
    eachSide(k, [&](std::uint32_t lower, std::uint32_t upper, std::uint32_t t) { sides[next[lower]++] = Side{upper} << 32 | t; });
  });
  std::vector<std::vector<std::uint32_t>>().swap(counts);

  // One bucket's sides sorted; then its edges, each with the triangles beside it.
  auto sortBucket = [&](std::size_t v) {
    if (start[v] == start[v + 1]) return;  // no sides (and maybe no storage at all)
    Side* const first = sides.get() + start[v];
    Side* const last = sides.get() + start[v + 1];
    if (last - first > 24) {
      std::sort(first, last);
    } else {
      for (Side* p = first + 1; p < last; ++p) {
        const Side x = *p;
        Side* q = p;
        for (; q > first && x < q[-1]; --q) *q = q[-1];
        *q = x;
      }
    }
  };
  auto eachEdge = [&](std::size_t v, const auto& f) {
    const Side* const last = sides.get() + start[v + 1];
    for (const Side* p = sides.get() + start[v]; p < last;) {
      const Side* q = p + 1;
      while (q < last && upperOf(*q) == upperOf(*p)) ++q;
      MeshEdge e{static_cast<std::uint32_t>(v), upperOf(*p), triangleOf(*p), MeshEdge::kNone, true, 1.0f};
      if (q - p == 2) {
        e.right = triangleOf(p[1]);
        e.boundary = false;
        // The two triangles' normals worked out here, where they are needed, not kept.
        const Vec3 m = unitNormal(s.vertices.data(), corner + 3 * std::size_t{e.left});
        const Vec3 n = unitNormal(s.vertices.data(), corner + 3 * std::size_t{e.right});
        e.cosine = static_cast<float>(m.x * n.x + m.y * n.y + m.z * n.z);
      }
      f(e);
      p = q;
    }
  };
  s.edges.clear();
  if (threads == 1) {
    // One pass: the edges appended into room for as many as there are sides.
    reserveLarge(s.edges, sideCount);
    for (std::size_t v = 0; v < vertices; ++v) {
      sortBucket(v);
      eachEdge(v, [&](const MeshEdge& e) { s.edges.push_back(e); });
    }
    return;
  }

  // Slices of vertices with about as many sides each: sorted and their edges counted, then
  // written in order.
  std::vector<std::size_t> bounds(slices + 1, vertices);
  bounds[0] = 0;
  for (std::size_t k = 1, v = 0; k < slices; ++k) {
    const std::size_t goal = slice(sideCount, slices, k);
    while (v < vertices && start[v] < goal) ++v;
    bounds[k] = v;
  }
  std::vector<std::size_t> firstEdge(slices + 1, 0);
  parallelFor(slices, threads, [&](std::size_t k) {
    std::size_t edges = 0;
    for (std::size_t v = bounds[k]; v < bounds[k + 1]; ++v) {
      sortBucket(v);
      const Side* const last = sides.get() + start[v + 1];
      for (const Side* p = sides.get() + start[v]; p < last; ++p) edges += p + 1 == last || upperOf(p[1]) != upperOf(*p);
    }
    firstEdge[k + 1] = edges;
  });
  for (std::size_t k = 0; k < slices; ++k) firstEdge[k + 1] += firstEdge[k];
  resizeOnThreads(s.edges, firstEdge.back(), threads);
  parallelFor(slices, threads, [&](std::size_t k) {
    MeshEdge* out = s.edges.data() + firstEdge[k];
    for (std::size_t v = bounds[k]; v < bounds[k + 1]; ++v) eachEdge(v, [&](const MeshEdge& e) { *out++ = e; });
  });
}

// Owns the kernels' device and scene: a constructor that throws half way frees them too.
struct RayScene::Impl {
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  Vec3 lo{0, 0, 0}, hi{0, 0, 0};  // the scene's bounds, a little widened
  std::string error;               // the kernels' own word on their last error

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (scene) rtcReleaseScene(scene);
    if (device) rtcReleaseDevice(device);
  }

  // A failure of the kernels, with what they said of it.
  RenderError failure(const std::string& what) const {
    return RenderError(kExitInput, error.empty() ? what : what + " (" + error + ")");
  }
};

namespace {

// Embree reports its build's progress from its own threads; the calling thread's function is
// called under a lock, at most every 1/20 of the way.
struct BuildProgress {
  const ProgressFunction* progress;
  std::mutex mutex;
  double shown = 0.0;
};

bool onBuildProgress(void* data, double done) {
  auto* p = static_cast<BuildProgress*>(data);
  std::unique_lock<std::mutex> lock(p->mutex, std::try_to_lock);
  if (lock.owns_lock() && done >= p->shown + 0.05) {
    p->shown = done;
    (*p->progress)(done);
  }
  return true;
}

// The rays Embree takes: finite, origin and direction within kEmbreeReach, 0 <= tnear <= tfar.
bool withinReach(const float v[3]) {
  for (int k = 0; k < 3; ++k) {
    if (!(std::fabs(v[k]) <= kEmbreeReach)) return false;
  }
  return true;
}

bool rayTaken(const float origin[3], const float direction[3], float tnear, float tfar) {
  return withinReach(origin) && withinReach(direction) && tnear >= 0.0f &&
         tnear <= std::numeric_limits<float>::max() && tfar >= tnear;
}

}  // namespace

RayScene::RayScene(const Scene& s, const ProgressFunction& progress) : impl_(std::make_unique<Impl>()) {
  // Bounds of the vertices in use, each within the reach of single precision rays.
  double largest = 0;
  for (const Vec3& p : s.vertices) {
    largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    if (!(largest <= kLargestCoordinate)) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "the model reaches %.4g from the origin, beyond the %.0e the ray tracing "
                    "kernels follow; scale it down",
                    std::isfinite(largest) ? largest : std::fabs(p.x + p.y + p.z), kLargestCoordinate);
      throw RenderError(kExitInput, text);
    }
  }
  if (!s.vertices.empty()) {
    Vec3 lo = s.vertices[0], hi = s.vertices[0];
    for (const Vec3& p : s.vertices) {
      lo = Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // Room for the single precision vertices and a ray origin rounded beside them.
    const double room = 1e-5 * (largest + (hi.x - lo.x) + (hi.y - lo.y) + (hi.z - lo.z)) + 1e-30;
    impl_->lo = Vec3{lo.x - room, lo.y - room, lo.z - room};
    impl_->hi = Vec3{hi.x + room, hi.y + room, hi.z + room};
  }
  impl_->device = rtcNewDevice(nullptr);
  if (!impl_->device) throw RenderError(kExitInput, "the ray tracing kernels could not start");
  rtcSetDeviceErrorFunction(
      impl_->device,
      [](void* user, RTCError, const char* text) { static_cast<Impl*>(user)->error = text ? text : ""; },
      impl_.get());
  impl_->scene = rtcNewScene(impl_->device);
  // Watertight: a ray along a shared edge meets one of its triangles, never the gap between
  // them (the overlay's hidden lines would show through there).
  // The context's filter lets packets of rays find their ties (ray_packets.cpp).
  rtcSetSceneFlags(impl_->scene, RTC_SCENE_FLAG_ROBUST | RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
  const std::unique_ptr<RTCGeometryTy, void (*)(RTCGeometry)> owned(
      rtcNewGeometry(impl_->device, RTC_GEOMETRY_TYPE_TRIANGLE), rtcReleaseGeometry);
  RTCGeometry geometry = owned.get();
  if (!geometry) throw impl_->failure("the scene does not fit the ray tracing kernels");
  auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                        RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                        s.vertices.size()));
  auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                           RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                                           s.triangles.size() / 3));
  if (!v || !t) throw impl_->failure("the scene does not fit the ray tracing kernels");
  for (std::size_t i = 0; i < s.vertices.size(); ++i) {
    v[3 * i] = static_cast<float>(s.vertices[i].x);
    v[3 * i + 1] = static_cast<float>(s.vertices[i].y);
    v[3 * i + 2] = static_cast<float>(s.vertices[i].z);
  }
  std::copy(s.triangles.begin(), s.triangles.end(), t);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(impl_->scene, geometry);
  BuildProgress watch{&progress, {}, 0.0};
  if (progress) rtcSetSceneProgressMonitorFunction(impl_->scene, onBuildProgress, &watch);
  rtcCommitScene(impl_->scene);
  if (progress) {
    rtcSetSceneProgressMonitorFunction(impl_->scene, nullptr, nullptr);
    progress(1.0);
  }
  if (rtcGetDeviceError(impl_->device) != RTC_ERROR_NONE) {
    throw impl_->failure("the ray tracing kernels could not build the scene's ray structure");
  }
}

RayScene::~RayScene() = default;

bool RayScene::intersect(const float origin[3], const float direction[3], float tfar,
                         Hit* hit) const {
  if (!rayTaken(origin, direction, 0.0f, tfar)) return false;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRayHit rh;
  rh.ray.org_x = origin[0];
  rh.ray.org_y = origin[1];
  rh.ray.org_z = origin[2];
  rh.ray.dir_x = direction[0];
  rh.ray.dir_y = direction[1];
  rh.ray.dir_z = direction[2];
  rh.ray.tnear = 0.0f;
  rh.ray.tfar = tfar;
  rh.ray.time = 0.0f;
  rh.ray.mask = 0xFFFFFFFFu;
  rh.ray.id = 0;
  rh.ray.flags = 0;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(impl_->scene, &context, &rh);
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
  hit->t = rh.ray.tfar;
  hit->triangle = rh.hit.primID;
  hit->nx = rh.hit.Ng_x;
  hit->ny = rh.hit.Ng_y;
  hit->nz = rh.hit.Ng_z;
  hit->u = rh.hit.u;
  hit->v = rh.hit.v;
  return true;
}

bool RayScene::kernelRay(const RayResult& ray, float origin[3], float direction[3], double* entry) const {
  // Where the ray enters the scene's bounds (slab by slab); a ray that misses them misses.
  const double o[3] = {ray.rayOrigin.x, ray.rayOrigin.y, ray.rayOrigin.z};
  const double d[3] = {ray.rayDirection.x, ray.rayDirection.y, ray.rayDirection.z};
  const double lo[3] = {impl_->lo.x, impl_->lo.y, impl_->lo.z};
  const double hi[3] = {impl_->hi.x, impl_->hi.y, impl_->hi.z};
  double enter = 0.0, leave = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(o[k]) || !std::isfinite(d[k])) return false;
    if (d[k] == 0) {
      if (o[k] < lo[k] || o[k] > hi[k]) return false;
      continue;
    }
    double a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
    if (a > b) std::swap(a, b);
    enter = std::max(enter, a), leave = std::min(leave, b);
  }
  if (!(enter <= leave)) return false;
  // Start there, in double precision, and take the rest at single precision.
  for (int k = 0; k < 3; ++k) {
    if (!(std::fabs(o[k] + enter * d[k]) <= kEmbreeReach) || !(std::fabs(d[k]) <= kEmbreeReach)) return false;
  }
  for (int k = 0; k < 3; ++k) {
    origin[k] = static_cast<float>(o[k] + enter * d[k]);
    direction[k] = static_cast<float>(d[k]);
  }
  *entry = enter;
  return rayTaken(origin, direction, 0.0f, std::numeric_limits<float>::infinity());
}

bool RayScene::intersect(const RayResult& ray, Hit* hit) const {
  float origin[3], direction[3];
  double enter;
  if (!kernelRay(ray, origin, direction, &enter)) return false;
  if (!intersect(origin, direction, std::numeric_limits<float>::infinity(), hit)) return false;
  hit->t += enter;
  return true;
}

RTCSceneTy* RayScene::kernelScene() const { return impl_->scene; }

void RayScene::kernelBounds(Vec3* lo, Vec3* hi) const {
  *lo = impl_->lo;
  *hi = impl_->hi;
}

bool RayScene::takes(const float origin[3], const float direction[3], float tnear, float tfar) {
  return rayTaken(origin, direction, tnear, tfar);
}

bool RayScene::occluded(const float origin[3], const float direction[3], float tnear,
                        float tfar) const {
  if (!rayTaken(origin, direction, tnear, tfar)) return false;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRay ray;
  ray.org_x = origin[0];
  ray.org_y = origin[1];
  ray.org_z = origin[2];
  ray.dir_x = direction[0];
  ray.dir_y = direction[1];
  ray.dir_z = direction[2];
  ray.tnear = tnear;
  ray.tfar = tfar;
  ray.time = 0.0f;
  ray.mask = 0xFFFFFFFFu;
  ray.id = 0;
  ray.flags = 0;
  rtcOccluded1(impl_->scene, &context, &ray);
  return ray.tfar < 0.0f;
}

namespace {

bool known(const Normal& n) { return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z) && (n.x || n.y || n.z); }

// The angle of a triangle at its corner a, between its sides to b and to c.
double cornerAngle(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  return std::atan2(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), u.x * v.x + u.y * v.y + u.z * v.z);
}

}  // namespace

void smoothNormals(Scene& s) {
  const std::size_t count = s.triangleCount(), corners = 3 * count;
  const std::size_t threads = count < 50000 ? 1 : workerThreads();
  const std::size_t blocks = threads == 1 ? 1 : 16 * threads;
  auto eachTriangle = [&](const auto& f) {
    parallelFor(blocks, threads, [&](std::size_t k) {
      for (std::size_t t = count * k / blocks; t < count * (k + 1) / blocks; ++t) f(t);
    });
  };
  if (s.normals.size() != corners) {
    s.normals.clear();
    resizeOnThreads(s.normals, corners, threads);
  }
  // The corners without a normal, each for now its triangle's normal weighted by its angle there.
  std::vector<char> own;
  resizeOnThreads(own, corners, threads);
  eachTriangle([&](std::size_t t) {
    const std::uint32_t* v = &s.triangles[3 * t];
    const Vec3 n = s.normal(static_cast<std::uint32_t>(t));
    for (int k = 0; k < 3; ++k) {
      Normal& c = s.normals[3 * t + k];
      own[3 * t + k] = known(c);
      if (own[3 * t + k]) continue;
      const double angle = cornerAngle(s.vertices[v[k]], s.vertices[v[(k + 1) % 3]], s.vertices[v[(k + 2) % 3]]);
      c = Normal{static_cast<float>(angle * n.x), static_cast<float>(angle * n.y), static_cast<float>(angle * n.z)};
    }
  });
  if (std::all_of(own.begin(), own.end(), [](char c) { return c != 0; })) return;
  // The corners at one vertex of two triangles that meet smoothly across an edge are one
  // group, named by its first corner.
  std::vector<std::uint32_t> group;
  resizeOnThreads(group, corners, threads);
  eachTriangle([&](std::size_t t) {
    for (std::size_t c = 3 * t; c < 3 * t + 3; ++c) group[c] = static_cast<std::uint32_t>(c);
  });
  auto root = [&](std::uint32_t c) {
    while (group[c] != c) c = group[c] = group[group[c]];
    return c;
  };
  auto cornerAt = [&](std::uint32_t t, std::uint32_t v) {
    const std::uint32_t* c = &s.triangles[3 * static_cast<std::size_t>(t)];
    return 3 * t + (c[0] == v ? 0 : c[1] == v ? 1 : 2);
  };
  const float smooth = static_cast<float>(std::cos(kSmoothAngleDegrees * 3.14159265358979323846 / 180.0));
  for (const MeshEdge& e : s.edges) {
    if (e.boundary || !(e.cosine > smooth)) continue;
    for (const std::uint32_t v : {e.a, e.b}) {
      const std::uint32_t p = cornerAt(e.left, v), q = cornerAt(e.right, v);
      if (own[p] || own[q]) continue;  // a file's own normals stay as it gives them
      const std::uint32_t a = root(p), b = root(q);
      if (a != b) group[std::max(a, b)] = std::min(a, b);
    }
  }
  // Each corner's group's sum, gathered at its first corner (which comes before the others).
  for (std::size_t c = 0; c < corners; ++c) {
    group[c] = group[group[c]];
    if (group[c] == c) continue;
    Normal& to = s.normals[group[c]];
    const Normal& from = s.normals[c];
    to.x += from.x, to.y += from.y, to.z += from.z;
  }
  auto unit = [&](std::size_t c) {
    Normal& n = s.normals[c];
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > 0) {
      n = Normal{n.x / length, n.y / length, n.z / length};
    } else {
      const Vec3 f = s.normal(static_cast<std::uint32_t>(c / 3));
      n = Normal{static_cast<float>(f.x), static_cast<float>(f.y), static_cast<float>(f.z)};
    }
  };
  eachTriangle([&](std::size_t t) {
    for (std::size_t c = 3 * t; c < 3 * t + 3; ++c) {
      if (!own[c] && group[c] == c) unit(c);
    }
  });
  eachTriangle([&](std::size_t t) {
    for (std::size_t c = 3 * t; c < 3 * t + 3; ++c) {
      if (!own[c] && group[c] != c) s.normals[c] = s.normals[group[c]];
    }
  });
}

}  // namespace velqua::render
