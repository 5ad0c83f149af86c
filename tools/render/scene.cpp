/*
 * Builds the triangle mesh the renderer draws, from built-in boxes or an OBJ file, and casts rays
 * against it through Embree. Each builder appends vertices, index triples and one material index
 * per triangle, and only then computes the bounds and the edge list, which read the finished mesh.
 * RayScene copies vertices and triangles into Embree's buffers in the same order, so the triangle
 * number in a hit is also the Scene's, while later changes to the Scene do not reach it.
 * Unreadable or malformed input and a failed Embree build throw RenderError with kExitInput; a
 * missing material file or name leaves a warning and grey faces.
 */
#include "scene.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "render_error.h"

namespace velqua::render {

// Reads the stored bounds, so it follows the vertices only after updateBounds. In demoScene y runs
// from -0.2 (slab) to 4 (tallest box), which gives a centre height of 1.9.
Vec3 Scene::centre() const {
  return Vec3{0.5 * (boundsMin.x + boundsMax.x), 0.5 * (boundsMin.y + boundsMax.y),
              0.5 * (boundsMin.z + boundsMax.z)};
}

// The cross product of the two sides leaving the first corner, so the winding decides which way it
// points: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). t counts triangles, not entries of the index
// list.
Vec3 Scene::normal(std::uint32_t t) const {
  const Vec3& a = vertices[triangles[3 * t]];
  const Vec3& b = vertices[triangles[3 * t + 1]];
  const Vec3& c = vertices[triangles[3 * t + 2]];
  const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
  const Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // A triangle of no area has no direction; the zero vector avoids dividing by zero and makes its
  // cosine with any neighbour 0 in findEdges.
  return len > 0 ? Vec3{n.x / len, n.y / len, n.z / len} : Vec3{0, 0, 0};
}

// Half the diagonal of the bounds: a sphere of this radius around centre() holds every vertex,
// though a tighter one may exist. demoScene spans 12 x 4.2 x 12, which gives about 8.74.
double Scene::radius() const {
  const double dx = boundsMax.x - boundsMin.x, dy = boundsMax.y - boundsMin.y,
               dz = boundsMax.z - boundsMin.z;
  return 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

void updateBounds(Scene& s) {
  if (s.vertices.empty()) return;
  // Starting from a real vertex instead of zero keeps the origin out of the bounds of a model that
  // lies away from it. A scene without vertices has returned above with its bounds unchanged.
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
  // Taken before the corners are added, so the corner numbers 0 to 7 below become indices into the
  // whole scene's vertex list.
  const auto base = static_cast<std::uint32_t>(s.vertices.size());
  // Corner i takes the hi side on the axes whose bits are set: i = 5 (binary 101) is (hi.x, lo.y,
  // hi.z).
  for (int i = 0; i < 8; ++i) {
    s.vertices.push_back(Vec3{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  }
  // Faces as corner quads (bit 0: x, bit 1: y, bit 2: z).
  const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto& q : quads) {
    // Cuts the quad along its first diagonal into (0,1,2) and (0,2,3). Both keep the quad's
    // turning direction, so their normals agree and the diagonal gets a cosine of 1 in findEdges.
    // The material is pushed twice because the list runs per triangle, not per face.
    const std::uint32_t t[6] = {0, 1, 2, 0, 2, 3};
    for (std::uint32_t k : t) s.triangles.push_back(base + q[k]);
    s.material.push_back(material);
    s.material.push_back(material);
  }
}

// Appends without looking for an equal colour and returns the new index, which is what the
// per-triangle material list stores.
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
      // Centres fall at -3, -0.8 and 1.4; with boxes 1.6 wide that leaves gaps of 0.6 between
      // neighbours.
      const double x = -3.0 + 2.2 * i, z = -3.0 + 2.2 * k;
      // The colour follows i + k, so boxes that are neighbours along x or z differ, while those on
      // one diagonal share a colour.
      const float* c = colours[(i + k) % 3];
      addBox(s, Vec3{x - 0.8, 0, z - 0.8}, Vec3{x + 0.8, heights[i][k], z + 0.8},
             addMaterial(s, c[0], c[1], c[2]));
    }
  }

  // Axis marker at the near left corner: +x red, +y green, +z blue.
  const Vec3 o{-5.4, 0, -5.4};
  // The three beams start at the same corner and overlap there in a cube of side 0.12. They end at
  // -3.4, and their width keeps them clear of the nearest box, which begins at -3.8 in both x and
  // z.
  const double w = 0.12, len = 2.0;
  addBox(s, Vec3{o.x, o.y, o.z}, Vec3{o.x + len, o.y + w, o.z + w}, addMaterial(s, 0.85f, 0.12f, 0.10f));
  addBox(s, Vec3{o.x, o.y, o.z}, Vec3{o.x + w, o.y + len, o.z + w}, addMaterial(s, 0.15f, 0.70f, 0.15f));
  addBox(s, Vec3{o.x, o.y, o.z}, Vec3{o.x + w, o.y + w, o.z + len}, addMaterial(s, 0.15f, 0.25f, 0.90f));

  updateBounds(s);
  findEdges(s);
  return s;
}

Scene boxScene(const Vec3& lo, const Vec3& hi) { return boxScene(std::vector<Box>{Box{lo, hi}}); }

// All boxes share one grey material but no vertices, so two touching boxes keep their own edges
// where they meet. An empty list gives a scene with that material and no triangles.
Scene boxScene(const std::vector<Box>& boxes) {
  Scene s;
  const std::uint32_t grey = addMaterial(s, 0.8f, 0.8f, 0.8f);
  for (const Box& b : boxes) addBox(s, b.lo, b.hi, grey);
  updateBounds(s);
  findEdges(s);
  return s;
}

namespace {

// The place is "path:line" for a bad line and the bare path for a fault of the whole file. Being
// noreturn, it lets the parser carry on after a failed check without an else branch.
[[noreturn]] void objFail(const std::string& where, const std::string& what) {
  throw RenderError(kExitInput, where + ": malformed OBJ: " + what);
}

std::string readWholeFile(const std::string& path, const char* what) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw RenderError(kExitInput, path + ": cannot open the " + what);
  std::string text;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  // fread returns 0 both at the end of the file and on an error, so the stream is asked which it
  // was, and before fclose, after which it may no longer be used.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw RenderError(kExitInput, path + ": cannot read the " + what);
  return text;
}

// One line of an OBJ or MTL file, split into words in place.
struct Words {
  // Points into the caller's text without copying, so that text must outlive the words. Entries
  // from count onwards are leftovers of earlier lines or unset.
  const char* word[64];
  std::size_t size[64];
  int count = 0;
  std::string text(int i) const { return std::string(word[i], size[i]); }
};

// Splits [begin, end) at blanks, up to a '#', into at most 64 words (a face's further corners
// are read from the line itself).
void split(const char* begin, const char* end, Words& w) {
  w.count = 0;
  const char* p = begin;
  while (p < end && w.count < 64) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    // A '#' starts a comment only where a word would begin: "wood#2" stays one word, while in
    // "wood #2" the second part is dropped.
    if (p == end || *p == '#') break;
    const char* start = p;
    while (p < end && *p != ' ' && *p != '\t' && *p != '\r') ++p;
    w.word[w.count] = start;
    w.size[w.count] = static_cast<std::size_t>(p - start);
    ++w.count;
  }
}

// The whole word must be a number, so "1.5x" fails. from_chars ignores the locale but refuses a
// leading '+', which is stepped over first. It does accept inf and nan, so callers test for finite
// values themselves.
bool number(const char* text, std::size_t size, double* v) {
  const char* end = text + size;
  if (size > 0 && *text == '+') ++text;
  const auto result = std::from_chars(text, end, *v);
  return result.ec == std::errc() && result.ptr == end;
}

// Reads the materials of one material file: name to diffuse colour.
void readMaterialFile(const std::string& path, std::map<std::string, Material>& out) {
  const std::string text = readWholeFile(path, "material file");
  Words w;
  std::string current;
  for (const char* p = text.data(); p < text.data() + text.size();) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', text.data() + text.size() - p));
    // A last line without a newline ends at the end of the text; p then moves one past it and the
    // loop stops.
    if (!eol) eol = text.data() + text.size();
    split(p, eol, w);
    p = eol + 1;
    if (w.count == 0) continue;
    const std::string tag = w.text(0);
    if (tag == "newmtl" && w.count >= 2) {
      // Following Kd lines belong to this name. Until one is read the material has the same 0.72
      // grey as faces without a material, and a name defined again starts over from that grey.
      current = w.text(1);
      out[current] = Material{0.72f, 0.72f, 0.72f, false};
    } else if (tag == "Kd" && w.count >= 4 && !current.empty()) {
      double c[3];
      bool ok = true;
      // Once one number fails, the rest are not parsed and the Kd line is ignored as a whole,
      // leaving the colour as it was. Unlike a bad vertex or face, this does not stop the load.
      for (int i = 0; i < 3; ++i) ok = ok && number(w.word[i + 1], w.size[i + 1], &c[i]) && std::isfinite(c[i]);
      if (ok) {
        // Finite values outside the range are pulled to its ends, so 1.4 is stored as 1.
        out[current] = Material{static_cast<float>(std::clamp(c[0], 0.0, 1.0)),
                                static_cast<float>(std::clamp(c[1], 0.0, 1.0)),
                                static_cast<float>(std::clamp(c[2], 0.0, 1.0)), false};
      }
    }
  }
}

}  // namespace

// One pass over the lines resolves each face against what has been read before it, then the
// vertices are compacted and the bounds and edges found. Tags other than v, vn, vt, f, mtllib and
// usemtl are skipped without a warning.
Scene loadObjScene(const std::string& path, const ModelAxes& axes, const ProgressFunction& progress) {
  const std::string text = readWholeFile(path, "OBJ file");
  // Keeps the trailing slash: "models/a.obj" gives "models/". Without a slash find_last_of returns
  // npos, and adding 1 wraps to 0, so the prefix is empty.
  const std::string dir = path.substr(0, path.find_last_of('/') + 1);

  Scene s;
  std::vector<Vec3> positions;
  // Counts are enough here: face indices of these kinds are checked for range, but their values
  // are not stored.
  long long texcoords = 0, normals = 0;
  std::map<std::string, Material> known;           // from the material files read so far
  std::map<std::string, std::uint32_t> used;       // material name to scene material
  std::map<std::string, bool> missingNamed;        // names already warned about
  // The first material of the scene, index 0: used by faces before any usemtl and by names found
  // in no material file.
  const std::uint32_t plain = addMaterial(s, 0.72f, 0.72f, 0.72f);
  std::uint32_t current = plain;
  std::vector<std::uint32_t> corners;

  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // Reports come about every hundredth of the text but at least 1 MiB apart, so a file below 1 MiB
  // reports nothing until the reading is done.
  const std::size_t progressStep = std::max<std::size_t>(text.size() / 100, 1 << 20);
  std::size_t nextProgress = progressStep;
  Words w;
  int lineNumber = 0;
  for (const char* p = begin; p < end;) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!eol) eol = end;
    const char* line = p;
    p = eol + 1;
    ++lineNumber;
    if (progress && static_cast<std::size_t>(line - begin) >= nextProgress) {
      progress(0.8 * static_cast<double>(line - begin) / text.size());  // the edges take the rest
      nextProgress += progressStep;
    }
    // Skip leading blanks; most lines are decided by their first two characters.
    while (line < eol && (*line == ' ' || *line == '\t')) ++line;
    if (line == eol || *line == '#') continue;
    split(line, eol, w);
    if (w.count == 0) continue;
    // A lambda, so the text is put together only for a line that fails or warns, not for every
    // line read.
    auto where = [&] { return path + ":" + std::to_string(lineNumber); };
    const char* tag = w.word[0];
    const std::size_t tagSize = w.size[0];
    const bool isV = tagSize == 1 && tag[0] == 'v';
    const bool isVn = tagSize == 2 && tag[0] == 'v' && tag[1] == 'n';
    const bool isVt = tagSize == 2 && tag[0] == 'v' && tag[1] == 't';
    if (isV || isVn || isVt) {
      const int least = isVt ? 1 : 3;
      if (w.count - 1 < least) {
        objFail(where(), "'" + w.text(0) + "' needs " + std::to_string(least) + " numbers");
      }
      double c[4] = {0, 0, 0, 0};
      // Up to four numbers are checked, but only the first three are used. Words after the fourth,
      // such as the rest of a vertex colour, are not looked at.
      for (int i = 1; i < w.count && i <= 4; ++i) {
        if (!number(w.word[i], w.size[i], &c[i - 1])) objFail(where(), "'" + w.text(i) + "' is not a number");
        if (!std::isfinite(c[i - 1])) objFail(where(), "'" + w.text(i) + "' is not a finite number");
      }
      if (isV) positions.push_back(toHostAxes(axes, c[0], c[1], c[2]));
      else if (isVn) ++normals;
      else ++texcoords;
    } else if (tagSize == 1 && tag[0] == 'f') {
      // A face: corners v, v/t, v//n or v/t/n; only the vertex is used, the rest is checked.
      corners.clear();
      // Also makes sure that word[1] below was set by this line's split.
      if (w.count < 4) objFail(where(), "a face needs at least three corners");
      const char* q = w.word[1];
      while (q < eol) {
        while (q < eol && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
        if (q == eol || *q == '#') break;
        const char* cornerEnd = q;
        while (cornerEnd < eol && *cornerEnd != ' ' && *cornerEnd != '\t' && *cornerEnd != '\r') ++cornerEnd;
        const std::string corner(q, cornerEnd);
        const char* field = q;
        // Walks the fields between slashes: "7//3" gives 7, an empty field and 3. Stepping past
        // cornerEnd ends the loop, while "7/" leaves field equal to cornerEnd, which reads as an
        // empty texture field and is accepted.
        for (int part = 0; part < 3 && field <= cornerEnd; ++part) {
          const char* fieldEnd = field;
          while (fieldEnd < cornerEnd && *fieldEnd != '/') ++fieldEnd;
          if (fieldEnd == field) {
            if (part == 0) objFail(where(), "face corner '" + corner + "' has no vertex index");
          } else {
            long long index = 0;
            const auto r = std::from_chars(field, fieldEnd, index);
            if (r.ec != std::errc() || r.ptr != fieldEnd) {
              objFail(where(), "face index '" + std::string(field, fieldEnd) + "' is not an integer");
            }
            // Relative and absolute indices are both measured against the entries read so far, so
            // a face cannot refer to a line further down.
            const long long count = part == 0 ? static_cast<long long>(positions.size())
                                    : part == 1 ? texcoords : normals;
            if (index == 0 || index > count || index < -count) {
              objFail(where(), "face index " + std::string(field, fieldEnd) + " names no " +
                                   (part == 0 ? "vertex" : part == 1 ? "texture coordinate" : "normal") +
                                   " given before it");
            }
            // OBJ counts from 1, or backwards from the latest entry when negative. With 10
            // vertices read, 1 becomes 0, 10 becomes 9, -1 becomes 9 and -10 becomes 0.
            if (part == 0) corners.push_back(static_cast<std::uint32_t>(index > 0 ? index - 1 : count + index));
          }
          field = fieldEnd + 1;
        }
        q = cornerEnd;
      }
      if (corners.size() < 3) objFail(where(), "a face needs at least three corners");
      // Splits the polygon into a fan around its first corner: corners 0 1 2 3 give (0,1,2) and
      // (0,2,3). If the axes reverse the winding, the last two swap to (0,2,1) and (0,3,2), which
      // turns the normals back to the side the file gave them.
      for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
        const bool mirrored = reversesWinding(axes);
        s.triangles.push_back(corners[0]);
        s.triangles.push_back(corners[mirrored ? k + 1 : k]);
        s.triangles.push_back(corners[mirrored ? k : k + 1]);
        s.material.push_back(current);
      }
    } else if (tagSize == 6 && std::memcmp(tag, "mtllib", 6) == 0) {
      for (int i = 1; i < w.count; ++i) {
        const std::string file = dir + w.text(i);
        // Opened once just to see whether it exists, because readWholeFile would throw, and a
        // missing material file should cost only the colours.
        std::FILE* probe = std::fopen(file.c_str(), "rb");
        if (!probe) {
          s.warnings.push_back(path + ":" + std::to_string(lineNumber) + ": no material file " +
                               file + "; its materials are drawn plain grey");
          continue;
        }
        std::fclose(probe);
        readMaterialFile(file, known);
      }
    } else if (tagSize == 6 && std::memcmp(tag, "usemtl", 6) == 0) {
      const std::string name = w.count >= 2 ? w.text(1) : std::string();
      const auto found = known.find(name);
      if (found == known.end()) {
        // Looking up a new name inserts it as false, so each missing name is warned about once,
        // however many usemtl lines repeat it.
        if (!missingNamed[name]) {
          missingNamed[name] = true;
          s.warnings.push_back(where() + ": material '" + name +
                               "' is in no material file read; its faces are drawn plain grey");
        }
        current = plain;
      } else {
        // A material enters the scene at its first use, so those no usemtl names take no place in
        // the list. Its colour is fixed then: a material file read later does not change it.
        auto it = used.find(name);
        if (it == used.end()) {
          const Material& m = found->second;
          it = used.emplace(name, addMaterial(s, m.r, m.g, m.b)).first;
        }
        current = it->second;
      }
    }
  }
  if (positions.empty()) objFail(path, "no vertices");
  if (s.triangles.empty()) objFail(path, "no faces");

  // Keep only the vertices that faces use, in their order in the file.
  std::vector<std::uint32_t> remap(positions.size(), MeshEdge::kNone);
  // Until the next loop, 0 means "used by a face" and kNone "unused". The loop turns each 0 into
  // the new index, visiting a vertex once, so the new index 0 is not mistaken for the mark. With
  // vertices 0, 2 and 5 in use, they become 0, 1 and 2.
  for (std::uint32_t v : s.triangles) remap[v] = 0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (remap[i] == 0) {
      remap[i] = static_cast<std::uint32_t>(s.vertices.size());
      s.vertices.push_back(positions[i]);
    }
  }
  for (std::uint32_t& v : s.triangles) v = remap[v];
  if (progress) progress(0.8);
  // After the compaction, so stray vertices that no face uses do not widen the bounds.
  updateBounds(s);
  findEdges(s);
  if (progress) progress(1.0);
  return s;
}

// Replaces the edge list with one entry per pair of joined vertices, from the triangles as they
// stand. Sharing is by vertex index, not position, so two vertices at the same place keep their
// edges apart.
void findEdges(Scene& s) {
  // Every corner's edge, keyed by its two vertices (lower first), sorted so that the triangles
  // sharing an edge lie side by side.
  struct Side {
    std::uint64_t key;
    std::uint32_t triangle;
  };
  const std::size_t count = s.triangleCount();
  std::vector<Side> sides;
  sides.reserve(3 * count);
  for (std::size_t t = 0; t < count; ++t) {
    for (int k = 0; k < 3; ++k) {
      std::uint32_t i = s.triangles[3 * t + k], j = s.triangles[3 * t + (k + 1) % 3];
      // A side from a vertex to itself has no length and would make a false edge.
      if (i == j) continue;
      if (i > j) std::swap(i, j);
      // The lower index goes into the high half, so the sides 3-7 and 7-3 of two neighbouring
      // triangles get the same key.
      sides.push_back(Side{(static_cast<std::uint64_t>(i) << 32) | j, static_cast<std::uint32_t>(t)});
    }
  }
  // Ordering equal keys by triangle makes the outcome independent of how std::sort treats ties,
  // and makes left the lower triangle number.
  std::sort(sides.begin(), sides.end(), [](const Side& x, const Side& y) {
    return x.key < y.key || (x.key == y.key && x.triangle < y.triangle);
  });
  s.edges.clear();
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i + 1;
    while (j < sides.size() && sides[j].key == sides[i].key) ++j;
    MeshEdge e{static_cast<std::uint32_t>(sides[i].key >> 32),
               static_cast<std::uint32_t>(sides[i].key & 0xFFFFFFFFu), sides[i].triangle,
               MeshEdge::kNone, true, 1.0f};
    // Exactly two sides make an inner edge, with the cosine between the normals: 1 for a flat
    // pair, 0 at a box's corner, -1 when folded back. One side, or three and more, keeps the
    // defaults set above: boundary, no right triangle, cosine 1, and the lowest triangle as left.
    if (j - i == 2) {
      e.right = sides[i + 1].triangle;
      e.boundary = false;
      const Vec3 m = s.normal(e.left), n = s.normal(e.right);
      e.cosine = static_cast<float>(m.x * n.x + m.y * n.y + m.z * n.z);
    }
    s.edges.push_back(e);
    i = j;
  }
}

// Owns the Embree handles, which RayScene's destructor releases. The bounds serve the double
// precision intersect, which clips rays against them.
struct RayScene::Impl {
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  Vec3 lo{0, 0, 0}, hi{0, 0, 0};  // the scene's bounds, a little widened
};

namespace {

// Embree reports its build's progress from its own threads; the calling thread's function is
// called under a lock, at most every 1/20 of the way.
struct BuildProgress {
  const ProgressFunction* progress;
  std::mutex mutex;
  double shown = 0.0;
};

bool onBuildProgress(void* data, double done) {
  auto* p = static_cast<BuildProgress*>(data);
  // A thread that finds the lock taken drops its report instead of waiting, so a slow progress
  // function does not hold up the other build threads.
  std::unique_lock<std::mutex> lock(p->mutex, std::try_to_lock);
  if (lock.owns_lock() && done >= p->shown + 0.05) {
    p->shown = done;
    (*p->progress)(done);
  }
  // Tells Embree to go on; false would cancel the build.
  return true;
}

// The rays Embree takes: finite, origin and direction within its bound, 0 <= tnear <= tfar.
constexpr float kEmbreeReach = 1e18f;

bool withinReach(const float v[3]) {
  for (int k = 0; k < 3; ++k) {
    // Written as a negated <= so that NaN, which fails every comparison, is refused as well.
    if (!(std::fabs(v[k]) <= kEmbreeReach)) return false;
  }
  return true;
}

// tnear must be finite while tfar may be infinite, and a NaN in either fails the comparisons.
bool rayTaken(const float origin[3], const float direction[3], float tnear, float tfar) {
  return withinReach(origin) && withinReach(direction) && tnear >= 0.0f &&
         tnear <= std::numeric_limits<float>::max() && tfar >= tnear;
}

}  // namespace

RayScene::RayScene(const Scene& s, const ProgressFunction& progress) : impl_(std::make_unique<Impl>()) {
  // Bounds of the vertices in use, each within the reach of single precision rays.
  double largest = 0;
  for (const Vec3& p : s.vertices) {
    largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    if (!(largest <= kLargestCoordinate)) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "the model reaches %.4g from the origin, beyond the %.0e the ray tracing "
                    "kernels follow; scale it down",
                    std::isfinite(largest) ? largest : std::fabs(p.x + p.y + p.z), kLargestCoordinate);
      throw RenderError(kExitInput, text);
    }
  }
  if (!s.vertices.empty()) {
    Vec3 lo = s.vertices[0], hi = s.vertices[0];
    for (const Vec3& p : s.vertices) {
      lo = Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // Room for the single precision vertices and a ray origin rounded beside them.
    const double room = 1e-5 * (largest + (hi.x - lo.x) + (hi.y - lo.y) + (hi.z - lo.z)) + 1e-30;
    // A cube from 0 to 1 gives 1e-5 * (1 + 3), a margin of 4e-5. The margin also gives a flat
    // model some thickness, so the slab test has an interval to find, and the 1e-30 keeps it above
    // zero for a model lying wholly at the origin.
    impl_->lo = Vec3{lo.x - room, lo.y - room, lo.z - room};
    impl_->hi = Vec3{hi.x + room, hi.y + room, hi.z + room};
  }
  impl_->device = rtcNewDevice(nullptr);
  if (!impl_->device) throw RenderError(kExitInput, "the ray tracing kernels could not start");
  impl_->scene = rtcNewScene(impl_->device);
  // Watertight: a ray along a shared edge meets one of its triangles, never the gap between
  // them (the overlay's hidden lines would show through there).
  rtcSetSceneFlags(impl_->scene, RTC_SCENE_FLAG_ROBUST);
  RTCGeometry geometry = rtcNewGeometry(impl_->device, RTC_GEOMETRY_TYPE_TRIANGLE);
  // Embree allocates and owns both buffers; they are filled in place below and must be complete
  // before rtcCommitGeometry. Null means that it could not provide the memory.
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
  // Copied in the Scene's order, which is what lets intersect return primID as the Scene's
  // triangle number.
  std::copy(s.triangles.begin(), s.triangles.end(), t);
  rtcCommitGeometry(geometry);
  rtcAttachGeometry(impl_->scene, geometry);
  // The scene holds its own reference after attaching, so this gives up just the local one.
  rtcReleaseGeometry(geometry);
  // Lives on this stack frame, so the monitor that points to it is removed again once the build is
  // over.
  BuildProgress watch{&progress, {}, 0.0};
  if (progress) rtcSetSceneProgressMonitorFunction(impl_->scene, onBuildProgress, &watch);
  rtcCommitScene(impl_->scene);
  if (progress) {
    rtcSetSceneProgressMonitorFunction(impl_->scene, nullptr, nullptr);
    // The throttled reports may stop short of the end, so completion is reported here.
    progress(1.0);
  }
  // Embree records errors on the device instead of throwing. It keeps the first one until asked,
  // so this one check covers the calls above.
  if (rtcGetDeviceError(impl_->device) != RTC_ERROR_NONE) {
    throw RenderError(kExitInput, "the ray tracing kernels could not build the scene's ray structure");
  }
}

RayScene::~RayScene() {
  if (impl_->scene) rtcReleaseScene(impl_->scene);
  if (impl_->device) rtcReleaseDevice(impl_->device);
}

// Nearest hit from the origin up to tfar, measured in lengths of the direction vector. A ray that
// rayTaken refuses counts as a miss, and *hit is written only when the result is true.
bool RayScene::intersect(const float origin[3], const float direction[3], float tfar,
                         Hit* hit) const {
  if (!rayTaken(origin, direction, 0.0f, tfar)) return false;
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
  // Embree leaves this field alone on a miss, so it must hold the invalid mark beforehand for the
  // test after the call to work.
  rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
  rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(impl_->scene, &context, &rh);
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
  // On a hit Embree shortens tfar to the hit's parameter. It is a distance only if the direction
  // has unit length, and the normal copied below is not normalised.
  hit->t = rh.ray.tfar;
  hit->triangle = rh.hit.primID;
  hit->nx = rh.hit.Ng_x;
  hit->ny = rh.hit.Ng_y;
  hit->nz = rh.hit.Ng_z;
  return true;
}

// For rays that may start far from the scene: at 1e7 from the origin, single precision steps by a
// whole unit. The start is therefore moved up to the scene's bounds in double precision before
// anything is rounded.
bool RayScene::intersect(const RayResult& ray, Hit* hit) const {
  // Where the ray enters the scene's bounds (slab by slab); a ray that misses them misses.
  const double o[3] = {ray.rayOrigin.x, ray.rayOrigin.y, ray.rayOrigin.z};
  const double d[3] = {ray.rayDirection.x, ray.rayDirection.y, ray.rayDirection.z};
  const double lo[3] = {impl_->lo.x, impl_->lo.y, impl_->lo.z};
  const double hi[3] = {impl_->hi.x, impl_->hi.y, impl_->hi.z};
  // Starting at 0 keeps the part behind the origin out: bounds lying wholly behind give a negative
  // leave and so a miss, and an origin inside them stays where it is.
  double enter = 0.0, leave = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(o[k]) || !std::isfinite(d[k])) return false;
    // A ray parallel to this pair of planes either lies between them, which sets no limit, or
    // misses; dividing by zero is avoided.
    if (d[k] == 0) {
      if (o[k] < lo[k] || o[k] > hi[k]) return false;
      continue;
    }
    double a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
    // A negative direction meets the hi plane first. For lo = -1, hi = 1, o = 5 and d = -1 the
    // values are 6 and 4, swapped to enter at 4 and leave at 6.
    if (a > b) std::swap(a, b);
    enter = std::max(enter, a), leave = std::min(leave, b);
  }
  if (!(enter <= leave)) return false;
  // Start there, in double precision, and take the rest at single precision.
  for (int k = 0; k < 3; ++k) {
    // Checked while still double, because converting a value outside float's range is undefined.
    if (!(std::fabs(o[k] + enter * d[k]) <= kEmbreeReach) || !(std::fabs(d[k]) <= kEmbreeReach)) return false;
  }
  const float origin[3] = {static_cast<float>(o[0] + enter * d[0]), static_cast<float>(o[1] + enter * d[1]),
                           static_cast<float>(o[2] + enter * d[2])};
  const float direction[3] = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
  if (!intersect(origin, direction, std::numeric_limits<float>::infinity(), hit)) return false;
  // The inner call measured from the moved start. The direction was not rescaled, so the parts add
  // up: entering at 98 and hitting 1.5 further on gives 99.5 from the ray's own origin.
  hit->t += enter;
  return true;
}

// Asks whether anything lies between tnear and tfar without looking for the nearest hit. A tnear
// above 0 lets a ray leave the surface it starts on, and a ray that rayTaken refuses counts as
// unblocked.
bool RayScene::occluded(const float origin[3], const float direction[3], float tnear,
                        float tfar) const {
  if (!rayTaken(origin, direction, tnear, tfar)) return false;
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
  // Embree marks a blocked ray by setting tfar to minus infinity. An unblocked one keeps its own
  // tfar, which rayTaken has made sure is not negative.
  return ray.tfar < 0.0f;
}

}  // namespace velqua::render
