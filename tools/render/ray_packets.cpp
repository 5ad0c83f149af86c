#include "ray_packets.h"

#include <embree3/rtcore.h>

#include <limits>

namespace velqua::render {

namespace {

// Embree's packets of 4, 8 and 16 rays; the smallest that holds a packet's rays is traced.
template <int K>
struct Packet;
template <>
struct Packet<4> {
  using RayHit = RTCRayHit4;
  using Ray = RTCRay4;
  static void intersect(const int* valid, RTCScene s, RTCIntersectContext* c, RayHit* r) { rtcIntersect4(valid, s, c, r); }
  static void occluded(const int* valid, RTCScene s, RTCIntersectContext* c, Ray* r) { rtcOccluded4(valid, s, c, r); }
};
template <>
struct Packet<8> {
  using RayHit = RTCRayHit8;
  using Ray = RTCRay8;
  static void intersect(const int* valid, RTCScene s, RTCIntersectContext* c, RayHit* r) { rtcIntersect8(valid, s, c, r); }
  static void occluded(const int* valid, RTCScene s, RTCIntersectContext* c, Ray* r) { rtcOccluded8(valid, s, c, r); }
};
template <>
struct Packet<16> {
  using RayHit = RTCRayHit16;
  using Ray = RTCRay16;
  static void intersect(const int* valid, RTCScene s, RTCIntersectContext* c, RayHit* r) { rtcIntersect16(valid, s, c, r); }
  static void occluded(const int* valid, RTCScene s, RTCIntersectContext* c, Ray* r) { rtcOccluded16(valid, s, c, r); }
};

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
// very edge the packet's test and the single ray's may decide apart. So a packet's hits on or
// beside an edge, and those with a second triangle within a hair of them, are traced again
// alone, as every ray once was.
constexpr float kTieWindow = 1e-6f;  // relative to the hit's distance
constexpr float kNearEdge = 1e-4f;   // in the hit's barycentric coordinates

// The check's context: each lane's own triangle is no second one.
struct TieContext {
  RTCIntersectContext context;  // first, as the kernels see it
  unsigned own[kPacketRays];
};

void skipOwnTriangle(const RTCFilterFunctionNArguments* args) {
  const auto* c = reinterpret_cast<const TieContext*>(args->context);
  for (unsigned i = 0; i < args->N; ++i) {
    if (args->valid[i] != -1) continue;
    if (RTCHitN_primID(args->hit, args->N, i) == c->own[RTCRayN_id(args->ray, args->N, i)]) args->valid[i] = 0;
  }
}

template <int K>
void intersectK(const RayScene& rays, const RayResult* ray, int count, Hit* hits, bool* found) {
  alignas(64) int valid[K];
  alignas(64) typename Packet<K>::RayHit rh;
  double enter[K];
  for (int i = 0; i < K; ++i) {
    float origin[3], direction[3];
    valid[i] = i < count && rays.kernelRay(ray[i], origin, direction, &enter[i]) ? -1 : 0;
    if (!valid[i]) continue;
    setLane(rh.ray, i, origin, direction, 0.0f, std::numeric_limits<float>::infinity());
    rh.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
  }
  RTCIntersectContext context = coherentContext();
  Packet<K>::intersect(valid, rays.kernelScene(), &context, &rh);
  // The hits' ties: the same rays again, over a hair about each hit, blind to its triangle.
  alignas(64) int hit[K];
  alignas(64) typename Packet<K>::Ray again;
  TieContext ties;
  ties.context = coherentContext();
  ties.context.filter = skipOwnTriangle;
  bool any = false;
  for (int i = 0; i < K; ++i) {
    hit[i] = valid[i] && rh.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID ? -1 : 0;
    if (!hit[i]) continue;
    any = true;
    const float t = rh.ray.tfar[i];
    const float origin[3] = {rh.ray.org_x[i], rh.ray.org_y[i], rh.ray.org_z[i]};
    const float direction[3] = {rh.ray.dir_x[i], rh.ray.dir_y[i], rh.ray.dir_z[i]};
    setLane(again, i, origin, direction, t * (1.0f - kTieWindow), t * (1.0f + kTieWindow));
    ties.own[i] = rh.hit.primID[i];
  }
  if (any) Packet<K>::occluded(hit, rays.kernelScene(), &ties.context, &again);
  for (int i = 0; i < count; ++i) {
    const float u = rh.hit.u[i], v = rh.hit.v[i];
    const bool nearEdge = !(u > kNearEdge && v > kNearEdge && u + v < 1.0f - kNearEdge);
    if (hit[i] && (nearEdge || again.tfar[i] < 0.0f)) {
      found[i] = rays.intersect(ray[i], &hits[i]);
      continue;
    }
    found[i] = valid[i] && rh.hit.geomID[i] != RTC_INVALID_GEOMETRY_ID;
    if (!found[i]) continue;
    hits[i].t = rh.ray.tfar[i];
    hits[i].t += enter[i];
    hits[i].triangle = rh.hit.primID[i];
    hits[i].nx = rh.hit.Ng_x[i];
    hits[i].ny = rh.hit.Ng_y[i];
    hits[i].nz = rh.hit.Ng_z[i];
  }
}

template <int K>
void occludedK(const RayScene& rays, const float (*origin)[3], const float direction[3], float tnear,
               float tfar, int count, bool* occluded) {
  alignas(64) int valid[K];
  alignas(64) typename Packet<K>::Ray r;
  for (int i = 0; i < K; ++i) {
    valid[i] = i < count && RayScene::takes(origin[i], direction, tnear, tfar) ? -1 : 0;
    if (valid[i]) setLane(r, i, origin[i], direction, tnear, tfar);
  }
  RTCIntersectContext context = coherentContext();
  Packet<K>::occluded(valid, rays.kernelScene(), &context, &r);
  for (int i = 0; i < count; ++i) occluded[i] = valid[i] && r.tfar[i] < 0.0f;
}

}  // namespace

void intersectPacket(const RayScene& rays, const RayResult* ray, int count, Hit* hits, bool* found) {
  if (count <= 4) intersectK<4>(rays, ray, count, hits, found);
  else if (count <= 8) intersectK<8>(rays, ray, count, hits, found);
  else intersectK<16>(rays, ray, count, hits, found);
}

void occludedPacket(const RayScene& rays, const float (*origin)[3], const float direction[3],
                    float tnear, float tfar, int count, bool* occluded) {
  if (count <= 4) occludedK<4>(rays, origin, direction, tnear, tfar, count, occluded);
  else if (count <= 8) occludedK<8>(rays, origin, direction, tnear, tfar, count, occluded);
  else occludedK<16>(rays, origin, direction, tnear, tfar, count, occluded);
}

}  // namespace velqua::render
