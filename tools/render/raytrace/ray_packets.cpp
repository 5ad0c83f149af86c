#include "ray_packets.h"

#include <embree3/rtcore.h>

#include <limits>
#include <type_traits>

namespace velqua::render {

namespace {

// Embree's packets of 4, 8 and 16 rays; the smallest that holds a packet's rays is traced.
template <int K>
using RayHitPacket = std::conditional_t<K == 4, RTCRayHit4, std::conditional_t<K == 8, RTCRayHit8, RTCRayHit16>>;
template <int K>
using RayPacket = std::conditional_t<K == 4, RTCRay4, std::conditional_t<K == 8, RTCRay8, RTCRay16>>;

template <int K>
void intersectN(const int* valid, RTCScene scene, RTCIntersectContext* context, RayHitPacket<K>* r) {
  if constexpr (K == 4) rtcIntersect4(valid, scene, context, r);
  else if constexpr (K == 8) rtcIntersect8(valid, scene, context, r);
  else rtcIntersect16(valid, scene, context, r);
}

template <int K>
void occludedN(const int* valid, RTCScene scene, RTCIntersectContext* context, RayPacket<K>* r) {
  if constexpr (K == 4) rtcOccluded4(valid, scene, context, r);
  else if constexpr (K == 8) rtcOccluded8(valid, scene, context, r);
  else rtcOccluded16(valid, scene, context, r);
}

// A packet's rays run side by side: the kernels trace them together.
RTCIntersectContext coherentContext() {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
  return context;
}

// Lane i of a packet: its origin, direction and span, as a single ray takes them.
template <class R>
void setLane(R& r, int i, const float origin[3], const float direction[3], float tnear, float tfar) {
  r.org_x[i] = origin[0];
  r.org_y[i] = origin[1];
  r.org_z[i] = origin[2];
  r.dir_x[i] = direction[0];
  r.dir_y[i] = direction[1];
  r.dir_z[i] = direction[2];
  r.tnear[i] = tnear;
  r.tfar[i] = tfar;
  r.time[i] = 0.0f;
  r.mask[i] = 0xFFFFFFFFu;
  r.id[i] = static_cast<unsigned>(i);
  r.flags[i] = 0;
}

// Where a ray meets two triangles at one distance (through an edge they share, or where one
// lies upon the other), the order in which the kernels come to them decides which one it
// reports, and a packet comes to them in another order than a ray alone; and on a triangle's
// very edge the packet's test and the single ray's may decide apart. So the packet's hits are
// kept here as the kernels find them, each ray's reach held a hair beyond its nearest hit so
// that a second triangle there is seen too, and the rays that hit an edge or two triangles
// within a hair are traced again alone, as every ray once was.
constexpr float kTieWindow = 1e-6f;  // relative to the hit's distance
constexpr float kNearEdge = 1e-4f;   // in the hit's barycentric coordinates

struct HitContext {
  RTCIntersectContext context;  // first, as the kernels see it
  float t[kPacketRays];         // the nearest hit of each ray, or infinity
  float u[kPacketRays], v[kPacketRays];
  float ng[3][kPacketRays];
  unsigned triangle[kPacketRays];
  bool tied[kPacketRays];
};

void keepNearest(const RTCFilterFunctionNArguments* args) {
  auto* c = reinterpret_cast<HitContext*>(args->context);
  const unsigned n = args->N;
  for (unsigned i = 0; i < n; ++i) {
    if (args->valid[i] != -1) continue;
    float& reach = RTCRayN_tfar(args->ray, n, i);
    const float t = reach;  // the new hit's distance
    const unsigned lane = RTCRayN_id(args->ray, n, i);
    if (!(t < c->t[lane])) {
      // A second triangle within a hair beyond the nearest.
      c->tied[lane] = true;
      args->valid[i] = 0;
      continue;
    }
    c->tied[lane] = t >= c->t[lane] * (1.0f - kTieWindow);
    c->t[lane] = t;
    c->u[lane] = RTCHitN_u(args->hit, n, i);
    c->v[lane] = RTCHitN_v(args->hit, n, i);
    c->ng[0][lane] = RTCHitN_Ng_x(args->hit, n, i);
    c->ng[1][lane] = RTCHitN_Ng_y(args->hit, n, i);
    c->ng[2][lane] = RTCHitN_Ng_z(args->hit, n, i);
    c->triangle[lane] = RTCHitN_primID(args->hit, n, i);
    reach = t * (1.0f + kTieWindow);
  }
}

template <int K>
void intersectK(const RayScene& rays, const RayResult* ray, int count, Hit* hits, bool* found) {
  alignas(64) int valid[K];
  alignas(64) RayHitPacket<K> rh;
  double enter[K];
  HitContext c;
  c.context = coherentContext();
  c.context.filter = keepNearest;
  for (int i = 0; i < K; ++i) {
    float origin[3], direction[3];
    c.t[i] = std::numeric_limits<float>::infinity();
    c.tied[i] = false;
    valid[i] = i < count && rays.kernelRay(ray[i], origin, direction, &enter[i]) ? -1 : 0;
    if (!valid[i]) continue;
    setLane(rh.ray, i, origin, direction, 0.0f, std::numeric_limits<float>::infinity());
    rh.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
  }
  intersectN<K>(valid, rays.kernelScene(), &c.context, &rh);
  for (int i = 0; i < count; ++i) {
    found[i] = valid[i] && c.t[i] < std::numeric_limits<float>::infinity();
    if (!found[i]) continue;
    const float u = c.u[i], v = c.v[i];
    if (c.tied[i] || !(u > kNearEdge && v > kNearEdge && u + v < 1.0f - kNearEdge)) {
      found[i] = rays.intersect(ray[i], &hits[i]);
      continue;
    }
    hits[i].t = c.t[i];
    hits[i].t += enter[i];
    hits[i].triangle = c.triangle[i];
    hits[i].nx = c.ng[0][i];
    hits[i].ny = c.ng[1][i];
    hits[i].nz = c.ng[2][i];
    hits[i].u = u;
    hits[i].v = v;
  }
}

template <int K>
void occludedK(const RayScene& rays, const float (*origin)[3], const float (*direction)[3], float tnear,
               float tfar, int count, bool coherent, bool* occluded) {
  alignas(64) int valid[K];
  alignas(64) RayPacket<K> r;
  for (int i = 0; i < K; ++i) {
    valid[i] = i < count && RayScene::takes(origin[i], direction[i], tnear, tfar) ? -1 : 0;
    if (valid[i]) setLane(r, i, origin[i], direction[i], tnear, tfar);
  }
  RTCIntersectContext context = coherentContext();
  if (!coherent) context.flags = RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
  occludedN<K>(valid, rays.kernelScene(), &context, &r);
  for (int i = 0; i < count; ++i) occluded[i] = valid[i] && r.tfar[i] < 0.0f;
}

}  // namespace

void intersectPacket(const RayScene& rays, const RayResult* ray, int count, Hit* hits, bool* found) {
  if (count <= 4) intersectK<4>(rays, ray, count, hits, found);
  else if (count <= 8) intersectK<8>(rays, ray, count, hits, found);
  else intersectK<16>(rays, ray, count, hits, found);
}

void occludedPacket(const RayScene& rays, const float (*origin)[3], const float (*direction)[3],
                    float tnear, float tfar, int count, bool coherent, bool* occluded) {
  if (count <= 4) occludedK<4>(rays, origin, direction, tnear, tfar, count, coherent, occluded);
  else if (count <= 8) occludedK<8>(rays, origin, direction, tnear, tfar, count, coherent, occluded);
  else occludedK<16>(rays, origin, direction, tnear, tfar, count, coherent, occluded);
}

}  // namespace velqua::render
