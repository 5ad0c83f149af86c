#include "scene.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "parallel.h"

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

namespace {

bool known(const Normal& n) { return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z) && (n.x || n.y || n.z); }

// The angle of a triangle at its corner a, between its sides to b and to c.
double cornerAngle(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  return std::atan2(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), u.x * v.x + u.y * v.y + u.z * v.z);
}

// A scene's triangles in blocks over the threads (one block on one thread for a small scene).
struct TriangleBlocks {
  std::size_t count, threads, blocks;
  explicit TriangleBlocks(std::size_t triangles)
      : count(triangles), threads(triangles < 50000 ? 1 : workerThreads()), blocks(threads == 1 ? 1 : 16 * threads) {}
  template <typename F>
  void each(const F& f) const {
    parallelFor(blocks, threads, [&](std::size_t k) {
      for (std::size_t t = count * k / blocks; t < count * (k + 1) / blocks; ++t) f(t);
    });
  }
};

// The corners without a normal, each for now its triangle's normal weighted by its angle
// there; returns which corners had their own.
std::vector<char> angleWeightedNormals(Scene& s, const TriangleBlocks& triangles) {
  std::vector<char> own;
  resizeOnThreads(own, 3 * triangles.count, triangles.threads);
  triangles.each([&](std::size_t t) {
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
  return own;
}

// The corners at one vertex of two triangles that meet smoothly across an edge are one group,
// named by its first corner; a corner with its own normal stays a group of its own. Each
// corner's entry leads to its group's name, in a step or more.
std::vector<std::uint32_t> smoothGroups(const Scene& s, const std::vector<char>& own, const TriangleBlocks& triangles) {
  std::vector<std::uint32_t> group;
  resizeOnThreads(group, 3 * triangles.count, triangles.threads);
  triangles.each([&](std::size_t t) {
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
  return group;
}

// A corner's summed normal made unit length; one of no length takes its triangle's normal.
void makeUnit(Scene& s, std::size_t c) {
  Normal& n = s.normals[c];
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (length > 0) {
    n = Normal{n.x / length, n.y / length, n.z / length};
  } else {
    const Vec3 f = s.normal(static_cast<std::uint32_t>(c / 3));
    n = Normal{static_cast<float>(f.x), static_cast<float>(f.y), static_cast<float>(f.z)};
  }
}

}  // namespace

void smoothNormals(Scene& s) {
  const std::size_t corners = 3 * s.triangleCount();
  const TriangleBlocks triangles(s.triangleCount());
  if (s.normals.size() != corners) {
    s.normals.clear();
    resizeOnThreads(s.normals, corners, triangles.threads);
  }
  const std::vector<char> own = angleWeightedNormals(s, triangles);
  if (std::all_of(own.begin(), own.end(), [](char c) { return c != 0; })) return;
  std::vector<std::uint32_t> group = smoothGroups(s, own, triangles);
  // Each corner's group's sum, gathered at its first corner (which comes before the others).
  for (std::size_t c = 0; c < corners; ++c) {
    group[c] = group[group[c]];
    if (group[c] == c) continue;
    Normal& to = s.normals[group[c]];
    const Normal& from = s.normals[c];
    to.x += from.x, to.y += from.y, to.z += from.z;
  }
  triangles.each([&](std::size_t t) {
    for (std::size_t c = 3 * t; c < 3 * t + 3; ++c) {
      if (!own[c] && group[c] == c) makeUnit(s, c);
    }
  });
  triangles.each([&](std::size_t t) {
    for (std::size_t c = 3 * t; c < 3 * t + 3; ++c) {
      if (!own[c] && group[c] != c) s.normals[c] = s.normals[group[c]];
    }
  });
}

}  // namespace velqua::render
