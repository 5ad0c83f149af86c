// The scene a render shows: triangles with a colour each, the mesh's edges with the triangles
// beside them (what the preview overlay draws), and the ray-scene intersection (Embree) that
// the ray-cast render queries from every thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera_records.h"
#include "model_axes.h"

struct RTCSceneTy;  // the ray tracing kernels' scene (embree3/rtcore_scene.h)

namespace velqua::render {

struct Material {
  float r, g, b;  // linear albedo
  bool grid;      // draws unit grid lines over the albedo
};

// A unit direction in single precision (a corner's shading normal); zero where none is known.
struct Normal {
  float x, y, z;
};

// Triangles that meet at a corner across an edge at less than this angle shade as one smooth
// surface there, as the overlay draws no crease between them.
constexpr double kSmoothAngleDegrees = 40.0;

// One undirected edge of the mesh and the triangles that share it.
struct MeshEdge {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t a, b;        // vertex indices
  std::uint32_t left, right;  // the two triangles of a manifold edge; right is kNone otherwise
  bool boundary;              // one triangle, or more than two
  float cosine;               // of the angle between the two triangles' normals (1 if none)
};

struct Hit;

struct Scene {
  std::vector<Vec3> vertices;            // only vertices that some triangle uses
  std::vector<std::uint32_t> triangles;  // three vertex indices each
  std::vector<std::uint32_t> material;   // per triangle
  std::vector<Material> materials;
  std::vector<MeshEdge> edges;           // every edge of the mesh
  std::vector<Normal> normals;           // shading normal of each triangle's corners, toward
                                         // its front (empty: shaded flat)
  std::vector<std::string> warnings;     // what the OBJ reader noticed but read past
  Vec3 boundsMin{0, 0, 0};
  Vec3 boundsMax{0, 0, 0};

  Vec3 centre() const;
  double radius() const;  // of the bounding sphere around centre()
  std::size_t triangleCount() const { return triangles.size() / 3; }
  // Unit normal of a triangle, wound as the file gives it (zero for a degenerate one).
  Vec3 normal(std::uint32_t triangle) const;
  // The normal that shades a hit: its triangle's corner normals weighted by where it lies,
  // turned to the side of `facing` (the geometric normal turned toward the ray), else `facing`
  // itself.
  void shadingNormal(const Hit& hit, const float facing[3], float out[3]) const;
};

// Boxes of several heights on a ground grid, with an axis marker (x red, y green, z blue).
Scene demoScene();

// Axis-aligned boxes from lo to hi and nothing else.
struct Box {
  Vec3 lo, hi;
};
Scene boxScene(const Vec3& lo, const Vec3& hi);
Scene boxScene(const std::vector<Box>& boxes);

// Called now and then with the fraction done.
using ProgressFunction = std::function<void(double)>;

// A Wavefront OBJ file, its coordinates turned into the host's axes as `axes` says: faces of
// any shape cut into triangles, material colours from its material files (a missing one is a
// warning), vertices that no face uses left out. Throws RenderError naming the file and line of
// anything malformed. Large files are read on every core (obj_reader.cpp).
Scene loadObjScene(const std::string& path, const ModelAxes& axes = ModelAxes{},
                   const ProgressFunction& progress = nullptr);

// Sets scene.boundsMin and boundsMax to the box around its vertices (left as they are without any).
void updateBounds(Scene& scene);

// Fills scene.edges from the triangles, ordered by their vertices (lower, then higher).
void findEdges(Scene& scene);

// Gives every corner that has no normal (all, when scene.normals is empty) the triangles'
// normals around it weighted by their angles there, across the edges where two triangles meet
// at less than kSmoothAngleDegrees: a smooth surface shades smooth, its creases stay sharp.
// Needs the edges.
void smoothNormals(Scene& scene);

// The hit of one ray: distance along the (unnormalised) direction, triangle, geometric normal,
// and where on the triangle: the weights of its second and third corners.
struct Hit {
  double t;
  std::uint32_t triangle;
  float nx, ny, nz;
  float u, v;
};

// The largest coordinate a scene or a camera ray's origin may have: Embree follows single
// precision rays whose origin and direction stay within about 1.8e18, and this leaves room for
// the film's reach and the distances along the rays.
constexpr double kLargestCoordinate = 1e15;
// The largest coordinate of a single precision ray's origin or direction that Embree follows.
constexpr float kEmbreeReach = 1e18f;

// Embree's acceleration structure over a scene; queries are safe from any number of threads.
// A ray that is not finite or reaches beyond what Embree follows misses.
class RayScene {
 public:
  // Throws RenderError (kExitInput) for a scene beyond kLargestCoordinate, or one the kernels
  // refuse.
  explicit RayScene(const Scene& scene, const ProgressFunction& progress = nullptr);
  ~RayScene();
  RayScene(const RayScene&) = delete;
  RayScene& operator=(const RayScene&) = delete;

  bool intersect(const float origin[3], const float direction[3], float tfar, Hit* hit) const;
  // The nearest hit, at any distance, of a ray given in double precision: its origin moved up
  // along it to the scene's bounds before it is taken at single precision, so that a camera
  // standing far back sees the scene as sharply as one close by.
  bool intersect(const RayResult& ray, Hit* hit) const;
  bool occluded(const float origin[3], const float direction[3], float tnear, float tfar) const;

  // For rays traced in packets (ray_packets.h): the kernels' scene; a camera ray as the kernels
  // take it, its origin moved up to the scene's bounds (entry along the ray), false where it
  // misses them or reaches beyond what they follow; and whether they take a ray at all.
  RTCSceneTy* kernelScene() const;
  bool kernelRay(const RayResult& ray, float origin[3], float direction[3], double* entry) const;
  // The box that kernelRay moves origins up to: the scene's bounds, a little widened.
  void kernelBounds(Vec3* lo, Vec3* hi) const;
  static bool takes(const float origin[3], const float direction[3], float tnear, float tfar);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velqua::render
