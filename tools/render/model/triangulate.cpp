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
// all. Four corners that each turn by less than half a turn cannot go twice around, so a
// quad's turns are not added up.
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
    if (count > 4) turning += std::atan2(cross, dot);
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

namespace {

// Newell's normal of the polygon, from coordinates taken relative to its first corner.
Vec3 newellNormal(const std::vector<Vec3>& positions, const std::uint32_t* corners, std::size_t count) {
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
  return Vec3{nx, ny, nz};
}

// The plane that drops the normal's largest component, with its origin at o.
Projection planeAcross(const Vec3& n, const Vec3& o) {
  const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  Projection plane;
  if (az >= ax && az >= ay) plane = n.z > 0 ? Projection{0, 1, 0, 0} : Projection{1, 0, 0, 0};
  else if (ax >= ay) plane = n.x > 0 ? Projection{1, 2, 0, 0} : Projection{2, 1, 0, 0};
  else plane = n.y > 0 ? Projection{2, 0, 0, 0} : Projection{0, 2, 0, 0};
  plane.ou = Projection::component(o, plane.iu);
  plane.ov = Projection::component(o, plane.iv);
  return plane;
}

// Ear clipping of a polygon projected into its plane, in a triangulator's scratch space: the
// corners a ring, linked both ways, the reflex ones listed for the ear tests.
class EarClipper {
 public:
  EarClipper(const std::vector<Vec3>& positions, const std::uint32_t* corners, std::size_t count,
             const Projection& plane, Triangulator& s, std::vector<std::uint32_t>& triangles)
      : corners_(corners), count_(count), s_(s), triangles_(triangles) {
    s_.u.resize(count);
    s_.v.resize(count);
    s_.prev.resize(count);
    s_.next.resize(count);
    s_.isReflex.assign(count, 0);
    s_.reflex.clear();
    for (std::size_t k = 0; k < count; ++k) {
      s_.u[k] = plane.u(positions[corners[k]]);
      s_.v[k] = plane.v(positions[corners[k]]);
      s_.prev[k] = static_cast<std::uint32_t>(k == 0 ? count - 1 : k - 1);
      s_.next[k] = static_cast<std::uint32_t>(k + 1 == count ? 0 : k + 1);
    }
    for (std::uint32_t k = 0; k < count; ++k) classify(k);
  }

  // Every ear test looks at every reflex corner: beyond some billions of steps, fan instead.
  bool tooSlow() const { return static_cast<double>(count_) * static_cast<double>(liveReflex_) > 4294967296.0; }

  // Cuts off ears until three corners remain, then the last triangle if it has area.
  PolygonResult clip() {
    std::size_t remaining = count_;
    std::uint32_t cursor = 0;
    std::size_t stalled = 0;
    const std::size_t before = triangles_.size();
    while (remaining > 3) {
      const std::uint32_t k = cursor, p = s_.prev[k], n = s_.next[k];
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
        cursor = cutStalled(k);
        --remaining;
        stalled = 0;
      } else {
        cursor = n;
      }
    }
    const std::uint32_t n = s_.next[cursor];
    if (turn(n) != 0) emit(s_.prev[n], n, s_.next[n]);
    return triangles_.size() > before ? PolygonResult::kTriangles : PolygonResult::kDegenerate;
  }

 private:
  double turn(std::uint32_t k) const {
    const std::uint32_t p = s_.prev[k], n = s_.next[k];
    return orient(s_.u[p], s_.v[p], s_.u[k], s_.v[k], s_.u[n], s_.v[n]);
  }

  // Corners in line with their neighbours count with the reflex ones: a repeated corner hides
  // whether the turn it repeats is reflex.
  void classify(std::uint32_t k) {
    const bool reflex = !(turn(k) > 0);
    if (reflex && !s_.isReflex[k]) {
      s_.reflex.push_back(k);
      ++liveReflex_;
    } else if (!reflex && s_.isReflex[k]) {
      --liveReflex_;
    }
    s_.isReflex[k] = reflex;
  }

  // An ear: no reflex corner inside or on the triangle (corners at its own corners' places,
  // as where a hole's bridge meets the outline, do not count).
  bool isEar(std::uint32_t p, std::uint32_t k, std::uint32_t n) {
    if (s_.reflex.size() > 2 * liveReflex_ + 16) {
      std::size_t kept = 0;
      for (std::uint32_t r : s_.reflex) {
        if (s_.isReflex[r] && s_.next[r] != kGone) s_.reflex[kept++] = r;
      }
      s_.reflex.resize(kept);
    }
    for (std::uint32_t r : s_.reflex) {
      if (!s_.isReflex[r] || s_.next[r] == kGone || r == p || r == k || r == n) continue;
      const double ru = s_.u[r], rv = s_.v[r];
      if ((ru == s_.u[p] && rv == s_.v[p]) || (ru == s_.u[k] && rv == s_.v[k]) ||
          (ru == s_.u[n] && rv == s_.v[n])) {
        continue;
      }
      if (orient(s_.u[p], s_.v[p], s_.u[k], s_.v[k], ru, rv) >= 0 &&
          orient(s_.u[k], s_.v[k], s_.u[n], s_.v[n], ru, rv) >= 0 &&
          orient(s_.u[n], s_.v[n], s_.u[p], s_.v[p], ru, rv) >= 0) {
        return false;
      }
    }
    return true;
  }

  // A full turn without an ear (a polygon that crosses itself, or rounding): cuts off the next
  // corner from k that turns left, or failing that k itself; returns the corner after it.
  std::uint32_t cutStalled(std::uint32_t k) {
    std::uint32_t cut = k;
    for (std::uint32_t c = s_.next[k]; c != k; c = s_.next[c]) {
      if (turn(c) > 0) {
        cut = c;
        break;
      }
    }
    emit(s_.prev[cut], cut, s_.next[cut]);
    const std::uint32_t after = s_.next[cut];
    remove(cut);
    return after;
  }

  void remove(std::uint32_t k) {
    const std::uint32_t p = s_.prev[k], n = s_.next[k];
    s_.next[p] = n;
    s_.prev[n] = p;
    if (s_.isReflex[k]) --liveReflex_;
    s_.isReflex[k] = 0;
    s_.next[k] = s_.prev[k] = kGone;
    classify(p);
    classify(n);
  }

  void emit(std::uint32_t p, std::uint32_t k, std::uint32_t n) {
    triangles_.push_back(corners_[p]);
    triangles_.push_back(corners_[k]);
    triangles_.push_back(corners_[n]);
  }

  const std::uint32_t* corners_;
  std::size_t count_;
  Triangulator& s_;
  std::vector<std::uint32_t>& triangles_;
  std::size_t liveReflex_ = 0;
};

}  // namespace

PolygonResult triangulate(const std::vector<Vec3>& positions, const std::uint32_t* corners,
                          std::size_t count, Triangulator& s, std::vector<std::uint32_t>& triangles) {
  if (count < 3) return PolygonResult::kDegenerate;

  const Vec3 normal = newellNormal(positions, corners, count);
  if (normal.x == 0 && normal.y == 0 && normal.z == 0) return PolygonResult::kDegenerate;
  if (!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z)) {
    fan(corners, count, triangles);
    return PolygonResult::kFanned;
  }
  if (count == 3) {
    fan(corners, count, triangles);
    return PolygonResult::kTriangles;
  }
  const Projection plane = planeAcross(normal, positions[corners[0]]);

  // A convex quad is split from its first corner to its third, as modellers split it (which
  // of its diagonals is drawn shows where it is not flat); a large convex polygon is fanned as
  // it stands, without the clipper's scratch space.
  if ((count == 4 || count > 32) && convex(positions, corners, count, plane)) {
    fan(corners, count, triangles);
    return PolygonResult::kTriangles;
  }

  EarClipper clipper(positions, corners, count, plane, s, triangles);
  if (clipper.tooSlow()) {
    fan(corners, count, triangles);
    return PolygonResult::kFanned;
  }
  return clipper.clip();
}

}  // namespace velqua::render
