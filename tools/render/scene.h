// The scene a render shows: triangles with a colour each, the edges the preview draws, and
// the ray-scene intersection (Embree) that the ray-cast render queries from every thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera_records.h"

namespace velqua::render {

struct Material {
  float r, g, b;  // linear albedo
  bool grid;      // draws unit grid lines over the albedo
};

struct Scene {
  std::vector<Vec3> vertices;
  std::vector<std::uint32_t> triangles;  // three vertex indices each
  std::vector<std::uint32_t> material;   // per triangle
  std::vector<Material> materials;
  std::vector<std::uint32_t> edges;      // two vertex indices each: what the preview draws
  std::vector<std::string> warnings;    // what the OBJ reader noticed but read past
  Vec3 boundsMin{0, 0, 0};
  Vec3 boundsMax{0, 0, 0};

  Vec3 centre() const;
  double radius() const;  // of the bounding sphere around centre()
};

// Boxes of several heights on a ground grid, with an axis marker (x red, y green, z blue).
Scene demoScene();

// One box from lo to hi and nothing else.
Scene boxScene(const Vec3& lo, const Vec3& hi);

// A Wavefront OBJ file (faces of any size are fanned into triangles; material colours used).
// Throws RenderError naming the file and line of anything malformed.
Scene loadObjScene(const std::string& path);

// Fills scene.edges with the mesh's feature edges: boundaries and creases sharper than 20 deg.
void findFeatureEdges(Scene& scene);

// The hit of one ray: distance along the (unnormalised) direction, triangle, geometric normal.
struct Hit {
  float t;
  std::uint32_t triangle;
  float nx, ny, nz;
};

// Embree's acceleration structure over a scene; queries are safe from any number of threads.
class RayScene {
 public:
  explicit RayScene(const Scene& scene);
  ~RayScene();
  RayScene(const RayScene&) = delete;
  RayScene& operator=(const RayScene&) = delete;

  bool intersect(const float origin[3], const float direction[3], float tfar, Hit* hit) const;
  bool occluded(const float origin[3], const float direction[3], float tnear, float tfar) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velqua::render
