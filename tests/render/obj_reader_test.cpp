// The OBJ and MTL reader: a right-handed file's front faces a front view, polygons of any shape
// cover what they cover, what other programs write is read as they mean it, and the edges are
// those of the triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_checks.h"
#include "obj_reader.h"
#include "ray_scene.h"
#include "render_error.h"
#include "scene.h"
#include "support/temp_folder.h"
#include "triangulate.h"

namespace {

namespace fs = std::filesystem;
using namespace velqua;
using namespace velqua::render;

// The tests here write small files into the fixture's folder, load them with loadObjScene and
// compare the scene, its warnings or the RenderError thrown. Paths given to write and path are
// relative to that folder.
class ObjFiles : public velqua::test::TempFolderTest {
 protected:
  // The red of each triangle's material, in the order of the triangles.
  static std::vector<float> reds(const Scene& s) {
    // s.material holds one index per triangle into s.materials. The tests give each material its
    // own red, so a list of reds shows both which triangles came out and which material each one
    // took.
    std::vector<float> r;
    for (std::uint32_t m : s.material) r.push_back(s.materials[m].r);
    return r;
  }
};

// Two squares facing +z, the file's front: red at z = +1 (near a viewer in front), blue at
// z = -1 behind it, each wound counter-clockwise seen from the front.
const char* const kNearFar =
    "mtllib nf.mtl\n"
    "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
    "usemtl red\nf 1 2 3 4\nusemtl blue\nf 5 6 7 8\n";

TEST_F(ObjFiles, FrontOfARightHandedFileFacesAFrontView) {
  write("nf.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
  write("nf.obj", kNearFar);
  struct Case {
    const char* name;
    ModelAxes axes;
    float red;      // of the square a front view's ray meets first
    double normalZ;  // of that square's triangles, in the host's axes
  };
  // The host's viewer looks along +z. Read as right-handed, the file's front must turn towards -z,
  // so the ray meets red first, with a normal of -1 pointing back at the viewer. Read in the
  // host's own axes the squares stay put: blue at z = -1 is nearer, and its normal of +1 points
  // away.
  const Case cases[] = {
      {"right-handed, y up (OBJ's own)", ModelAxes{UpAxis::kY, Handedness::kRight}, 1.0f, -1.0},
      {"left-handed, y up (read as the host's)", ModelAxes{UpAxis::kY, Handedness::kLeft}, 0.0f, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene s = loadObjScene(path("nf.obj"), c.axes);
    ASSERT_EQ(s.triangleCount(), 4u);
    EXPECT_TRUE(s.warnings.empty());
    const RayScene rays(s);
    // A front view: from in front of the model (-z in the host) looking along +z.
    const float origin[3] = {0.25f, 0.3f, -10.0f}, direction[3] = {0, 0, 1};
    // The ray at (0.25, 0.3) lies off both diagonals of the square, so it meets the inside of one
    // triangle whichever way the quad is split. Its limit of 100 reaches past both squares, which
    // stand 9 and 11 units away.
    Hit hit;
    ASSERT_TRUE(rays.intersect(origin, direction, 100.0f, &hit));
    EXPECT_EQ(s.materials[s.material[hit.triangle]].r, c.red);
    EXPECT_EQ(s.normal(hit.triangle).z, c.normalZ);
  }
}

// Whether (x, y) lies inside a polygon of the z = 0 plane, by counting crossings.
bool insidePolygon(const std::vector<Vec3>& p, double x, double y) {
  bool inside = false;
  // j trails i by one corner and starts at the last, which closes the polygon. An edge counts when
  // exactly one of its ends is above y, so a corner shared by two edges is not counted twice, and
  // a horizontal edge is skipped before it could divide by zero.
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    if ((p[i].y > y) != (p[j].y > y) && x < p[j].x + (y - p[j].y) * (p[i].x - p[j].x) / (p[i].y - p[j].y)) {
      inside = !inside;
    }
  }
  return inside;
}

// Accepts either winding. A point on a side gives a zero and counts as outside, so a triangle
// without area contains nothing and two triangles sharing a side do not both claim a point on it.
bool insideTriangle(const Vec3& a, const Vec3& b, const Vec3& c, double x, double y) {
  // The cross product of the side p to q with the way from p to the point: positive to the left of
  // the side. For p (0, 0), q (1, 0) and the point (0, 1) it is 1.
  auto side = [&](const Vec3& p, const Vec3& q) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
  const double u = side(a, b), v = side(b, c), w = side(c, a);
  return (u > 0 && v > 0 && w > 0) || (u < 0 && v < 0 && w < 0);
}

// Gives 2 * points corners counter-clockwise from angle 0, the tips at even places on the outer
// radius and the notches at odd places on the inner. star(5, 2, 0.7) has ten corners 36 degrees
// apart.
std::vector<Vec3> star(int points, double outer, double inner) {
  std::vector<Vec3> p;
  for (int k = 0; k < 2 * points; ++k) {
    const double a = 3.14159265358979323846 * k / points, r = k % 2 ? inner : outer;
    p.push_back(Vec3{r * std::cos(a), r * std::sin(a), 0});
  }
  return p;
}

TEST(Triangulate, PolygonsOfAnyShapeCoverWhatTheyCoverOnce) {
  struct Case {
    const char* name;
    std::vector<Vec3> corners;  // in the z = 0 plane, unless bent below
    bool bent;                  // corners lifted off the plane, alternately up and down
  };
  std::vector<Vec3> comb;  // teeth up from a base, counter-clockwise
  comb.push_back(Vec3{0, 0, 0});
  comb.push_back(Vec3{9, 0, 0});
  for (int t = 4; t >= 0; --t) {
    comb.push_back(Vec3{2.0 * t + 1, 5, 0});
    comb.push_back(Vec3{2.0 * t + 0.5, 1, 0});
    if (t > 0) comb.push_back(Vec3{2.0 * t, 5, 0});
  }
  comb.push_back(Vec3{0, 5, 0});
  std::vector<Vec3> clockwise = star(7, 3, 1);
  std::reverse(clockwise.begin(), clockwise.end());
  const Case cases[] = {
      {"concave star", star(5, 2, 0.7), false},
      {"a dart", {{2, 0, 0}, {0.5, 0.5, 0}, {0, 2, 0}, {0, 0, 0}}, false},
      {"star of many thin points", star(40, 5, 0.3), false},
      {"comb", comb, false},
      {"star wound clockwise", clockwise, false},
      {"non-planar star", star(6, 2, 0.8), true},
      {"collinear and repeated corners",
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}, {4, 0, 0}, {4, 3, 0}, {2, 1, 0}, {2, 1, 0}, {0, 3, 0}, {0, 1.5, 0}},
       false},
      {"an L with a corner on the opposite edge's line", {{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3> positions = c.corners;
    if (c.bent) {
      for (std::size_t k = 0; k < positions.size(); ++k) positions[k].z = k % 2 ? 0.3 : -0.3;
    }
    std::vector<std::uint32_t> corners(positions.size());
    for (std::uint32_t k = 0; k < corners.size(); ++k) corners[k] = k;
    Triangulator scratch;
    std::vector<std::uint32_t> triangles;
    ASSERT_EQ(triangulate(positions, corners.data(), corners.size(), scratch, triangles), PolygonResult::kTriangles);
    ASSERT_EQ(triangles.size() % 3, 0u);
    // Every point of a fine grid (off every corner's coordinates) lies in as many triangles as
    // the polygon covers it: once inside, never outside.
    double area = 0, triangleArea = 0;
    for (std::size_t i = 0, j = c.corners.size() - 1; i < c.corners.size(); j = i++) {
      area += 0.5 * (c.corners[j].x * c.corners[i].y - c.corners[i].x * c.corners[j].y);
    }
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
      const Vec3 &a = c.corners[triangles[t]], &b = c.corners[triangles[t + 1]], &d = c.corners[triangles[t + 2]];
      const double twice = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
      EXPECT_GE(twice * area, 0) << "triangle " << t / 3 << " wound against the polygon";
      triangleArea += 0.5 * twice;
    }
    EXPECT_NEAR(triangleArea, area, 1e-12 * std::fabs(area));
    int wrong = 0;
    for (double x = -6.0123; x < 10; x += 0.0731) {
      for (double y = -6.0171; y < 6; y += 0.0677) {
        int covered = 0;
        for (std::size_t t = 0; t < triangles.size(); t += 3) {
          covered += insideTriangle(c.corners[triangles[t]], c.corners[triangles[t + 1]], c.corners[triangles[t + 2]], x, y);
        }
        wrong += covered != (insidePolygon(c.corners, x, y) ? 1 : 0);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// Blender, like a fan from the first corner, splits a quad along its diagonal from corner 0
// to corner 2; which diagonal shows where the quad is not flat. A concave quad is cut where
// it is inside.
TEST(Triangulate, ConvexQuadsSplitFromTheFirstCornerToTheThird) {
  struct Case {
    const char* name;
    std::vector<Vec3> corners;
    std::vector<std::uint32_t> triangles;
  };
  const Case cases[] = {
      {"a square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}},
      {"a quad bent across its diagonals", {{0, 0, 0}, {1, 0, 0.3}, {1, 1, 0}, {0, 1, 0.3}}, {0, 1, 2, 0, 2, 3}},
      {"a quad wound clockwise, in another plane", {{0, 0, 0}, {0, 0, 2}, {0, 1, 3}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}},
      {"a dart, reflex at its second corner", {{2, 0, 0}, {0.5, 0.5, 0}, {0, 2, 0}, {0, 0, 0}}, {3, 0, 1, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t corners[] = {0, 1, 2, 3};
    Triangulator scratch;
    std::vector<std::uint32_t> triangles;
    EXPECT_EQ(triangulate(c.corners, corners, 4, scratch, triangles), PolygonResult::kTriangles);
    EXPECT_EQ(triangles, c.triangles);
  }
}

TEST(Triangulate, FacesWithoutAreaAreDegenerate) {
  const std::vector<Vec3> positions = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  // In turn: too few corners, four corners on one line, a repeated corner that leaves a segment,
  // and a single point five times over.
  const std::vector<std::vector<std::uint32_t>> faces = {{0, 1}, {0, 1, 2, 3}, {0, 0, 1}, {2, 2, 2, 2, 2}};
  for (const auto& f : faces) {
    Triangulator scratch;
    std::vector<std::uint32_t> triangles;
    EXPECT_EQ(triangulate(positions, f.data(), f.size(), scratch, triangles), PolygonResult::kDegenerate);
    EXPECT_TRUE(triangles.empty());
  }
}

// What other programs write, read as they mean it: each case a small file and what comes of it.
TEST_F(ObjFiles, WhatOtherProgramsWriteIsRead) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // the OBJ (m.obj) first
    std::vector<float> reds;                                 // of the triangles' materials
    std::vector<std::string> warnings;
  };
  const std::string abs = path("abs/abs.mtl");
  const Case cases[] = {
      {"material names with spaces",
       {{"m.obj", "mtllib m.mtl\n" + tri + "usemtl Mat A\nf 1 2 3\nusemtl Mat B\nf 1 2 3\n"},
        {"m.mtl", "newmtl Mat A\nKd 0.25 0 0\nnewmtl Mat B\nKd 0.5 0 0\n"}},
       {0.25f, 0.5f}, {}},
      {"one material file whose name has spaces",
       {{"m.obj", "mtllib my materials.mtl\n" + tri + "usemtl a\nf 1 2 3\n"}, {"my materials.mtl", "newmtl a\nKd 0.25 0 0\n"}},
       {0.25f}, {}},
      {"several material files on one line",
       {{"m.obj", "mtllib a.mtl b.mtl\n" + tri + "usemtl a\nf 1 2 3\nusemtl b\nf 1 2 3\n"},
        {"a.mtl", "newmtl a\nKd 0.25 0 0\n"}, {"b.mtl", "newmtl b\nKd 0.5 0 0\n"}},
       {0.25f, 0.5f}, {}},
      {"an absolute material path",
       {{"m.obj", "mtllib " + abs + "\n" + tri + "usemtl a\nf 1 2 3\n"}, {"abs/abs.mtl", "newmtl a\nKd 0.25 0 0\n"}},
       {0.25f}, {}},
      {"backslash paths, relative and from another machine",
       {{"m.obj", "mtllib sub\\a.mtl\nmtllib C:\\Users\\me\\b.mtl\n" + tri + "usemtl a\nf 1 2 3\nusemtl b\nf 1 2 3\n"},
        {"sub/a.mtl", "newmtl a\nKd 0.25 0 0\n"}, {"b.mtl", "newmtl b\nKd 0.5 0 0\n"}},
       {0.25f, 0.5f}, {}},
      {"byte-order marks on both files",
       {{"m.obj", "\xEF\xBB\xBFmtllib m.mtl\n" + tri + "usemtl a\nf 1 2 3\n"}, {"m.mtl", "\xEF\xBB\xBFnewmtl a\nKd 0.25 0 0\n"}},
       {0.25f}, {}},
      {"line ends of carriage returns alone",
       {{"m.obj", "mtllib m.mtl\rv 0 0 0\rv 1 0 0\rv 0 1 0\rusemtl a\rf 1 2 3\r"}, {"m.mtl", "newmtl a\rKd 0.25 0 0\r"}},
       {0.25f}, {}},
      {"carriage returns alone among line feeds, as line ends",
       {{"m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\rv 0 1 0\r\nusemtl a\rf 1 2 3\r\rf 3 2 1\n"},
        {"m.mtl", "newmtl a\nKd 0.25 0 0\rKd 0.5 0 0\n"}},
       {0.5f, 0.5f}, {}},
      {"backslash continuations",
       {{"m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 \\\n 0 0\nv 0 1 0\nusemtl a\nf 1\\\n 2 \\\r\n3\n"}, {"m.mtl", "newmtl a\nKd 0.25 \\\n 0 0\n"}},
       {0.25f}, {}},
      {"texture and normal indices past their ends", {{"m.obj", tri + "vt 0 0\nvn 0 0 1\nf 1/7/9 2/8/9 3//12\n"}}, {0.72f}, {}},
      {"faces before their vertices", {{"m.obj", "f 1 2 4 3\n" + tri + "v 1 1 0\nf -3 -2 -1\n"}}, {0.72f, 0.72f, 0.72f}, {}},
      {"faces of fewer than three corners",
       {{"m.obj", tri + "f 1 2\nf 1 2 3\nf 3\nf\n"}},
       {0.72f},
       {"m.obj:4: 3 faces of fewer than three corners skipped (the first here)"}},
      {"faces without area",
       {{"m.obj", tri + "v 2 0 0\nf 1 2 3\nf 1 1 2\nf 1 2 4\nf 1 2 4 2\n"}},
       {0.72f},
       {"m.obj:6: 3 faces without area skipped (the first here)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& [name, text] : c.files) write(name, text);
    const Scene s = loadObjScene(path("m.obj"));
    EXPECT_EQ(reds(s), c.reds);
    std::vector<std::string> warnings;
    for (const std::string& w : s.warnings) warnings.push_back(w.substr(w.find("m.obj")));
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST_F(ObjFiles, MalformedFilesAreRefusedNamingFileAndLine) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const std::pair<std::string, std::string> cases[] = {
      {"f 1 2 9\n" + tri, "m.obj:1: malformed OBJ: face index 9 names no vertex; the file has 3"},
      {tri + "f 1 2 -4\n", "m.obj:4: malformed OBJ: face index -4 names no vertex given before it"},
      {tri + "f 1 0 2\n", "m.obj:4: malformed OBJ: face index 0 names no vertex"},
      {tri + "f 1 2 3 2\nf 1 -2 9 0 1\n", "m.obj:5: malformed OBJ: face index 0 names no vertex"},
      {tri + "f 1 2 3x\n", "m.obj:4: malformed OBJ: face index '3x' is not an integer"},
      {tri + "f 1 2 /3\n", "m.obj:4: malformed OBJ: face corner '/3' has no vertex index"},
      {"v 0 0 1e400\n", "m.obj:1: malformed OBJ: '1e400' is not a finite number"},
      {"v 0 0 0\nv 0 \\\n 1\n", "m.obj:2: malformed OBJ: 'v' needs 3 numbers"},
      {"v 0 0 0\rv 0 +-1 0\r", "m.obj:2: malformed OBJ: '+-1' is not a number"},
      {"v 0 0 0#\n", "m.obj:1: malformed OBJ: '0#' is not a number"},
      {"v 0 0 0\rv 0 0 0\r\nv x 0 0\n", "m.obj:3: malformed OBJ: 'x' is not a number"},
      {"# nothing\n", "m.obj: malformed OBJ: no vertices"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(message);
    write("m.obj", text);
    try {
      loadObjScene(path("m.obj"));
      ADD_FAILURE() << "read";
    } catch (const RenderError& e) {
      EXPECT_EQ(std::string(e.what()).substr(std::string(e.what()).find("m.obj")), message);
      EXPECT_EQ(e.tag(), Failed::kInput);
    }
  }
}

TEST_F(ObjFiles, CoordinatesAreReadAsStrtodReadsThem) {
  // The list takes in subnormals, the largest finite double and values too small for a double.
  // Those become zero with their sign kept, whereas 1e400 in the test above is refused as not
  // finite.
  const char* const numbers[] = {"0.1", "-7.000000000000001", "2.2250738585072011e-308", "4.9e-324",
                                 "1e-400", "-1e-400", "+3.5", "1.7976931348623157e308", "123456789012345678901234567890"};
  for (const char* x : numbers) {
    SCOPED_TRACE(x);
    write("m.obj", std::string("v ") + x + " 1 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n");
    const Scene s = loadObjScene(path("m.obj"));
    const double expected = std::strtod(x, nullptr);
    // Compares the bytes because == holds 0.0 and -0.0 equal, and '-1e-400' must give the latter.
    // The number is put in x, which loading with the default axes leaves unchanged.
    EXPECT_EQ(std::memcmp(&s.vertices[0].x, &expected, sizeof expected), 0) << s.vertices[0].x;
  }
}

// Lines of every length, so that their ends fall at every place of the blocks in which they are
// looked for, the last without an end: each read whole, and nothing past the text.
TEST_F(ObjFiles, LinesEndWhereverTheyEnd) {
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
    std::string text;
    constexpr int kLines = 40;
    for (int k = 0; k < kLines; ++k) text += "v " + std::to_string(k) + " 0." + std::string(k, '5') + " " + std::to_string(k * k) + eol;
    for (int k = 0; k + 2 < kLines; ++k) {
      text += "f " + std::to_string(k + 1) + " " + std::to_string(k + 2) + std::string(k % 17, ' ') + " " + std::to_string(k + 3);
      if (k + 3 < kLines) text += eol;
    }
    // A copy of its own, so that the bytes after it are no part of it.
    const std::unique_ptr<char[]> bytes(new char[text.size()]);
    std::memcpy(bytes.get(), text.data(), text.size());
    const Scene s = readObjText(std::string_view(bytes.get(), text.size()), "m.obj", ModelAxes{UpAxis::kY, Handedness::kLeft}, nullptr);
    ASSERT_EQ(s.vertices.size(), static_cast<std::size_t>(kLines));
    ASSERT_EQ(s.triangleCount(), static_cast<std::size_t>(kLines - 2));
    for (int k = 0; k < kLines; ++k) {
      EXPECT_EQ(s.vertices[k].x, k);
      EXPECT_EQ(s.vertices[k].y, std::strtod(("0." + std::string(k, '5')).c_str(), nullptr));
    }
    for (int k = 0; k + 2 < kLines; ++k) EXPECT_EQ(s.triangles[3 * k + 2], static_cast<std::uint32_t>(k + 2));
  }
}

// The edges against pairs of corners gathered one by one in a map: boxes and random triangles
// over a few vertices, few enough for one thread and enough for many.
TEST(FindEdges, EveryEdgeOnceWithTheTrianglesBesideIt) {
  // Triangles anywhere among the vertices, or in order along them as a mesh's are (each of the
  // threads then meets a range of vertices only), with a long run of triangles of one vertex
  // thrice (a thread may then meet none); and enough of them in order for the sides' scratch to
  // span several huge pages, handed back to the kernel as the edges are written.
  const std::pair<int, bool> cases[] = {{300, false}, {70000, false}, {70000, true}, {300000, true}};
  for (const auto& [randomTriangles, inOrder] : cases) {
    SCOPED_TRACE(std::to_string(randomTriangles) + (inOrder ? " in order" : ""));
    Scene s = boxScene({Box{{0, 0, 0}, {1, 1, 1}}, Box{{2, 0, 0}, {3, 2, 1}}});
    std::mt19937 random(7);
    const auto base = static_cast<std::uint32_t>(s.vertices.size());
    const std::uint32_t extra = randomTriangles / 8;
    for (std::uint32_t i = 0; i < extra; ++i) {
      s.vertices.push_back(Vec3{random() % 5 * 0.5, random() % 3 * 0.5, random() % 4 * 0.5});
    }
    for (int t = 0; t < randomTriangles; ++t) {
      // Mostly near one another in the list, as in a mesh, so that some edges are shared.
      const std::uint32_t a = inOrder ? static_cast<std::uint32_t>(std::uint64_t{extra} * t / randomTriangles) : random() % extra;
      const bool one = inOrder && t >= 20000 && t < 55000;
      for (int k = 0; k < 3; ++k) s.triangles.push_back(base + (a + (one ? 0 : random() % 4)) % extra);
      s.material.push_back(0);
    }
    findEdges(s);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> sides;
    for (std::uint32_t t = 0; t < s.triangleCount(); ++t) {
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t i = s.triangles[3 * t + k], j = s.triangles[3 * t + (k + 1) % 3];
        if (i != j) sides[{std::min(i, j), std::max(i, j)}].push_back(t);
      }
    }
    ASSERT_EQ(s.edges.size(), sides.size());
    auto expected = sides.begin();
    for (const MeshEdge& e : s.edges) {
      const auto& [key, triangles] = *expected++;
      ASSERT_EQ(std::make_pair(e.a, e.b), key);
      EXPECT_EQ(e.left, triangles[0]);
      EXPECT_EQ(e.boundary(), triangles.size() != 2);
      EXPECT_EQ(e.right, triangles.size() == 2 ? triangles[1] : MeshEdge::kNone);
      if (triangles.size() == 2) {
        const Vec3 m = s.normal(e.left), n = s.normal(e.right);
        EXPECT_EQ(edgeCosine(s, e), static_cast<float>(m.x * n.x + m.y * n.y + m.z * n.z));
      } else {
        EXPECT_EQ(edgeCosine(s, e), 1.0f);
      }
    }
  }
}

}  // namespace

namespace {

// A file of some megabytes, read in parts on several threads: each quad its four vertices,
// then its face by negative indices and a material of two in turn; one quad's face may be
// another.
std::string manyQuads(int quads, int badQuad, long long* badLine, const char* badFace = "") {
  std::string text = "mtllib m.mtl\n";
  long long line = 1;
  char buffer[160];
  for (int q = 0; q < quads; ++q) {
    const double x = q % 200, y = q / 200;
    for (int k = 0; k < 4; ++k) {
      // Corners run (x, y), (x+1, y), (x+1, y+1), (x, y+1), with 200 quads to a row. Neighbouring
      // quads repeat their vertices instead of sharing them, so quad q owns vertices 4q to 4q + 3.
      std::snprintf(buffer, sizeof buffer, "v %.6f %.6f 0.000000\n", x + (k == 1 || k == 2), y + (k >= 2));
      text += buffer;
    }
    text += q % 2 ? "usemtl Mat B\n" : "usemtl Mat A\n";
    text += q == badQuad ? std::string(badFace) + "\n" : q % 3 ? "f -4 -3 -2 -1\n" : "f -4 -3 \\\n-2 -1\n";
    // Four vertices, a usemtl and a face make six lines; every third quad breaks its face over
    // two, making seven. The replaced face takes one line, so line then stands on that face
    // itself. For quad 31001 that is 1 + 31001 * 6 + 10334 + 6 = 196347. With badQuad -1, badLine
    // is left untouched.
    line += q % 3 || q == badQuad ? 6 : 7;
    if (q == badQuad) *badLine = line;
  }
  return text;
}

}  // namespace

TEST_F(ObjFiles, AFileReadInPartsIsReadAsOne) {
  constexpr int kQuads = 40000;
  write("m.mtl", "newmtl Mat A\nKd 0.25 0 0\nnewmtl Mat B\nKd 0.5 0 0\n");
  long long badLine = 0;
  write("m.obj", manyQuads(kQuads, -1, &badLine));
  // Guards the premise of the test: a file grown too small might no longer be read in parts.
  ASSERT_GT(fs::file_size(path("m.obj")), 4u << 20);
  const Scene s = loadObjScene(path("m.obj"), ModelAxes{UpAxis::kY, Handedness::kLeft});
  ASSERT_EQ(s.triangleCount(), 2u * kQuads);
  ASSERT_EQ(s.vertices.size(), 4u * kQuads);
  int wrong = 0;
  for (std::uint32_t t = 0; t < s.triangleCount(); ++t) {
    // Holds because each quad gives two triangles and the scene keeps the order of the file,
    // across the joins between parts too.
    const std::uint32_t q = t / 2;
    wrong += s.materials[s.material[t]].r != (q % 2 ? 0.5f : 0.25f);
    // Negative indices must count from all vertices before the face, not from those of its part;
    // otherwise a triangle in a later part would point into another quad.
    for (int k = 0; k < 3; ++k) wrong += s.triangles[3 * t + k] / 4 != q;
    wrong += s.vertices[4 * q].x != q % 200 || s.vertices[4 * q + 3].y != q / 200 + 1;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(s.warnings.empty());

  // A face the file refuses, or reads past, in a later part: its line as in one pass.
  const std::pair<const char*, std::string> faces[] = {
      {"f -4 -3 x -1", "malformed OBJ: face index 'x' is not an integer"},
      {"f -4 -3 -2 160001", "malformed OBJ: face index 160001 names no vertex; the file has 160000"},
      {"f -4 -3 -2 -124009", "malformed OBJ: face index -124009 names no vertex given before it"},
      {"f -4 -4 -4 -4", "1 face without area skipped"},
  };
  for (const auto& [face, message] : faces) {
    SCOPED_TRACE(face);
    // By this face 31002 quads have given 124008 vertices, so -124009 reaches one before the
    // first, and 160001 is one past the whole file's 160000. Both need counts from the other
    // parts.
    write("m.obj", manyQuads(kQuads, 31001, &badLine, face));
    std::string what;
    try {
      const Scene read = loadObjScene(path("m.obj"));
      // A face without area is no error, so its message comes from the warnings. If the file loads
      // without one, what stays empty and the comparison fails.
      if (!read.warnings.empty()) what = read.warnings.front();
    } catch (const RenderError& e) {
      what = e.what();
    }
    EXPECT_EQ(what, path("m.obj") + ":" + std::to_string(badLine) + ": " + message);
  }
}

namespace {

// A file of some megabytes of triangles, each of its own three vertices, read in parts on
// several threads; `odd` changes one triangle far into the file. What a reader should make of
// it: each triangle kept, as its corners' x and y (z is 0), in the file's order.
struct Triangles {
  std::string text;
  std::vector<std::array<std::pair<double, double>, 3>> kept;
  std::size_t used = 0;  // vertices that the kept triangles use
};

Triangles manyTriangles(int count, int odd, const char* how) {
  Triangles file;
  char buffer[200];
  int vertices = 0;
  for (int t = 0; t < count; ++t) {
    const double x = t % 300, y = t / 300;
    const std::pair<double, double> c[4] = {{x, y}, {x + 1, y}, {x, y + 1}, {x + 1, y + 1}};
    const bool changed = t == odd;
    const std::string change = changed ? how : "";
    const int corners = change == "quad" ? 4 : 3;
    for (int k = 0; k < corners; ++k) {
      const bool flat = change == "flat" && k == 2;
      std::snprintf(buffer, sizeof buffer, "%sv %.6f %.6f 0.000000\n", change == "indented" && k == 1 ? "  " : "",
                    flat ? c[0].first : c[k].first, flat ? c[0].second : c[k].second);
      file.text += buffer;
    }
    if (change == "unused vertex") file.text += "v 7 7 7\n";
    const int first = vertices + 1;
    vertices += corners + (change == "unused vertex");
    if (change == "short") {
      std::snprintf(buffer, sizeof buffer, "f %d %d\n", first, first + 1);
    } else if (change == "quad") {
      std::snprintf(buffer, sizeof buffer, "f %d %d %d %d\n", first, first + 1, first + 3, first + 2);
    } else {
      std::snprintf(buffer, sizeof buffer, "f %d %d %d\n", first, first + 1, first + 2);
    }
    file.text += buffer;
    if (change == "short" || change == "flat") continue;
    file.used += corners;
    if (change == "quad") {
      // Cut from its first corner to its third.
      file.kept.push_back({c[0], c[1], c[3]});
      file.kept.push_back({c[0], c[3], c[2]});
    } else {
      file.kept.push_back({c[0], c[1], c[2]});
    }
  }
  return file;
}

}  // namespace

// Triangles read in parts on several threads, their materials changing every few: each keeps
// its own, also past a triangle skipped far into the file (the later ones moved down).
TEST_F(ObjFiles, TrianglesReadInPartsKeepTheirMaterials) {
  constexpr int kTriangles = 90000, kFlat = 61234;
  write("m.mtl", "newmtl A\nKd 0.25 0 0\nnewmtl B\nKd 0.5 0 0\nnewmtl C\nKd 0.75 0 0\n");
  std::string text = "mtllib m.mtl\n";
  std::vector<float> expected;
  char buffer[200];
  for (int t = 0; t < kTriangles; ++t) {
    const int m = t / 7 % 3;
    if (t % 7 == 0) text += std::string("usemtl ") + "ABC"[m] + "\n";
    const double x = t % 300, y = t / 300;
    std::snprintf(buffer, sizeof buffer, "v %.6f %.6f 0\nv %.6f %.6f 0\nv %.6f %.6f 0\nf -3 -2 -1\n", x, y, x + 1,
                  t == kFlat ? y : y + 0.0, x, t == kFlat ? y : y + 1);
    text += buffer;
    if (t != kFlat) expected.push_back(0.25f * static_cast<float>(m + 1));
  }
  write("m.obj", text);
  ASSERT_GT(fs::file_size(path("m.obj")), 4u << 20);
  const Scene s = loadObjScene(path("m.obj"));
  EXPECT_EQ(reds(s), expected);
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_NE(s.warnings[0].find("1 face without area skipped"), std::string::npos) << s.warnings[0];
}

// A triangle skipped, a vertex no face uses, a quad, a line that starts with blanks, a
// byte-order mark or old Macintosh line ends: the file read in parts is read as in one pass.
TEST_F(ObjFiles, AFileOfTrianglesReadInPartsIsReadAsOne) {
  constexpr int kTriangles = 60000, kOdd = 47123;
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"flat", "1 face without area skipped"},
      {"short", "1 face of fewer than three corners skipped"},
      {"unused vertex", ""},
      {"quad", ""},
      {"indented", ""},
      {"byte-order mark", ""},
      {"carriage returns", ""},
  };
  for (const auto& [how, warning] : cases) {
    SCOPED_TRACE(how);
    Triangles file = manyTriangles(kTriangles, kOdd, how);
    if (std::string(how) == "byte-order mark") file.text = "\xEF\xBB\xBF" + file.text;
    if (std::string(how) == "carriage returns") std::replace(file.text.begin(), file.text.end(), '\n', '\r');
    write("m.obj", file.text);
    ASSERT_GT(fs::file_size(path("m.obj")), 4u << 20);
    const Scene s = loadObjScene(path("m.obj"));
    ASSERT_EQ(s.triangleCount(), file.kept.size());
    EXPECT_EQ(s.vertices.size(), file.used);
    int wrong = 0;
    for (std::size_t t = 0; t < file.kept.size(); ++t) {
      std::vector<std::pair<double, double>> corners;
      for (int k = 0; k < 3; ++k) {
        const Vec3& v = s.vertices[s.triangles[3 * t + k]];
        corners.emplace_back(v.x, v.y);
      }
      std::vector<std::pair<double, double>> expected(file.kept[t].begin(), file.kept[t].end());
      std::sort(corners.begin(), corners.end());
      std::sort(expected.begin(), expected.end());
      wrong += corners != expected;
    }
    EXPECT_EQ(wrong, 0);
    ASSERT_EQ(s.warnings.size(), *warning ? 1u : 0u);
    if (*warning) {
      EXPECT_NE(s.warnings[0].find(warning), std::string::npos) << s.warnings[0];
    }
  }
}

// A file read in stretches on several threads: each stretch handed over once, on its own
// bounds, its bytes those of the file by then; together the whole file, and nothing for a
// file of no bytes or past the last whole piece.
TEST_F(ObjFiles, AFileIsHandedOverStretchByStretchAsItIsRead) {
  const std::size_t sizes[] = {0, 123, (std::size_t{16} << 20) + 1, std::size_t{20} << 20};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    std::mt19937 random(11);
    for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
    write("big.obj", bytes);
    std::mutex lock;
    std::map<std::size_t, std::size_t> stretches;  // from, to
    int wrong = 0;
    const ReadStretch stretchRead = [&](const char* first, std::size_t total, std::size_t from, std::size_t to) {
      const bool same = total == size && to <= size && std::memcmp(first + from, bytes.data() + from, to - from) == 0;
      const std::lock_guard<std::mutex> hold(lock);
      wrong += !same || !stretches.emplace(from, to).second;
    };
    const InputBytes read = readInputFile(path("big.obj"), "OBJ file", stretchRead);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(read.text() == bytes);
    std::size_t next = 0;
    for (const auto& [from, to] : stretches) {
      EXPECT_EQ(from, next);
      EXPECT_EQ(to, std::min(size, from + kReadStretch));
      next = to;
    }
    EXPECT_EQ(next, size);
  }
}
