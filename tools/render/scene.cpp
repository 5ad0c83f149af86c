#include "scene.h"

#include <embree3/rtcore.h>
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <utility>

#include "render_error.h"

namespace velqua::render {

Vec3 Scene::centre() const {
  return Vec3{0.5 * (boundsMin.x + boundsMax.x), 0.5 * (boundsMin.y + boundsMax.y),
              0.5 * (boundsMin.z + boundsMax.z)};
}

double Scene::radius() const {
  const double dx = boundsMax.x - boundsMin.x, dy = boundsMax.y - boundsMin.y,
               dz = boundsMax.z - boundsMin.z;
  return 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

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
  findFeatureEdges(s);
  return s;
}

Scene boxScene(const Vec3& lo, const Vec3& hi) {
  Scene s;
  addBox(s, lo, hi, addMaterial(s, 0.8f, 0.8f, 0.8f));
  updateBounds(s);
  findFeatureEdges(s);
  return s;
}

namespace {

[[noreturn]] void objFail(const std::string& where, const std::string& what) {
  throw RenderError(kExitInput, where + ": malformed OBJ: " + what);
}

// Checks the lines tinyobjloader would read leniently: every number a finite number, every
// face index an integer naming a vertex given before it.
void checkObjText(const std::string& path, std::istream& in) {
  std::string line;
  int number = 0;
  long long positions = 0, texcoords = 0, normals = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = path + ":" + std::to_string(number);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string tag;
    if (!(words >> tag) || tag[0] == '#') continue;
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (tag == "v" || tag == "vn" || tag == "vt") {
      const std::size_t least = tag == "vt" ? 1 : 3;
      if (w.size() < least) objFail(where, "'" + tag + "' needs " + std::to_string(least) + " numbers");
      for (std::size_t i = 0; i < w.size() && i < 4; ++i) {
        char* end = nullptr;
        const double v = std::strtod(w[i].c_str(), &end);
        if (end == w[i].c_str() || *end != '\0') objFail(where, "'" + w[i] + "' is not a number");
        if (!std::isfinite(v)) objFail(where, "'" + w[i] + "' is not a finite number");
      }
      (tag == "v" ? positions : tag == "vn" ? normals : texcoords) += 1;
    } else if (tag == "f") {
      if (w.size() < 3) objFail(where, "a face needs at least three corners");
      for (const std::string& corner : w) {
        std::size_t start = 0;
        for (int part = 0; part < 3 && start <= corner.size(); ++part) {
          const std::size_t slash = corner.find('/', start);
          const std::string field = corner.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
          start = slash == std::string::npos ? corner.size() + 1 : slash + 1;
          if (field.empty()) {
            if (part == 0) objFail(where, "face corner '" + corner + "' has no vertex index");
            continue;
          }
          char* end = nullptr;
          errno = 0;
          const long long index = std::strtoll(field.c_str(), &end, 10);
          if (*end != '\0' || errno) objFail(where, "face index '" + field + "' is not an integer");
          const long long count = part == 0 ? positions : part == 1 ? texcoords : normals;
          if (index == 0 || index > count || index < -count) {
            objFail(where, "face index " + field + " names no " +
                               (part == 0 ? "vertex" : part == 1 ? "texture coordinate" : "normal") +
                               " given before it");
          }
        }
      }
    }
  }
  if (positions == 0) objFail(path, "no vertices");
}

}  // namespace

Scene loadObjScene(const std::string& path) {
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RenderError(kExitInput, path + ": cannot open the OBJ file");
    checkObjText(path, in);
  }
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  std::string dir = path.substr(0, path.find_last_of('/') + 1);
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(),
                        dir.empty() ? nullptr : dir.c_str(), true)) {
    std::string what = err.empty() ? warn : err;
    while (!what.empty() && (what.back() == '\n' || what.back() == '\r')) what.pop_back();
    for (char& c : what) if (c == '\n') c = ' ';
    objFail(path, what.empty() ? "unreadable" : what);
  }

  Scene s;
  std::istringstream warnings(warn);
  for (std::string line; std::getline(warnings, line);) {
    if (!line.empty()) s.warnings.push_back(path + ": " + line);
  }
  for (std::size_t i = 0; i + 2 < attrib.vertices.size(); i += 3) {
    s.vertices.push_back(Vec3{attrib.vertices[i], attrib.vertices[i + 1], attrib.vertices[i + 2]});
  }
  const std::uint32_t plain = addMaterial(s, 0.72f, 0.72f, 0.72f);
  for (const tinyobj::material_t& m : materials) {
    addMaterial(s, std::clamp(m.diffuse[0], 0.0f, 1.0f), std::clamp(m.diffuse[1], 0.0f, 1.0f),
                std::clamp(m.diffuse[2], 0.0f, 1.0f));
  }
  for (const tinyobj::shape_t& shape : shapes) {
    const auto& idx = shape.mesh.indices;
    for (std::size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
      if (shape.mesh.num_face_vertices[f] != 3 || 3 * f + 2 >= idx.size()) {
        objFail(path, "a face could not be split into triangles");
      }
      for (int k = 0; k < 3; ++k) {
        const int v = idx[3 * f + k].vertex_index;
        if (v < 0 || static_cast<std::size_t>(v) >= s.vertices.size()) {
          objFail(path, "a face names a missing vertex");
        }
        s.triangles.push_back(static_cast<std::uint32_t>(v));
      }
      const int m = f < shape.mesh.material_ids.size() ? shape.mesh.material_ids[f] : -1;
      s.material.push_back(m >= 0 && static_cast<std::size_t>(m) < materials.size()
                               ? static_cast<std::uint32_t>(m + 1)
                               : plain);
    }
  }
  if (s.triangles.empty()) objFail(path, "no faces");
  updateBounds(s);
  findFeatureEdges(s);
  return s;
}

void findFeatureEdges(Scene& s) {
  // Each undirected edge with the unit normals of the triangles that share it.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<Vec3>> shared;
  for (std::size_t t = 0; t + 2 < s.triangles.size(); t += 3) {
    const Vec3& a = s.vertices[s.triangles[t]];
    const Vec3& b = s.vertices[s.triangles[t + 1]];
    const Vec3& c = s.vertices[s.triangles[t + 2]];
    const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
    Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > 0) n = Vec3{n.x / len, n.y / len, n.z / len};
    for (int k = 0; k < 3; ++k) {
      std::uint32_t i = s.triangles[t + k], j = s.triangles[t + (k + 1) % 3];
      if (i > j) std::swap(i, j);
      if (i != j) shared[{i, j}].push_back(n);
    }
  }
  const double crease = std::cos(20.0 * 3.14159265358979323846 / 180.0);
  s.edges.clear();
  for (const auto& [edge, normals] : shared) {
    bool keep = normals.size() != 2;
    if (!keep) {
      const Vec3& m = normals[0];
      const Vec3& n = normals[1];
      keep = m.x * n.x + m.y * n.y + m.z * n.z < crease;
    }
    if (keep) {
      s.edges.push_back(edge.first);
      s.edges.push_back(edge.second);
    }
  }
}

struct RayScene::Impl {
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
};

RayScene::RayScene(const Scene& s) : impl_(std::make_unique<Impl>()) {
  impl_->device = rtcNewDevice(nullptr);
  if (!impl_->device) throw RenderError(kExitInput, "the ray tracing kernels could not start");
  impl_->scene = rtcNewScene(impl_->device);
  RTCGeometry geometry = rtcNewGeometry(impl_->device, RTC_GEOMETRY_TYPE_TRIANGLE);
  auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                        RTC_FORMAT_FLOAT3, 3 * sizeof(float),
                                                        s.vertices.size()));
  auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                           RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                                           s.triangles.size() / 3));
  if (!v || !t) throw RenderError(kExitInput, "the scene does not fit the ray tracing kernels");
  for (std::size_t i = 0; i < s.vertices.size(); ++i) {
    v[3 * i] = static_cast<float>(s.vertices[i].x);
    v[3 * i + 1] = static_cast<float>(s.vertices[i].y);
    v[3 * i + 2] = static_cast<float>(s.vertices[i].z);
  }
  std::copy(s.triangles.begin(), s.triangles.end(), t);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(impl_->scene, geometry);
  rtcReleaseGeometry(geometry);
  rtcCommitScene(impl_->scene);
}

RayScene::~RayScene() {
  if (impl_->scene) rtcReleaseScene(impl_->scene);
  if (impl_->device) rtcReleaseDevice(impl_->device);
}

bool RayScene::intersect(const float origin[3], const float direction[3], float tfar,
                         Hit* hit) const {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRayHit rh;
  rh.ray.org_x = origin[0];
  rh.ray.org_y = origin[1];
  rh.ray.org_z = origin[2];
  rh.ray.dir_x = direction[0];
  rh.ray.dir_y = direction[1];
  rh.ray.dir_z = direction[2];
  rh.ray.tnear = 0.0f;
  rh.ray.tfar = tfar;
  rh.ray.time = 0.0f;
  rh.ray.mask = 0xFFFFFFFFu;
  rh.ray.id = 0;
  rh.ray.flags = 0;
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(impl_->scene, &context, &rh);
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
  hit->t = rh.ray.tfar;
  hit->triangle = rh.hit.primID;
  hit->nx = rh.hit.Ng_x;
  hit->ny = rh.hit.Ng_y;
  hit->nz = rh.hit.Ng_z;
  return true;
}

bool RayScene::occluded(const float origin[3], const float direction[3], float tnear,
                        float tfar) const {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRay ray;
  ray.org_x = origin[0];
  ray.org_y = origin[1];
  ray.org_z = origin[2];
  ray.dir_x = direction[0];
  ray.dir_y = direction[1];
  ray.dir_z = direction[2];
  ray.tnear = tnear;
  ray.tfar = tfar;
  ray.time = 0.0f;
  ray.mask = 0xFFFFFFFFu;
  ray.id = 0;
  ray.flags = 0;
  rtcOccluded1(impl_->scene, &context, &ray);
  return ray.tfar < 0.0f;
}

}  // namespace velqua::render
