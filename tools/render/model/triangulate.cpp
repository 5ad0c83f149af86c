#include "triangulate.h"

#include <cmath>

namespace velqua::render {

namespace {

constexpr std::uint32_t kGone = 0xFFFFFFFFu;

// Twice the signed area of (a, b, c) in the plane: positive when they turn left.
inline double orient(double au, double av, double bu, double bv, double cu, double cv) {
  return (bu - au) * (cv - av) - (bv - av) * (cu - au);
}

// Projects the corners onto the plane of the dominant component of the normal, turned so that
// the polygon runs counter-clockwise there when it runs counter-clockwise about the normal.
struct Projection {
  int iu, iv;  // the components of a point that become u and v
  double ou, ov;
  static double component(const Vec3& p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; }
  double u(const Vec3& p) const { return component(p, iu) - ou; }
  double v(const Vec3& p) const { return component(p, iv) - ov; }
};

// Whether a polygon of many corners is convex: it turns left (or runs straight, within the
// rounding of coordinates written to a few decimals) at every corner and turns once around in
// all.
bool convex(const std::vector<Vec3>& positions, const std::uint32_t* corners, std::size_t count,
            const Projection& plane) {
  double turning = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const Vec3& a = positions[corners[k]];
    const Vec3& b = positions[corners[(k + 1) % count]];
    const Vec3& c = positions[corners[(k + 2) % count]];
    const double e1u = plane.u(b) - plane.u(a), e1v = plane.v(b) - plane.v(a);
    const double e2u = plane.u(c) - plane.u(b), e2v = plane.v(c) - plane.v(b);
    const double cross = e1u * e2v - e1v * e2u, dot = e1u * e2u + e1v * e2v;
    const double scale = (std::fabs(e1u) + std::fabs(e1v)) * (std::fabs(e2u) + std::fabs(e2v));
    if (!(cross >= -1e-6 * scale)) return false;
    if (cross <= 0 && !(dot > 0) && scale != 0) return false;
    turning += std::atan2(cross, dot);
  }
  return turning < 3 * 3.14159265358979323846;
}

void fan(const std::uint32_t* corners, std::size_t count, std::vector<std::uint32_t>& triangles) {
  for (std::size_t k = 1; k + 1 < count; ++k) {
    triangles.push_back(corners[0]);
    triangles.push_back(corners[k]);
    triangles.push_back(corners[k + 1]);
  }
}

}  // namespace

PolygonResult triangulate(const std::vector<Vec3>& positions, const std::uint32_t* corners,
                          std::size_t count, Triangulator& s, std::vector<std::uint32_t>& triangles) {
  if (count < 3) return PolygonResult::kDegenerate;

  // Newell's normal, from coordinates taken relative to the first corner.
  const Vec3& o = positions[corners[0]];
  double nx = 0, ny = 0, nz = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const Vec3& pa = positions[corners[k]];
    const Vec3& pb = positions[corners[k + 1 == count ? 0 : k + 1]];
    const double ax = pa.x - o.x, ay = pa.y - o.y, az = pa.z - o.z;
    const double bx = pb.x - o.x, by = pb.y - o.y, bz = pb.z - o.z;
    nx += (ay - by) * (az + bz);
    ny += (az - bz) * (ax + bx);
    nz += (ax - bx) * (ay + by);
  }
  if (nx == 0 && ny == 0 && nz == 0) return PolygonResult::kDegenerate;
  if (!std::isfinite(nx) || !std::isfinite(ny) || !std::isfinite(nz)) {
    fan(corners, count, triangles);
    return PolygonResult::kFanned;
  }
  if (count == 3) {
    fan(corners, count, triangles);
    return PolygonResult::kTriangles;
  }

  // The plane that drops the normal's largest component.
  const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
  Projection plane;
  if (az >= ax && az >= ay) plane = nz > 0 ? Projection{0, 1, 0, 0} : Projection{1, 0, 0, 0};
  else if (ax >= ay) plane = nx > 0 ? Projection{1, 2, 0, 0} : Projection{2, 1, 0, 0};
  else plane = ny > 0 ? Projection{2, 0, 0, 0} : Projection{0, 2, 0, 0};
  plane.ou = Projection::component(o, plane.iu);
  plane.ov = Projection::component(o, plane.iv);

  // A convex quad is split from its first corner to its third, as modellers split it (which
  // of its diagonals is drawn shows where it is not flat); a large convex polygon is fanned as
  // it stands, without the clipper's scratch space.
  if ((count == 4 || count > 32) && convex(positions, corners, count, plane)) {
    fan(corners, count, triangles);
    return PolygonResult::kTriangles;
  }

  s.u.resize(count);
  s.v.resize(count);
  s.prev.resize(count);
  s.next.resize(count);
  s.isReflex.assign(count, 0);
  s.reflex.clear();
  for (std::size_t k = 0; k < count; ++k) {
    s.u[k] = plane.u(positions[corners[k]]);
    s.v[k] = plane.v(positions[corners[k]]);
    s.prev[k] = static_cast<std::uint32_t>(k == 0 ? count - 1 : k - 1);
    s.next[k] = static_cast<std::uint32_t>(k + 1 == count ? 0 : k + 1);
  }
  auto turn = [&](std::uint32_t k) {
    const std::uint32_t p = s.prev[k], n = s.next[k];
    return orient(s.u[p], s.v[p], s.u[k], s.v[k], s.u[n], s.v[n]);
  };
  std::size_t liveReflex = 0;
  // Corners in line with their neighbours count with the reflex ones: a repeated corner hides
  // whether the turn it repeats is reflex.
  auto classify = [&](std::uint32_t k) {
    const bool reflex = !(turn(k) > 0);
    if (reflex && !s.isReflex[k]) {
      s.reflex.push_back(k);
      ++liveReflex;
    } else if (!reflex && s.isReflex[k]) {
      --liveReflex;
    }
    s.isReflex[k] = reflex;
  };
  for (std::uint32_t k = 0; k < count; ++k) classify(k);

  // Every ear test looks at every reflex corner: beyond some billions of steps, fan instead.
  if (static_cast<double>(count) * static_cast<double>(liveReflex) > 4294967296.0) {
    fan(corners, count, triangles);
    return PolygonResult::kFanned;
  }

  // An ear: no reflex corner inside or on the triangle (corners at its own corners' places,
  // as where a hole's bridge meets the outline, do not count).
  auto isEar = [&](std::uint32_t p, std::uint32_t k, std::uint32_t n) {
    if (s.reflex.size() > 2 * liveReflex + 16) {
      std::size_t kept = 0;
      for (std::uint32_t r : s.reflex) {
        if (s.isReflex[r] && s.next[r] != kGone) s.reflex[kept++] = r;
      }
      s.reflex.resize(kept);
    }
    for (std::uint32_t r : s.reflex) {
      if (!s.isReflex[r] || s.next[r] == kGone || r == p || r == k || r == n) continue;
      const double ru = s.u[r], rv = s.v[r];
      if ((ru == s.u[p] && rv == s.v[p]) || (ru == s.u[k] && rv == s.v[k]) ||
          (ru == s.u[n] && rv == s.v[n])) {
        continue;
      }
      if (orient(s.u[p], s.v[p], s.u[k], s.v[k], ru, rv) >= 0 &&
          orient(s.u[k], s.v[k], s.u[n], s.v[n], ru, rv) >= 0 &&
          orient(s.u[n], s.v[n], s.u[p], s.v[p], ru, rv) >= 0) {
        return false;
      }
    }
    return true;
  };
  auto remove = [&](std::uint32_t k) {
    const std::uint32_t p = s.prev[k], n = s.next[k];
    s.next[p] = n;
    s.prev[n] = p;
    if (s.isReflex[k]) --liveReflex;
    s.isReflex[k] = 0;
    s.next[k] = s.prev[k] = kGone;
    classify(p);
    classify(n);
  };
  auto emit = [&](std::uint32_t p, std::uint32_t k, std::uint32_t n) {
    triangles.push_back(corners[p]);
    triangles.push_back(corners[k]);
    triangles.push_back(corners[n]);
  };

  std::size_t remaining = count;
  std::uint32_t cursor = 0;
  std::size_t stalled = 0;
  const std::size_t before = triangles.size();
  while (remaining > 3) {
    const std::uint32_t k = cursor, p = s.prev[k], n = s.next[k];
    const double t = turn(k);
    if (t == 0) {
      // A corner in line with its neighbours (or on one of them) covers nothing.
      remove(k);
      --remaining;
      cursor = p;
      stalled = 0;
    } else if (t > 0 && isEar(p, k, n)) {
      emit(p, k, n);
      remove(k);
      --remaining;
      cursor = n;
      stalled = 0;
    } else if (++stalled >= remaining) {
      // A full turn without an ear (a polygon that crosses itself, or rounding): cut off the
      // next corner that turns left, or failing that the one at hand.
      std::uint32_t cut = k;
      for (std::uint32_t c = s.next[k]; c != k; c = s.next[c]) {
        if (turn(c) > 0) {
          cut = c;
          break;
        }
      }
      emit(s.prev[cut], cut, s.next[cut]);
      cursor = s.next[cut];
      remove(cut);
      --remaining;
      stalled = 0;
    } else {
      cursor = n;
    }
  }
  const std::uint32_t n = s.next[cursor];
  if (turn(n) != 0) emit(s.prev[n], n, s.next[n]);
  return triangles.size() > before ? PolygonResult::kTriangles : PolygonResult::kDegenerate;
}

}  // namespace velqua::render
