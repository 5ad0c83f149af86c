// Models in every format --model reads, each a box 1 wide, 2 deep and 3 high written by the
// test in that format's own words: the triangles, the shared corners and edges, the front
// faces outward, and the box standing in the host's axes as the file (or --up and
// --handedness) says its axes run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "model_import.h"
#include "render_error.h"
#include "box_model.h"
#include "support/temp_folder.h"

// Assimp itself leaks on some broken files; LeakSanitizer, in the sanitized build, leaves its
// allocations alone and still finds ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

namespace velqua::render {
namespace {

namespace fs = std::filesystem;
using namespace velqua::test;

std::string plyText(bool zUp) {
  std::string s = "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\n"
                  "property float z\nelement face 6\nproperty list uchar int vertex_indices\nend_header\n";
  const std::vector<double> p = positions(zUp);
  for (int i = 0; i < 8; ++i) s += join({p[3 * i], p[3 * i + 1], p[3 * i + 2]}, " ") + "\n";
  for (const auto& q : kQuads) s += "4 " + join({double(q[0]), double(q[1]), double(q[2]), double(q[3])}, " ") + "\n";
  return s;
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t n = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (left > 1) n |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) n |= bytes[i + 2];
    s += kDigits[(n >> 18) & 63];
    s += kDigits[(n >> 12) & 63];
    s += left > 1 ? kDigits[(n >> 6) & 63] : '=';
    s += left > 2 ? kDigits[n & 63] : '=';
  }
  return s;
}

// glTF 2.0 is y up by definition; the buffer (positions, then 16-bit indices) is in the file.
std::string gltfText() {
  std::vector<std::uint8_t> buffer;
  for (double v : positions(false)) {
    const float f = static_cast<float>(v);
    std::uint8_t b[4];
    std::memcpy(b, &f, 4);
    buffer.insert(buffer.end(), b, b + 4);
  }
  for (const auto& q : kQuads) {
    for (int k : {q[0], q[1], q[2], q[0], q[2], q[3]}) {
      buffer.push_back(static_cast<std::uint8_t>(k));
      buffer.push_back(0);
    }
  }
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
         R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],)"
         R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[0.8,0.25,0.125,1]}}],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":8,"type":"VEC3",)"
         R"("min":[0,0,-2],"max":[1,3,0]},{"bufferView":1,"componentType":5123,"count":36,"type":"SCALAR"}],)"
         R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":96},{"buffer":0,"byteOffset":96,"byteLength":72}],)"
         R"("buffers":[{"byteLength":168,"uri":"data:application/octet-stream;base64,)" +
         base64(buffer) + "\"}]}";
}

std::string colladaText(bool zUp) {
  std::string quads;
  for (const auto& q : kQuads) quads += join({double(q[0]), double(q[1]), double(q[2]), double(q[3])}, " ") + " ";
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>)") + (zUp ? "Z_UP" : "Y_UP") + R"(</up_axis></asset>
  <library_geometries><geometry id="box"><mesh>
    <source id="p"><float_array id="pa" count="24">)" + join(positions(zUp), " ") + R"(</float_array>
      <technique_common><accessor source="#pa" count="8" stride="3"><param name="X" type="float"/>
      <param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <polylist count="6"><input semantic="VERTEX" source="#v" offset="0"/>
      <vcount>4 4 4 4 4 4</vcount><p>)" + quads + R"(</p></polylist>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="s"><node id="n"><instance_geometry url="#box"/></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
)";
}

// An ASCII FBX; z up as 3ds Max writes it (the front toward -y), or without axis settings; in
// `centimetres` a unit (metres unless told), or without a unit (0) or any settings (-1).
std::string fbxText(bool zUp, double centimetres = 100) {
  std::string indices;
  for (const auto& q : kQuads) {
    indices += join({double(q[0]), double(q[1]), double(q[2]), double(-q[3] - 1)}, ",") + ",";
  }
  indices.pop_back();
  std::string axes = zUp ? R"(		P: "UpAxis", "int", "Integer", "",2
		P: "UpAxisSign", "int", "Integer", "",1
		P: "FrontAxis", "int", "Integer", "",1
		P: "FrontAxisSign", "int", "Integer", "",-1
		P: "CoordAxis", "int", "Integer", "",0
		P: "CoordAxisSign", "int", "Integer", "",1
)" : "";
  if (centimetres > 0) axes += "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," + join({centimetres}, "") + "\n";
  if (centimetres >= 0) axes = "GlobalSettings:  {\n\tProperties70:  {\n" + axes + "\t}\n}\n";
  return "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n" +
         axes + "Objects:  {\n\tGeometry: 100, \"Geometry::box\", \"Mesh\" {\n\t\tVertices: *24 {\n\t\t\ta: " +
         join(positions(zUp), ",") + "\n\t\t}\n\t\tPolygonVertexIndex: *24 {\n\t\t\ta: " + indices +
         "\n\t\t}\n\t\tLayerElementMaterial: 0 {\n\t\t\tMappingInformationType: \"AllSame\"\n"
         "\t\t\tReferenceInformationType: \"IndexToDirect\"\n\t\t\tMaterials: *1 {\n\t\t\t\ta: 0\n\t\t\t}\n\t\t}\n"
         "\t\tLayer: 0 {\n\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementMaterial\"\n"
         "\t\t\t\tTypedIndex: 0\n\t\t\t}\n\t\t}\n\t}\n\tModel: 200, \"Model::box\", \"Mesh\" {\n\t}\n"
         "\tMaterial: 300, \"Material::red\", \"\" {\n\t\tProperties70:  {\n"
         "\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\",0.8,0.25,0.125\n\t\t}\n\t}\n}\n"
         "Connections:  {\n\tC: \"OO\",100,200\n\tC: \"OO\",300,200\n\tC: \"OO\",200,0\n}\n";
}

// The box as triangle strips, as range scanners write them: each quad a, b, c, d as the strip
// a, b, d, c, all in one list with -1 between them, or each in its own list with its last
// corner repeated (a triangle that covers nothing); in ASCII or binary of either byte order,
// each vertex with a confidence after its position.
std::string plyStripsText(const std::string& format, bool oneList) {
  std::string s = "ply\nformat " + format + " 1.0\ncomment strips\nelement vertex 8\nproperty float x\n"
                  "property float y\nproperty float z\nproperty float confidence\nelement tristrips " +
                  (oneList ? "1" : "6") + "\nproperty list int int vertex_indices\nend_header\n";
  std::vector<std::vector<int>> lists;
  for (const auto& q : kQuads) {
    if (oneList && !lists.empty()) lists.back().push_back(-1);
    if (!oneList || lists.empty()) lists.emplace_back();
    lists.back().insert(lists.back().end(), {q[0], q[1], q[3], q[2]});
    if (!oneList) lists.back().push_back(q[2]);
  }
  const bool ascii = format == "ascii", little = format == "binary_little_endian";
  auto put = [&](const void* value, std::size_t size) {
    const char* b = static_cast<const char*>(value);
    for (std::size_t k = 0; k < size; ++k) s += b[little ? k : size - 1 - k];
  };
  const std::vector<double> p = positions(false);
  for (int i = 0; i < 8; ++i) {
    const std::vector<double> v = {p[3 * i], p[3 * i + 1], p[3 * i + 2], 0.5};
    if (ascii) s += join(v, " ") + "\n";
    for (double c : v) {
      const float f = static_cast<float>(c);
      if (!ascii) put(&f, 4);
    }
  }
  for (const std::vector<int>& list : lists) {
    const int n = static_cast<int>(list.size());
    if (ascii) {
      s += std::to_string(n);
      for (int k : list) s += " " + std::to_string(k);
      s += "\n";
    } else {
      put(&n, 4);
      for (int k : list) put(&k, 4);
    }
  }
  return s;
}

// A LightWave object (LWO2, an IFF form of big-endian chunks): the box in LightWave's own
// axes, the host's (left-handed, y up: the z-up corners' y and z swapped), each quad wound
// clockwise seen from outside as LightWave winds its polygons' fronts (the z-up quads turned
// round); one surface's colour.
std::string lwoText() {
  auto chunk = [](const char* tag, std::string data) {
    if (data.size() % 2) data += '\0';
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    return std::string(tag, 4) + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + data;
  };
  auto u2 = [](int v) { return std::string{char(v >> 8), char(v)}; };
  auto f4 = [](double v) {
    const float f = static_cast<float>(v);
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return std::string{char(b >> 24), char(b >> 16), char(b >> 8), char(b)};
  };
  const std::string name("Box\0", 4);  // a name and its end, an even length
  std::string points, polygons = "FACE", tags = "SURF";
  for (const auto& c : kCorners) points += f4(c[0]) + f4(c[2]) + f4(c[1]);
  for (int q = 0; q < 6; ++q) {
    polygons += u2(4);
    for (int k = 3; k >= 0; --k) polygons += u2(kQuads[q][k]);
    tags += u2(q) + u2(0);
  }
  const std::string body =
      "LWO2" + chunk("TAGS", name) + chunk("LAYR", u2(0) + u2(0) + f4(0) + f4(0) + f4(0) + std::string(2, '\0')) +
      chunk("PNTS", points) + chunk("POLS", polygons) + chunk("PTAG", tags) +
      chunk("SURF", name + std::string(2, '\0') + "COLR" + u2(14) + f4(0.8) + f4(0.25) + f4(0.125) + u2(0));
  return chunk("FORM", body);
}

class ModelImport : public velqua::test::TempFolderTest {};

// Upright in the host's axes: 1 wide, 3 high, 2 deep, its front (the file's front) at host z 0.
const Vec3 kUprightLo{0, 0, 0}, kUprightHi{1, 3, 2};

// The box read whole: twelve triangles on eight shared corners, eighteen edges, each
// triangle's front facing out of the box.
void expectBox(const Scene& s, const Vec3& lo, const Vec3& hi) {
  EXPECT_EQ(s.triangleCount(), 12u);
  EXPECT_EQ(s.vertices.size(), 8u);
  EXPECT_EQ(s.edges.size(), 18u);
  EXPECT_EQ(s.material.size(), 12u);
  for (const MeshEdge& e : s.edges) EXPECT_FALSE(e.boundary());
  const double got[6] = {s.boundsMin.x, s.boundsMin.y, s.boundsMin.z, s.boundsMax.x, s.boundsMax.y, s.boundsMax.z};
  const double want[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k] + 0.0, want[k]) << "bound " << k;
  const Vec3 c = s.centre();
  for (std::uint32_t t = 0; t < s.triangleCount(); ++t) {
    const Vec3 n = s.normal(t);
    const Vec3& a = s.vertices[s.triangles[3 * t]];
    EXPECT_GT(n.x * (a.x - c.x) + n.y * (a.y - c.y) + n.z * (a.z - c.z), 0) << "triangle " << t << " faces in";
  }
}

TEST_F(ModelImport, EveryFormatReadsTheBoxUprightWithItsFrontTowardTheFrontView) {
  const std::string threeDs = std::string(VELQUA_RENDER_TEST_DATA) + "/box_z_up.3ds";  // 3ds Max's z up
  struct Case {
    const char* file;
    std::string content;  // empty: the committed file
    float r, g, b;        // the material's colour, or negative when the file gives none we check
  };
  const Case cases[] = {
      {"box.stl", stlText(false), -1, 0, 0},
      {"box.ply", plyText(false), -1, 0, 0},
      {"box.gltf", gltfText(), 0.8f, 0.25f, 0.125f},
      {"box.dae", colladaText(false), -1, 0, 0},
      {"z_up.dae", colladaText(true), -1, 0, 0},
      {"box.fbx", fbxText(false), 0.8f, 0.25f, 0.125f},
      {"z_up.fbx", fbxText(true), 0.8f, 0.25f, 0.125f},
      {"box.lwo", lwoText(), 0.8f, 0.25f, 0.125f},
      {"BOX.STL", stlText(false), -1, 0, 0},
      {"", "", -1, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string path = c.content.empty() ? threeDs : write(c.file, c.content);
    SCOPED_TRACE(path);
    const Scene s = loadModelScene(path);
    expectBox(s, kUprightLo, kUprightHi);
    if (c.r >= 0) {
      ASSERT_EQ(s.materials.size(), 1u);
      EXPECT_FLOAT_EQ(s.materials[0].r, c.r);
      EXPECT_FLOAT_EQ(s.materials[0].g, c.g);
      EXPECT_FLOAT_EQ(s.materials[0].b, c.b);
    }
  }
}

// Assimp reads in a child process, whose progress comes through the pipe with the model: the
// caller's progress sees the fractions rise while assimp reads, then the end once the edges
// are found.
TEST_F(ModelImport, ProgressRisesWhileAssimpReadsInItsChild) {
  for (const auto& [file, content] : {std::pair<const char*, std::string>{"box.stl", stlText(false)},
                                      {"box.gltf", gltfText()},
                                      {"box.ply", plyText(false)}}) {
    SCOPED_TRACE(file);
    std::vector<double> seen;
    const Scene s = loadModelScene(write(file, content), ModelAxes{}, [&](double done) { seen.push_back(done); });
    expectBox(s, kUprightLo, kUprightHi);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double d) { return d > 0.0 && d < 1.0; }))
        << "no fraction came from the child";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 0.0);
    EXPECT_EQ(seen.back(), 1.0);
  }
}

// Assimp reads a PLY file's triangle strips as one triangle; they are read here as strips: n
// corners give n - 2 triangles, each wound the other way from the last so that all face out.
TEST_F(ModelImport, PlyTriangleStripsAreReadAsStrips) {
  for (const char* format : {"ascii", "binary_little_endian", "binary_big_endian"}) {
    for (const bool oneList : {true, false}) {
      SCOPED_TRACE(std::string(format) + (oneList ? ", one list" : ", a list a strip"));
      expectBox(loadModelScene(write("strips.ply", plyStripsText(format, oneList))), kUprightLo, kUprightHi);
    }
  }
}

TEST_F(ModelImport, PlyHeaderLinesOfNoKeywordAreReadPast) {
  std::string ply = plyText(false);
  ply.insert(ply.find("element"), "Created by Blender 2.47 - www.blender.org, source file: 'box.blend'\n");
  expectBox(loadModelScene(write("old.ply", ply)), kUprightLo, kUprightHi);
  std::string strips = plyStripsText("ascii", true);
  strips.insert(strips.find("element"), "Created by Blender 2.47\n");
  expectBox(loadModelScene(write("old_strips.ply", strips)), kUprightLo, kUprightHi);
}

// An FBX file's UnitScaleFactor is centimetres a unit, 1 when it gives none; the box comes
// out in metres, as Blender reads it.
TEST_F(ModelImport, FbxUnitsComeOutInMetres) {
  struct Case {
    double centimetres;  // as the file writes it: 0 for none, -1 for no settings at all
    double metres;       // a unit
  };
  for (const Case& c : {Case{100, 1}, Case{1, 0.01}, Case{2.54, 0.0254}, Case{500, 5}, Case{0, 0.01}, Case{-1, 0.01}}) {
    for (const bool zUp : {false, true}) {
      if (zUp && c.centimetres < 0) continue;  // axes are settings too
      SCOPED_TRACE(std::to_string(c.centimetres) + (zUp ? ", z up" : ""));
      const Scene s = loadModelScene(write("unit.fbx", fbxText(zUp, c.centimetres)));
      ASSERT_EQ(s.triangleCount(), 12u);
      const double got[6] = {s.boundsMin.x, s.boundsMin.y, s.boundsMin.z, s.boundsMax.x, s.boundsMax.y, s.boundsMax.z};
      const double want[6] = {kUprightLo.x, kUprightLo.y, kUprightLo.z, kUprightHi.x, kUprightHi.y, kUprightHi.z};
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], c.metres * want[k], 1e-7 * c.metres) << "bound " << k;
    }
  }
}

TEST_F(ModelImport, UpAxisAndHandednessTurnAFileThatDeclaresNothing) {
  // The same STL coordinates (the box z up, right-handed) read four ways.
  const std::string path = write("box.stl", stlText(true));
  struct Case {
    ModelAxes axes;
    Vec3 lo, hi;
  };
  const Case cases[] = {
      {{UpAxis::kZ, Handedness::kRight}, kUprightLo, kUprightHi},
      {{UpAxis::kY, Handedness::kRight}, {0, 0, -3}, {1, 2, 0}},   // lying on its back
      {{UpAxis::kY, Handedness::kLeft}, {0, 0, 0}, {1, 2, 3}},     // and mirrored front to back
      {{UpAxis::kZ, Handedness::kLeft}, {0, 0, -2}, {1, 3, 0}},    // upright, mirrored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(upAxisName(c.axes.up)) + " up, " + handednessName(c.axes.handedness));
    expectBox(loadModelScene(path, c.axes), c.lo, c.hi);
  }
}

TEST_F(ModelImport, FacesAssimpWouldTripOverAreLeftOut) {
  // A face of no corners (assimp's sorting by primitive type crashes on it) and one naming a
  // vertex the file does not have, among the box's faces.
  std::string ply = plyText(false);
  ply.replace(ply.find("element face 6"), 14, "element face 8");
  ply += "0\n3 0 1 9\n";
  expectBox(loadModelScene(write("broken.ply", ply)), kUprightLo, kUprightHi);
}

TEST_F(ModelImport, BadFilesAreOneLineNamingTheFile) {
  struct Case {
    const char* file;
    std::string content;
    const char* message;
  };
  const Case cases[] = {
      {"box.xyz", "v 0 0 0\n", "not a model format velqua-render reads (.obj, .gltf"},
      {"garbage.stl", "solid x\n facet normal\n", "garbage.stl: "},
      {"garbage.gltf", "{\"asset\": 3", "garbage.gltf: cannot read the model ("},
      // Binary headers, their zero bytes kept.
      {"garbage.glb", std::string("glTF\x02\x00\x00\x00", 8), "garbage.glb: cannot read the model ("},
      {"garbage.fbx", std::string("Kaydara FBX Binary  \x00\x1a\x00", 23), "garbage.fbx: cannot read the model ("},
      {"garbage.dae", "<COLLADA><library_geometries>", "garbage.dae: cannot read the model ("},
      {"garbage.3ds", "MM\x06", "garbage.3ds: cannot read the model ("},
      {"empty.ply", "", "empty.ply: not a PLY file (it does not begin as one)"},
      // Refused by the reader of its extension, assimp would try the others, which read past
      // the end of this one.
      {"odd.gltf", "indexarray,", "odd.gltf: not a glTF file (it does not begin as one)"},
      {"short.stl", "a few bytes", "short.stl: not a STL file"},
      // Assimp's PLY reader would loop for ever on these headers.
      {"unended.ply", "ply\nformat ascii 1.0\nelement vertex 0\nend_header", "a PLY header must be lines of text ending with an end_header line"},
      {"headless.ply", "ply\nformat ascii 1.0\nelement vertex 3\n", "a PLY header must be lines of text ending with an end_header line"},
      {"stray.ply", "ply\nformat ascii 1.0\ncom\x01\x02 vertex_in end_header\n0 0 0\n", "a PLY header must be lines of text"},
      {"joined.ply", "ply\nformat ascii 1.0\nfropeend_header\n0 0 0\n", "a PLY header must be lines of text"},
      {"points.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                     "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n", "points.ply: "},
      {"strip_beyond.ply", [] {
         std::string t = plyStripsText("ascii", false);
         t.replace(t.rfind('\n', t.size() - 2) + 1, std::string::npos, "5 1 2 6 5 8\n");
         return t;
       }(), "strip_beyond.ply: a face names a vertex the mesh does not have"},
      {"strip_short.ply", plyStripsText("binary_little_endian", true).substr(0, 300),
       "strip_short.ply: cannot read the model (the PLY file ends before its last element)"},
      {"infinite.stl", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1e999 1 0\n"
                       "endloop\nendfacet\nendsolid x\n", "infinite.stl: a vertex is not a finite number"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
#if !defined(__SANITIZE_ADDRESS__)
  // A line loop with no positions: assimp's glTF reader crashes on it (under AddressSanitizer
  // the child reports the crash itself, so the case is left to the plain build).
  all.push_back({"lines.gltf",
                 R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                 R"("meshes":[{"primitives":[{"attributes":{},"indices":0,"mode":2}]}],)"
                 R"("accessors":[{"bufferView":0,"componentType":5123,"count":4,"type":"SCALAR"}],)"
                 R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":8}],)"
                 R"("buffers":[{"byteLength":8,"uri":"data:application/octet-stream;base64,AAABAAIAAAA="}]})",
                 "lines.gltf: cannot read the model (assimp crashed reading it: "});
#endif
  for (const Case& c : all) {
    SCOPED_TRACE(c.file);
    const std::string path = write(c.file, c.content);
    try {
      loadModelScene(path);
      ADD_FAILURE() << "read";
    } catch (const RenderError& e) {
      EXPECT_EQ(e.tag(), Failed::kInput);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
  }
  try {
    loadModelScene((dir_ / "nowhere.glb").string());
    ADD_FAILURE() << "read";
  } catch (const RenderError& e) {
    EXPECT_NE(std::string(e.what()).find("nowhere.glb: cannot open the model file"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace velqua::render
