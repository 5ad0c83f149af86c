// Embree's acceleration structure over a scene: its device and scene owned whole, its own
// error messages kept, its rays checked before the kernels take them.
#include "ray_scene.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "render_error.h"

namespace velqua::render {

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
    return RenderError(Failed::kInput, error.empty() ? what : what + " (" + error + ")");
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
  // Bounds of the vertices in use, each within the reach of single precision rays, in one pass.
  double largest = 0;
  Vec3 lo = s.vertices.empty() ? Vec3{0, 0, 0} : s.vertices[0], hi = lo;
  for (const Vec3& p : s.vertices) {
    largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    if (!(largest <= kLargestCoordinate)) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "the model reaches %.4g from the origin, beyond the %.0e the ray tracing "
                    "kernels follow; scale it down",
                    std::isfinite(largest) ? largest : std::fabs(p.x + p.y + p.z), kLargestCoordinate);
      throw RenderError(Failed::kInput, text);
    }
    lo = Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  if (!s.vertices.empty()) {
    // Room for the single precision vertices and a ray origin rounded beside them.
    const double room = 1e-5 * (largest + (hi.x - lo.x) + (hi.y - lo.y) + (hi.z - lo.z)) + 1e-30;
    impl_->lo = Vec3{lo.x - room, lo.y - room, lo.z - room};
    impl_->hi = Vec3{hi.x + room, hi.y + room, hi.z + room};
  }
  impl_->device = rtcNewDevice(nullptr);
  if (!impl_->device) throw RenderError(Failed::kInput, "the ray tracing kernels could not start");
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
  // Within the kernels' reach in double precision, so in single precision too.
  for (int k = 0; k < 3; ++k) {
    origin[k] = static_cast<float>(o[k] + enter * d[k]);
    direction[k] = static_cast<float>(d[k]);
  }
  *entry = enter;
  return true;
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

}  // namespace velqua::render
