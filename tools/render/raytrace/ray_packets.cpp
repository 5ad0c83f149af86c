#include "ray_packets.h"

#include <embree3/rtcore.h>
#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>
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

// The widest instructions the packets take: as wide as the processor goes unless the tests
// cap them.
std::atomic<PacketInstructions> instructionCap{PacketInstructions::kAvx512};

// Whether the processor has a level's instructions (asked once, when first needed).
bool processorHas(PacketInstructions level) {
  static const bool avx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f"));
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return level == PacketInstructions::kAvx512 ? avx512 : level == PacketInstructions::kAvx2 ? avx2 : true;
}

// Whether the packets take a level's instructions: the processor has them and the cap allows them.
bool takes(PacketInstructions level) {
  return processorHas(level) && instructionCap.load(std::memory_order_relaxed) <= level;
}

// Sixteen floats at a time; four doubles at a time.
bool sixteenWide() { return takes(PacketInstructions::kAvx512); }
bool fourWide() { return takes(PacketInstructions::kAvx2); }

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
  RTCIntersectContext context;       // first, as the kernels see it
  alignas(64) float t[kPacketRays];  // the nearest hit of each ray, or infinity
  unsigned tied;                     // a bit a ray: a second triangle within a hair of its nearest
};

// One candidate hit of a lane: kept, its reach set a hair beyond it, if it is the nearest yet;
// refused, and the lane marked tied, if it lies at or beyond the nearest. The kept hit itself
// is what the kernels write into the packet.
void keepLane(HitContext* c, const RTCFilterFunctionNArguments* args, unsigned i) {
  float& reach = RTCRayN_tfar(args->ray, args->N, i);
  const float t = reach;  // the candidate's distance
  const unsigned lane = RTCRayN_id(args->ray, args->N, i);
  if (!(t < c->t[lane])) {
    c->tied |= 1u << lane;
    args->valid[i] = 0;
    return;
  }
  c->tied = (c->tied & ~(1u << lane)) | static_cast<unsigned>(t >= c->t[lane] * (1.0f - kTieWindow)) << lane;
  c->t[lane] = t;
  reach = t * (1.0f + kTieWindow);
}

// The same for a whole packet of sixteen in lane order at once. The kernels read the reaches and
// the valid lanes back a vector at a time, so each is written whole: lane by lane, every such
// read waited on sixteen stores.
__attribute__((target("avx512f"))) bool keepSixteen(HitContext* c, const RTCFilterFunctionNArguments* args) {
  float* reach = &RTCRayN_tfar(args->ray, kPacketRays, 0);
  const __m512i id = _mm512_loadu_si512(&RTCRayN_id(args->ray, kPacketRays, 0));
  if (_mm512_cmpneq_epi32_mask(id, _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15))) return false;
  const __m512i valid = _mm512_loadu_si512(args->valid);
  const __mmask16 candidate = _mm512_cmpeq_epi32_mask(valid, _mm512_set1_epi32(-1));
  const __m512 t = _mm512_loadu_ps(reach), nearest = _mm512_load_ps(c->t);
  const __mmask16 nearer = _mm512_mask_cmp_ps_mask(candidate, t, nearest, _CMP_LT_OQ);
  const __mmask16 beyond = candidate & ~nearer;
  const __mmask16 within =
      _mm512_mask_cmp_ps_mask(nearer, t, _mm512_mul_ps(nearest, _mm512_set1_ps(1.0f - kTieWindow)), _CMP_GE_OQ);
  c->tied = (c->tied & ~static_cast<unsigned>(candidate)) | beyond | within;
  _mm512_store_ps(c->t, _mm512_mask_blend_ps(nearer, nearest, t));
  _mm512_storeu_ps(reach, _mm512_mask_blend_ps(nearer, t, _mm512_mul_ps(t, _mm512_set1_ps(1.0f + kTieWindow))));
  _mm512_storeu_si512(args->valid, _mm512_mask_blend_epi32(beyond, valid, _mm512_setzero_si512()));
  return true;
}

// Every candidate hit of a packet of any width, lane by lane.
void keepLanes(const RTCFilterFunctionNArguments* args) {
  auto* c = reinterpret_cast<HitContext*>(args->context);
  for (unsigned i = 0; i < args->N; ++i) {
    if (args->valid[i] == -1) keepLane(c, args, i);
  }
}

// The candidate hits of a packet of sixteen at once; lane by lane where the kernels hand over
// another width or the lanes out of order.
void keepNearestSixteen(const RTCFilterFunctionNArguments* args) {
  if (args->N != kPacketRays || !keepSixteen(reinterpret_cast<HitContext*>(args->context), args)) keepLanes(args);
}

// The camera rays of a packet lane by lane: their origins and directions by axis, as the
// module gives them, and what the kernels take of them.
struct alignas(64) CameraLanes {
  double o[3][kPacketRays], d[3][kPacketRays];
  double enter[kPacketRays];    // how far each origin moves up along its ray
  long long miss[kPacketRays];  // 1 where a ray is not taken
  float origin[3][kPacketRays], direction[3][kPacketRays];
};

// Each lane's ray as RayScene::kernelRay takes it (the same steps, so the same bits), with no
// branch from lane to lane, so that the compiler runs the lanes side by side.
inline __attribute__((always_inline)) void takeLanes(const double lo[3], const double hi[3], CameraLanes& r) {
  constexpr double kFinite = std::numeric_limits<double>::max();
  for (int i = 0; i < kPacketRays; ++i) {
    // Where the ray enters the box and leaves it, slab by slab; a slab that it runs along
    // holds it or not at all, and a coordinate that is not finite misses.
    double enter = 0.0, leave = std::numeric_limits<double>::infinity();
    long long miss = 0;
    for (int k = 0; k < 3; ++k) {
      const double o = r.o[k][i], d = r.d[k][i];
      const double a = (lo[k] - o) / d, b = (hi[k] - o) / d;
      const double from = a > b ? b : a, to = a > b ? a : b;
      const long long along = d == 0;
      miss |= static_cast<long long>(!(std::fabs(o) <= kFinite)) | static_cast<long long>(!(std::fabs(d) <= kFinite)) |
              (along & (static_cast<long long>(o < lo[k]) | static_cast<long long>(o > hi[k])));
      enter = (!along & (enter < from)) ? from : enter;
      leave = (!along & (to < leave)) ? to : leave;
    }
    miss |= static_cast<long long>(!(enter <= leave));
    // The origin moved up to there in double precision, the rest taken at single precision;
    // within the kernels' reach in double precision, so in single precision too.
    for (int k = 0; k < 3; ++k) {
      const double p = r.o[k][i] + enter * r.d[k][i];
      miss |= static_cast<long long>(!(std::fabs(p) <= kEmbreeReach)) |
              static_cast<long long>(!(std::fabs(r.d[k][i]) <= kEmbreeReach));
      r.origin[k][i] = static_cast<float>(p);
      r.direction[k][i] = static_cast<float>(r.d[k][i]);
    }
    r.enter[i] = enter;
    r.miss[i] = miss;
  }
}

__attribute__((target("avx2"))) void takeLanesAvx2(const double lo[3], const double hi[3], CameraLanes& r) {
  takeLanes(lo, hi, r);
}
void takeLanesPlain(const double lo[3], const double hi[3], CameraLanes& r) { takeLanes(lo, hi, r); }

// The lanes four at a time where the processor can (eight at a time gained nothing more).
void takeLanesHere(const double lo[3], const double hi[3], CameraLanes& r) {
  if (fourWide()) takeLanesAvx2(lo, hi, r);
  else takeLanesPlain(lo, hi, r);
}

// A tile's one direction, its reciprocal, and each slab's near and far side along it.
constexpr double kApart = 1e-12, kTiny = 1e-290;  // far beyond the reciprocals' error
struct OneDirection {
  double d[3], rd[3], nearSide[3], farSide[3];
  // False where the direction runs along a slab, is not finite or is too small to invert.
  bool set(const double lo[3], const double hi[3], const CameraLanes& r) {
    for (int k = 0; k < 3; ++k) {
      d[k] = r.d[k][0];
      rd[k] = 1.0 / d[k];
      if (!(std::fabs(d[k]) <= kEmbreeReach) || d[k] == 0 || !(std::fabs(rd[k]) <= std::numeric_limits<double>::max())) {
        return false;
      }
      nearSide[k] = d[k] > 0 ? lo[k] : hi[k];
      farSide[k] = d[k] > 0 ? hi[k] : lo[k];
    }
    return true;
  }
};

// Rays of one direction (a parallel camera's tile), each taken as RayScene::kernelRay takes it,
// to the bit, with one division a ray where kernelRay has six, eight lanes at a time in the
// processor's 512-bit vectors. Each slab's near and far side are the same for every ray, and
// its distances are first found with the direction's reciprocal, within a few units in the last
// place: that shows which side the ray enters by last and whether it leaves before, and only
// that distance is then divided out as kernelRay divides it. False, with nothing decided, where
// the direction runs along a slab or is not finite, or the reciprocals leave two candidates too
// close to tell apart (the general way takes those).
__attribute__((target("avx512f"))) bool takeParallelSixteen(const double lo[3], const double hi[3], int count,
                                                            CameraLanes& r) {
  OneDirection one;
  if (!one.set(lo, hi, r)) return false;
  const double *d = one.d, *rd = one.rd, *nearSide = one.nearSide, *farSide = one.farSide;
  const __m512d apart = _mm512_set1_pd(kApart), tiny = _mm512_set1_pd(kTiny), reach = _mm512_set1_pd(kEmbreeReach);
  unsigned unsure = 0;
  __m256 origin[2][3];  // each half's origins in single precision
  for (int h = 0; h < kPacketRays; h += 8) {
    // The last side entered (none, 0, where the origin is already within) and the first side
    // left, and the entry's steps as kernelRay takes them: 0 / 1 is that 0.
    __m512d first = _mm512_setzero_pd(), leave = _mm512_set1_pd(std::numeric_limits<double>::infinity());
    __m512d num = _mm512_setzero_pd(), den = _mm512_set1_pd(1.0), o[3], from[3];
    for (int k = 0; k < 3; ++k) {
      o[k] = _mm512_load_pd(&r.o[k][h]);
      const __m512d toNear = _mm512_sub_pd(_mm512_set1_pd(nearSide[k]), o[k]);
      from[k] = _mm512_mul_pd(toNear, _mm512_set1_pd(rd[k]));
      const __m512d to = _mm512_mul_pd(_mm512_sub_pd(_mm512_set1_pd(farSide[k]), o[k]), _mm512_set1_pd(rd[k]));
      const __mmask8 later = _mm512_cmp_pd_mask(first, from[k], _CMP_LT_OQ);
      first = _mm512_mask_blend_pd(later, first, from[k]);
      num = _mm512_mask_blend_pd(later, num, toNear);
      den = _mm512_mask_blend_pd(later, den, _mm512_set1_pd(d[k]));
      leave = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(to, leave, _CMP_LT_OQ), leave, to);
    }
    // Too close to tell: two of the candidates (none, and each side entered) within a hair of
    // the last side entered, or the first side left within a hair of it.
    const __m512d hair = _mm512_add_pd(_mm512_mul_pd(apart, _mm512_abs_pd(first)), tiny);
    const __mmask8 c0 = _mm512_cmp_pd_mask(first, hair, _CMP_LE_OQ);
    __mmask8 c[3];
    for (int k = 0; k < 3; ++k) c[k] = _mm512_cmp_pd_mask(_mm512_sub_pd(first, from[k]), hair, _CMP_LE_OQ);
    const auto twoClose = static_cast<__mmask8>((c0 & (c[0] | c[1] | c[2])) | (c[0] & (c[1] | c[2])) | (c[1] & c[2]));
    const __mmask8 leavesClose = static_cast<__mmask8>(~_mm512_cmp_pd_mask(
        _mm512_abs_pd(_mm512_sub_pd(leave, first)), _mm512_add_pd(hair, _mm512_mul_pd(apart, _mm512_abs_pd(leave))), _CMP_GT_OQ));
    const unsigned taken = count - h >= 8 ? 0xFFu : count > h ? (1u << (count - h)) - 1 : 0u;
    unsure |= ((twoClose | leavesClose) & taken) << h;
    // An origin that is not finite moves to one that is not finite either, and so misses.
    const __m512d enter = _mm512_div_pd(num, den);
    auto miss = static_cast<__mmask8>(~_mm512_cmp_pd_mask(first, leave, _CMP_LE_OQ));
    for (int k = 0; k < 3; ++k) {
      const __m512d p = _mm512_add_pd(o[k], _mm512_mul_pd(enter, _mm512_set1_pd(d[k])));
      miss |= static_cast<__mmask8>(~_mm512_cmp_pd_mask(_mm512_abs_pd(p), reach, _CMP_LE_OQ));
      origin[h / 8][k] = _mm512_maskz_cvtpd_ps(0xFF, p);  // rounded to nearest, as a cast rounds
    }
    _mm512_store_pd(&r.enter[h], enter);
    _mm512_store_si512(&r.miss[h], _mm512_maskz_set1_epi64(miss, 1));
  }
  // Each lane list written whole, as the packet reads it.
  for (int k = 0; k < 3; ++k) {
    // (The masked forms: the plain ones leave GCC 12 warning of an unset vector.)
    const __m512d low = _mm512_maskz_insertf64x4(0xFF, _mm512_setzero_pd(), _mm256_castps_pd(origin[0][k]), 0);
    const __m512d both = _mm512_maskz_insertf64x4(0xFF, low, _mm256_castps_pd(origin[1][k]), 1);
    _mm512_store_ps(r.origin[k], _mm512_castpd_ps(both));
    _mm512_store_ps(r.direction[k], _mm512_set1_ps(static_cast<float>(d[k])));
  }
  return !unsure;
}

// Whether a packet's rays share one direction, bit for bit.
bool oneDirection(const RayResult* ray, int count) {
  bool one = true;
  for (int i = 1; i < count; ++i) one &= std::memcmp(&ray[i].rayDirection, &ray[0].rayDirection, sizeof(Vec3)) == 0;
  return one;
}

// A packet's camera rays in lanes, taken all at once; lanes beyond count stand still.
void takeCameraLanes(const RayScene& rays, const RayResult* ray, int count, CameraLanes& lanes) {
  for (int i = 0; i < kPacketRays; ++i) {
    const Vec3 o = i < count ? ray[i].rayOrigin : Vec3{0, 0, 0}, d = i < count ? ray[i].rayDirection : Vec3{0, 0, 0};
    lanes.o[0][i] = o.x, lanes.o[1][i] = o.y, lanes.o[2][i] = o.z;
    lanes.d[0][i] = d.x, lanes.d[1][i] = d.y, lanes.d[2][i] = d.z;
  }
  Vec3 low, high;
  rays.kernelBounds(&low, &high);
  const double lo[3] = {low.x, low.y, low.z}, hi[3] = {high.x, high.y, high.z};
  // The one-direction way only where the processor takes it; the directions compared only then.
  if (sixteenWide() && oneDirection(ray, count) && takeParallelSixteen(lo, hi, count, lanes)) return;
  takeLanesHere(lo, hi, lanes);
}

// A whole packet of sixteen set from its lanes at once, each field a vector, as the kernels read
// them back: lane by lane, each such read waited on sixteen stores.
__attribute__((target("avx512f"))) void setSixteen(const CameraLanes& lanes, int count, int* valid, HitContext& c,
                                                   RTCRayHit16& rh) {
  const __m512 zero = _mm512_setzero_ps(), inf = _mm512_set1_ps(std::numeric_limits<float>::infinity());
  float* const to[6] = {rh.ray.org_x, rh.ray.org_y, rh.ray.org_z, rh.ray.dir_x, rh.ray.dir_y, rh.ray.dir_z};
  for (int k = 0; k < 3; ++k) {
    _mm512_store_ps(to[k], _mm512_load_ps(lanes.origin[k]));
    _mm512_store_ps(to[3 + k], _mm512_load_ps(lanes.direction[k]));
  }
  _mm512_store_ps(rh.ray.tnear, zero);
  _mm512_store_ps(rh.ray.tfar, inf);
  _mm512_store_ps(rh.ray.time, zero);
  _mm512_store_ps(c.t, inf);
  const __m512i none = _mm512_set1_epi32(-1);
  _mm512_store_si512(rh.ray.mask, none);
  _mm512_store_si512(rh.ray.id, _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  _mm512_store_si512(rh.ray.flags, _mm512_setzero_si512());
  _mm512_store_si512(rh.hit.geomID, none);
  _mm512_store_si512(rh.hit.instID[0], none);
  // Taken: within count and not missed.
  const __mmask16 missed = static_cast<__mmask16>(
      _mm512_test_epi64_mask(_mm512_load_si512(lanes.miss), _mm512_load_si512(lanes.miss)) |
      _mm512_test_epi64_mask(_mm512_load_si512(lanes.miss + 8), _mm512_load_si512(lanes.miss + 8)) << 8);
  const __mmask16 taken = static_cast<__mmask16>(~missed & ((1u << count) - 1));
  _mm512_store_si512(valid, _mm512_maskz_mov_epi32(taken, none));
}

template <int K>
void intersectK(const RayScene& rays, const RayResult* ray, int count, Hit* hits, bool* found) {
  alignas(64) int valid[K];
  alignas(64) RayHitPacket<K> rh;
  // A whole packet of sixteen set and filtered a vector at a time where the processor can.
  const bool whole = K == kPacketRays && sixteenWide();
  HitContext c;
  c.context = coherentContext();
  c.context.filter = whole ? keepNearestSixteen : keepLanes;
  c.tied = 0;
  CameraLanes lanes;
  takeCameraLanes(rays, ray, count, lanes);
  if constexpr (K == kPacketRays) {
    if (whole) setSixteen(lanes, count, valid, c, rh);
  }
  for (int i = 0; i < K && !whole; ++i) {
    c.t[i] = std::numeric_limits<float>::infinity();
    valid[i] = i < count && !lanes.miss[i] ? -1 : 0;
    // Every lane set, taken or not: a branch a lane costs more than the stores.
    const float origin[3] = {lanes.origin[0][i], lanes.origin[1][i], lanes.origin[2][i]};
    const float direction[3] = {lanes.direction[0][i], lanes.direction[1][i], lanes.direction[2][i]};
    setLane(rh.ray, i, origin, direction, 0.0f, std::numeric_limits<float>::infinity());
    rh.hit.geomID[i] = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0][i] = RTC_INVALID_GEOMETRY_ID;
  }
  intersectN<K>(valid, rays.kernelScene(), &c.context, &rh);
  for (int i = 0; i < count; ++i) {
    found[i] = valid[i] && c.t[i] < std::numeric_limits<float>::infinity();
    if (!found[i]) continue;
    const float u = rh.hit.u[i], v = rh.hit.v[i];
    if ((c.tied >> i & 1) || !(u > kNearEdge && v > kNearEdge && u + v < 1.0f - kNearEdge)) {
      // Alone, from where the lane already starts: as rays.intersect(ray[i]) traces it.
      const float origin[3] = {lanes.origin[0][i], lanes.origin[1][i], lanes.origin[2][i]};
      const float direction[3] = {lanes.direction[0][i], lanes.direction[1][i], lanes.direction[2][i]};
      found[i] = rays.intersect(origin, direction, std::numeric_limits<float>::infinity(), &hits[i]);
      if (found[i]) hits[i].t += lanes.enter[i];
      continue;
    }
    hits[i].t = c.t[i];
    hits[i].t += lanes.enter[i];
    hits[i].triangle = rh.hit.primID[i];
    hits[i].nx = rh.hit.Ng_x[i];
    hits[i].ny = rh.hit.Ng_y[i];
    hits[i].nz = rh.hit.Ng_z[i];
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

bool limitPacketInstructions(PacketInstructions level) {
  instructionCap.store(level, std::memory_order_relaxed);
  return processorHas(level);
}

void kernelRays(const RayScene& rays, const RayResult* ray, int count, float (*origin)[3], float (*direction)[3],
                double* entry, bool* taken) {
  CameraLanes lanes;
  takeCameraLanes(rays, ray, count, lanes);
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) origin[i][k] = lanes.origin[k][i], direction[i][k] = lanes.direction[k][i];
    entry[i] = lanes.enter[i];
    taken[i] = !lanes.miss[i];
  }
}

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
