#include "scene.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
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

float edgeCosine(const Scene& s, const MeshEdge& e) {
  if (e.boundary()) return 1.0f;
  const Vec3 m = s.normal(e.left), n = s.normal(e.right);
  return static_cast<float>(m.x * n.x + m.y * n.y + m.z * n.z);
}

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
  // The boxes of blocks of vertices on every thread, then the box of those boxes.
  const std::size_t threads = s.vertices.size() < 100000 ? 1 : workerThreads(), blocks = threads == 1 ? 1 : 4 * threads;
  std::vector<Vec3> lows(blocks, s.vertices[0]), highs(blocks, s.vertices[0]);
  // The box from lo to hi grown to take in the box from low to high.
  auto grow = [](Vec3& lo, Vec3& hi, const Vec3& low, const Vec3& high) {
    lo = Vec3{std::min(lo.x, low.x), std::min(lo.y, low.y), std::min(lo.z, low.z)};
    hi = Vec3{std::max(hi.x, high.x), std::max(hi.y, high.y), std::max(hi.z, high.z)};
  };
  parallelFor(blocks, threads, [&](std::size_t k) {
    Vec3 lo = lows[k], hi = highs[k];
    for (std::size_t i = s.vertices.size() * k / blocks; i < s.vertices.size() * (k + 1) / blocks; ++i) {
      grow(lo, hi, s.vertices[i], s.vertices[i]);
    }
    lows[k] = lo, highs[k] = hi;
  });
  s.boundsMin = s.boundsMax = s.vertices[0];
  for (std::size_t k = 0; k < blocks; ++k) grow(s.boundsMin, s.boundsMax, lows[k], highs[k]);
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

// Room for n values, zero until written, straight from the kernel and handed back to it as
// soon as it is freed (the C library keeps some freed blocks for later, and the process's
// memory with them), in huge pages where large.
template <class T>
class Scratch {
 public:
  explicit Scratch(std::size_t n) : bytes_(std::max<std::size_t>(n * sizeof(T), 1)) {
    void* room = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) throw std::bad_alloc();
    values_ = static_cast<T*>(room);
    adviseHugePages(room, bytes_);
  }
  ~Scratch() { ::munmap(values_, bytes_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  T* get() const { return values_; }
  T& operator[](std::size_t i) const { return values_[i]; }

  // The whole huge pages of the values before `end` handed back to the kernel as soon as they
  // are read no more: scratch memory that shrinks while the memory it is turned into grows.
  void releaseBefore(std::size_t end) {
    const auto first = reinterpret_cast<std::uintptr_t>(values_) + released_;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(values_) + end * sizeof(T)) & ~(kHugePage - 1);
    if (last <= first) return;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    released_ += last - first;
  }

 private:
  std::size_t bytes_;
  T* values_;
  std::size_t released_ = 0;  // bytes from the first
};

}  // namespace

namespace {

// The edges of a mesh from its triangles' sides: every side, lower vertex first, in a bucket of
// its lower vertex (a counting sort); each bucket sorted by the higher vertex and the triangle,
// so that the triangles sharing an edge lie side by side in their order. Large meshes on
// several threads, each taking a range of triangles and then a range of vertices.
class EdgeFinder {
 public:
  explicit EdgeFinder(Scene& s)
      : s_(s), corner_(s.triangles.data()), count_(s.triangleCount()), vertices_(s.vertices.size()),
        // Each thread keeps a count for every vertex, so a few threads, not one a core.
        threads_(count_ < 50000 ? 1 : std::min<std::size_t>(workerThreads(), 8)) {}

  void run() {
    bucketSides();
    writeEdges();
  }

 private:
  // A side as its higher vertex and the corner it starts from (its triangle is a third of
  // it), in one number that sorts by both: put together where the triangle is read in order,
  // never looked up again.
  using Side = std::uint64_t;

  static std::size_t slice(std::size_t n, std::size_t slices, std::size_t k) {
    return n / slices * k + std::min(k, n % slices);
  }
  static std::uint32_t upperOf(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
  static std::uint32_t triangleOf(std::uint64_t key) { return static_cast<std::uint32_t>(key) / 3; }

  // Each side of thread k's range of triangles, as its lower vertex and itself.
  template <class F>
  void eachSide(std::size_t k, const F& f) const {
    for (std::size_t t = slice(count_, threads_, k); t < slice(count_, threads_, k + 1); ++t) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        const std::uint32_t i = corner_[3 * t + c], j = corner_[3 * t + (c + 1) % 3];
        if (i != j) f(std::min(i, j), Side{std::max(i, j)} << 32 | static_cast<std::uint32_t>(3 * t + c));
      }
    }
  }

  // Every side into the bucket of its lower vertex, each thread's after the threads' before it.
  void bucketSides() {
    // Each thread's count of its sides by their lower vertex, and the span of lower vertices
    // that it met: its counts outside are zero, their pages never touched (a mesh's triangles
    // in a range mostly meet vertices in a range too).
    const Scratch<std::uint32_t> counts(threads_ * vertices_);
    auto countOf = [&](std::size_t k, std::size_t v) -> std::uint32_t& { return counts[k * vertices_ + v]; };
    std::vector<std::uint32_t> firstMet(threads_, 0), spanMet(threads_, 0);
    parallelFor(threads_, threads_, [&](std::size_t k) {
      std::uint32_t* const own = &countOf(k, 0);
      std::uint32_t low = MeshEdge::kNone, high = 0;
      eachSide(k, [&](std::uint32_t lower, Side) {
        ++own[lower];
        low = std::min(low, lower);
        high = std::max(high, lower);
      });
      if (low <= high) firstMet[k] = low, spanMet[k] = high - low + 1;
    });
    auto met = [&](std::size_t k, std::size_t v) { return v - firstMet[k] < spanMet[k]; };
    // Each bucket's start, and within it each thread's first place: the sums of ranges of
    // vertices, then each range from its sum.
    start_.resize(vertices_ + 1);
    std::vector<std::uint64_t> rangeStart(threads_ + 1, 0);
    parallelFor(threads_, threads_, [&](std::size_t r) {
      std::uint64_t sum = 0;
      for (std::size_t v = slice(vertices_, threads_, r); v < slice(vertices_, threads_, r + 1); ++v) {
        for (std::size_t k = 0; k < threads_; ++k) sum += met(k, v) ? countOf(k, v) : 0;
      }
      rangeStart[r + 1] = sum;
    });
    for (std::size_t r = 0; r < threads_; ++r) rangeStart[r + 1] += rangeStart[r];
    parallelFor(threads_, threads_, [&](std::size_t r) {
      auto next = static_cast<std::uint32_t>(rangeStart[r]);
      for (std::size_t v = slice(vertices_, threads_, r); v < slice(vertices_, threads_, r + 1); ++v) {
        start_[v] = next;
        for (std::size_t k = 0; k < threads_; ++k) {
          if (!met(k, v)) continue;
          const std::uint32_t sides = countOf(k, v);
          countOf(k, v) = next;
          next += sides;
        }
      }
    });
    start_[vertices_] = static_cast<std::uint32_t>(rangeStart[threads_]);
    sides_ = std::make_unique<Scratch<Side>>(start_.back());
    parallelFor(threads_, threads_, [&](std::size_t k) {
      std::uint32_t* const next = &countOf(k, 0);
      eachSide(k, [&](std::uint32_t lower, Side c) { (*sides_)[next[lower]++] = c; });
    });
  }

  // Bucket v's sides, sorted where they are.
  void sortBucket(std::size_t v) const {
    Side* const keys = sides_->get() + start_[v];
    const std::size_t n = start_[v + 1] - start_[v];
    if (n > 24) {
      std::sort(keys, keys + n);
      return;
    }
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint64_t x = keys[i];
      std::size_t j = i;
      for (; j > 0 && x < keys[j - 1]; --j) keys[j] = keys[j - 1];
      keys[j] = x;
    }
  }

  // The number of edges among n sorted keys of one bucket.
  static std::size_t edgesAmong(const std::uint64_t* keys, std::size_t n) {
    std::size_t edges = 0;
    for (std::size_t i = 0; i < n; ++i) edges += i + 1 == n || upperOf(keys[i + 1]) != upperOf(keys[i]);
    return edges;
  }

  // The edges of bucket v from its n sorted keys, each with the triangles beside it, written
  // from `out` on; the end of what was written. Each field is stored on its own: an edge put
  // together first and copied whole waits on its parts' stores every time.
  static MeshEdge* writeBucket(std::size_t v, const std::uint64_t* keys, std::size_t n, MeshEdge* out) {
    for (std::size_t p = 0; p < n;) {
      std::size_t q = p + 1;
      while (q < n && upperOf(keys[q]) == upperOf(keys[p])) ++q;
      MeshEdge& e = *out++;
      e.a = static_cast<std::uint32_t>(v);
      e.b = upperOf(keys[p]);
      e.left = triangleOf(keys[p]);
      e.right = q - p == 2 ? triangleOf(keys[p + 1]) : MeshEdge::kNone;
      p = q;
    }
    return out;
  }

  // Slices of vertices with about as many sides each, small enough that a slice's sides stay
  // in the cache, taken in order by the threads: each slice's buckets sorted where they are and
  // its edges counted; then, once every slice before it has counted its own, its edges written
  // where they go (at once, where that is known when the slice is taken). The edges' room is for one a side (never
  // touched but where an edge is written, there on the thread that writes it), cut to the
  // edges found.
  void writeEdges() {
    const std::vector<std::uint32_t>& start = start_;
    const std::size_t sides = start[vertices_];
    const std::size_t slices = std::max<std::size_t>(4 * threads_, sides / 32768 + 1);
    std::vector<std::size_t> bounds(slices + 1, vertices_);
    bounds[0] = 0;
    for (std::size_t k = 1; k < slices; ++k) {
      const std::size_t goal = slice(sides, slices, k);
      bounds[k] = static_cast<std::size_t>(std::lower_bound(start.begin() + bounds[k - 1], start.end() - 1, goal) - start.begin());
    }
    // The edges of the slices before slice k, once each of them has counted its own: a running
    // total, each slice adding its edges to the total before it.
    constexpr std::size_t kUncounted = ~std::size_t{0};
    std::unique_ptr<std::atomic<std::size_t>[]> through(new std::atomic<std::size_t>[slices + 1]);
    through[0].store(0, std::memory_order_relaxed);
    for (std::size_t k = 1; k <= slices; ++k) through[k].store(kUncounted, std::memory_order_relaxed);
    std::atomic<std::size_t> nextSlice{0};
    std::mutex doneLock;
    std::vector<char> done(slices, false);
    std::atomic<std::size_t> doneThrough{0};  // slices written, from the first
    s_.edges.clear();
    reserveLarge(s_.edges, sides);
    s_.edges.resize(sides);  // MeshEdge leaves its fields alone: nothing is written here
    parallelFor(threads_, threads_, [&](std::size_t) {
      for (std::size_t k; (k = nextSlice++) < slices;) {
        // Not far ahead of the first slice not yet written, whose sides are still held.
        while (k >= doneThrough.load(std::memory_order_acquire) + 2 * threads_) std::this_thread::yield();
        const Side* const keys = sides_->get();
        std::size_t before = through[k].load(std::memory_order_acquire), edges = 0;
        if (before != kUncounted) {
          // Where the slice's edges go is known already: each bucket's written as it is sorted.
          MeshEdge* const out = s_.edges.data() + before;
          for (std::size_t v = bounds[k]; v < bounds[k + 1]; ++v) {
            sortBucket(v);
            edges = static_cast<std::size_t>(writeBucket(v, keys + start[v], start[v + 1] - start[v], out + edges) - out);
          }
          through[k + 1].store(before + edges, std::memory_order_release);
        } else {
          for (std::size_t v = bounds[k]; v < bounds[k + 1]; ++v) {
            sortBucket(v);
            edges += edgesAmong(keys + start[v], start[v + 1] - start[v]);
          }
          while ((before = through[k].load(std::memory_order_acquire)) == kUncounted) std::this_thread::yield();
          through[k + 1].store(before + edges, std::memory_order_release);
          MeshEdge* out = s_.edges.data() + before;
          for (std::size_t v = bounds[k]; v < bounds[k + 1]; ++v) out = writeBucket(v, keys + start[v], start[v + 1] - start[v], out);
        }
        // The sides of the slices written from the first on, handed back.
        const std::lock_guard<std::mutex> hold(doneLock);
        done[k] = true;
        std::size_t through = doneThrough.load(std::memory_order_relaxed);
        while (through < slices && done[through]) ++through;
        sides_->releaseBefore(start[bounds[through]]);
        doneThrough.store(through, std::memory_order_release);
      }
    });
    s_.edges.resize(through[slices].load(std::memory_order_relaxed));
  }

  Scene& s_;
  const std::uint32_t* const corner_;
  const std::size_t count_, vertices_, threads_;
  std::vector<std::uint32_t> start_;  // of each vertex's bucket, and the end of the last
  std::unique_ptr<Scratch<Side>> sides_;
};

}  // namespace

void findEdges(Scene& s) { EdgeFinder(s).run(); }

namespace {

bool known(const Normal& n) { return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z) && (n.x || n.y || n.z); }

// The angle of a triangle at its corner a, between its sides to b and to c.
double cornerAngle(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  return std::atan2(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), u.x * v.x + u.y * v.y + u.z * v.z);
}

// The corners at one vertex of two triangles that meet smoothly across an edge, as one group
// named by its first corner: each corner's group, or a corner on the way to it. The corners
// whose normals the file gives (`own`) stay in groups of their own.
std::vector<std::uint32_t> smoothGroups(const Scene& s, const std::vector<char>& own, std::size_t threads, std::size_t blocks) {
  const std::size_t corners = s.triangles.size();
  std::vector<std::uint32_t> group;
  resizeOnThreads(group, corners, threads);
  parallelFor(blocks, threads, [&](std::size_t k) {
    for (std::size_t c = corners * k / blocks; c < corners * (k + 1) / blocks; ++c) group[c] = static_cast<std::uint32_t>(c);
  });
  auto root = [&](std::uint32_t c) {
    while (group[c] != c) c = group[c] = group[group[c]];
    return c;
  };
  auto cornerAt = [&](std::uint32_t t, std::uint32_t v) {
    const std::uint32_t* c = &s.triangles[3 * static_cast<std::size_t>(t)];
    return 3 * t + (c[0] == v ? 0 : c[1] == v ? 1 : 2);
  };
  // The edges across which the surface is smooth, found on every thread.
  const float smooth = static_cast<float>(std::cos(kSmoothAngleDegrees * 3.14159265358979323846 / 180.0));
  std::vector<char> smoothAcross;
  resizeOnThreads(smoothAcross, s.edges.size(), threads);
  parallelFor(blocks, threads, [&](std::size_t k) {
    for (std::size_t i = s.edges.size() * k / blocks; i < s.edges.size() * (k + 1) / blocks; ++i) {
      smoothAcross[i] = !s.edges[i].boundary() && edgeCosine(s, s.edges[i]) > smooth;
    }
  });
  for (std::size_t i = 0; i < s.edges.size(); ++i) {
    if (!smoothAcross[i]) continue;
    const MeshEdge& e = s.edges[i];
    for (const std::uint32_t v : {e.a, e.b}) {
      const std::uint32_t p = cornerAt(e.left, v), q = cornerAt(e.right, v);
      if (own[p] || own[q]) continue;  // a file's own normals stay as it gives them
      const std::uint32_t a = root(p), b = root(q);
      if (a != b) group[std::max(a, b)] = std::min(a, b);
    }
  }
  return group;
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
  std::vector<std::uint32_t> group = smoothGroups(s, own, threads, blocks);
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
