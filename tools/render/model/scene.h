// The scene a render shows: triangles with a colour each, the mesh's edges with the triangles
// beside them (what the preview overlay draws), and the hit a ray makes on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera_records.h"
#include "model_axes.h"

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

// One undirected edge of the mesh and the triangles that share it, in 16 bytes: a large
// model has millions.
struct MeshEdge {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // Made with its fields unset, so that a list of millions is sized without being zeroed
  // first: each edge is written whole where it is found.
  MeshEdge() {}
  MeshEdge(std::uint32_t a, std::uint32_t b, std::uint32_t left, std::uint32_t right) : a(a), b(b), left(left), right(right) {}
  std::uint32_t a, b;         // vertex indices
  std::uint32_t left, right;  // the two triangles of a manifold edge; right is kNone otherwise
  bool boundary() const { return right == kNone; }  // one triangle, or more than two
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

// The cosine of the angle between the normals of an edge's two triangles, in single
// precision; 1 at a boundary.
float edgeCosine(const Scene& scene, const MeshEdge& edge);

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

}  // namespace velqua::render
