#include "model_import.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/material.h>
#include <assimp/metadata.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file_checks.h"
#include "ply_strips.h"
#include "render_error.h"

namespace velqua::render {

namespace {

struct FormatName {
  const char* extension;
  ModelFormat format;
};
const FormatName kFormats[] = {
    {"obj", ModelFormat::kObj},  {"gltf", ModelFormat::kGltf}, {"glb", ModelFormat::kGltf},
    {"fbx", ModelFormat::kFbx},  {"stl", ModelFormat::kStl},   {"ply", ModelFormat::kPly},
    {"dae", ModelFormat::kCollada}, {"3ds", ModelFormat::kThreeDs}, {"lwo", ModelFormat::kLightWave},
};

std::string lowerExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = path.substr(dot + 1);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

ModelFormat formatOfExtension(const std::string& extension) {
  for (const FormatName& f : kFormats) {
    if (extension == f.extension) return f.format;
  }
  return ModelFormat::kUnknown;
}

[[noreturn]] void modelFail(const std::string& name, const std::string& what) {
  throw RenderError(Failed::kInput, name + ": " + what);
}

// Assimp's import stages as our fraction done; the edges take the last fifth.
class ImportProgress : public Assimp::ProgressHandler {
 public:
  explicit ImportProgress(const ProgressFunction& progress) : progress_(progress) {}
  bool Update(float percentage) override {
    if (progress_ && percentage >= 0.0f && percentage <= 1.0f) progress_(0.8 * percentage);
    return true;
  }

 private:
  ProgressFunction progress_;
};

// An FBX file's axis settings, which assimp hands over as they are, as the turn that brings
// the file's right, up and front axes to x, y and z (right-handed, y up); identity without them.
aiMatrix3x3 fbxAxes(const aiScene& scene) {
  aiMatrix3x3 turn;  // identity
  const aiMetadata* meta = scene.mMetaData;
  if (!meta) return turn;
  std::int32_t up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;
  const bool told = meta->Get("UpAxis", up) && meta->Get("FrontAxis", front) && meta->Get("CoordAxis", coord);
  meta->Get("UpAxisSign", upSign);
  meta->Get("FrontAxisSign", frontSign);
  meta->Get("CoordAxisSign", coordSign);
  // Three distinct axes, or the settings say nothing usable.
  if (!told || up < 0 || up > 2 || front < 0 || front > 2 || coord < 0 || coord > 2 ||
      up == front || up == coord || front == coord) {
    return turn;
  }
  const std::int32_t axis[3] = {coord, up, front};
  const std::int32_t sign[3] = {coordSign < 0 ? -1 : 1, upSign < 0 ? -1 : 1, frontSign < 0 ? -1 : 1};
  ai_real* rows[3] = {&turn.a1, &turn.b1, &turn.c1};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) rows[r][c] = c == axis[r] ? static_cast<ai_real>(sign[r]) : 0;
  }
  return turn;
}

// An FBX file's unit in metres: its UnitScaleFactor is centimetres a unit (1, centimetres,
// when it says none, as FBX files are by default), which assimp hands over without applying.
double fbxMetres(const aiScene& scene) {
  double centimetres = 1;
  float single = 1;
  if (scene.mMetaData && scene.mMetaData->Get("UnitScaleFactor", single)) centimetres = single;
  else if (scene.mMetaData) scene.mMetaData->Get("UnitScaleFactor", centimetres);
  return std::isfinite(centimetres) && centimetres > 0 ? centimetres / 100.0 : 0.01;
}

// A mesh's diffuse colour (assimp gives glTF's base colour as it), else its base colour, else
// plain grey.
Material materialOf(const aiMaterial* material) {
  aiColor4D colour(0.72f, 0.72f, 0.72f, 1.0f);
  if (!material || (aiGetMaterialColor(material, AI_MATKEY_COLOR_DIFFUSE, &colour) != AI_SUCCESS &&
                    aiGetMaterialColor(material, AI_MATKEY_BASE_COLOR, &colour) != AI_SUCCESS)) {
    colour = aiColor4D(0.72f, 0.72f, 0.72f, 1.0f);
  }
  auto channel = [](float v) { return std::isfinite(v) ? std::min(1.0f, std::max(0.0f, v)) : 0.72f; };
  return Material{channel(colour.r), channel(colour.g), channel(colour.b), false};
}

// Equal positions, wherever in the file, are one vertex: the mesh's edges run between faces
// of different meshes too, and formats that give each face its own corners (STL) share them.
struct PositionKey {
  std::uint64_t x, y, z;
  bool operator==(const PositionKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct PositionHash {
  std::size_t operator()(const PositionKey& k) const {
    std::uint64_t h = k.x * 0x9E3779B97F4A7C15u;
    h = (h ^ (h >> 29) ^ k.y) * 0xBF58476D1CE4E5B9u;
    h = (h ^ (h >> 32) ^ k.z) * 0x94D049BB133111EBu;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};
std::uint64_t keyBits(double v) {
  if (v == 0) v = 0;  // -0 and +0 are one place
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// A model's triangles gathered as our scene: each position once, in the host's axes as `axes`
// says, the triangles wound for them (`mirrored` when the file's points were mirrored before).
class SceneBuilder {
 public:
  SceneBuilder(const std::string& name, const ModelAxes& axes, bool mirrored)
      : name_(name), axes_(axes), mirrored_(reversesWinding(axes) != mirrored) {}

  std::uint32_t material(const Material& m) {
    s_.materials.push_back(m);
    return static_cast<std::uint32_t>(s_.materials.size() - 1);
  }

  // The scene's vertex at a point of the file.
  std::uint32_t vertex(double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) modelFail(name_, "a vertex is not a finite number");
    const Vec3 host = toHostAxes(axes_, x, y, z);
    const PositionKey key{keyBits(host.x), keyBits(host.y), keyBits(host.z)};
    auto found = vertexAt_.find(key);
    if (found == vertexAt_.end()) {
      if (s_.vertices.size() >= MeshEdge::kNone - 1) modelFail(name_, "too many vertices");
      found = vertexAt_.emplace(key, static_cast<std::uint32_t>(s_.vertices.size())).first;
      s_.vertices.push_back(host);
    }
    return found->second;
  }

  // A triangle of the scene's vertices, with the file's normals at its corners when it gives
  // them (in the file's axes, as its points).
  void triangle(const std::uint32_t v[3], std::uint32_t material, const aiVector3D* normals = nullptr) {
    if (s_.triangles.size() / 3 >= MeshEdge::kNone / 4) modelFail(name_, "too many triangles");
    for (const int k : {0, mirrored_ ? 2 : 1, mirrored_ ? 1 : 2}) {
      s_.triangles.push_back(v[k]);
      Normal n{0, 0, 0};
      if (normals) {
        const Vec3 host = toHostAxes(axes_, normals[k].x, normals[k].y, normals[k].z);
        const double length = std::sqrt(host.x * host.x + host.y * host.y + host.z * host.z);
        if (length > 0 && std::isfinite(length)) {
          n = Normal{static_cast<float>(host.x / length), static_cast<float>(host.y / length),
                     static_cast<float>(host.z / length)};
        }
        given_ = true;
      }
      normals_.push_back(n);
    }
    s_.material.push_back(material);
  }

  Scene finish() {
    if (s_.triangles.empty()) modelFail(name_, "no triangles (the model holds no faces, or only points and lines)");
    if (given_) s_.normals = std::move(normals_);
    return std::move(s_);
  }

 private:
  const std::string& name_;
  const ModelAxes axes_;
  const bool mirrored_;
  Scene s_;
  std::unordered_map<PositionKey, std::uint32_t, PositionHash> vertexAt_;
  std::vector<Normal> normals_;  // of every corner, zero where the file gives none
  bool given_ = false;           // whether it gives any
};

// Assimp's triangles, turned upright and into metres as the file declares and into the host's
// axes as `axes` says, as our scene. (Assimp applies COLLADA's unit itself; glTF is in metres
// by definition, and the other formats say nothing.)
Scene sceneOf(const aiScene& imported, ModelFormat format, const std::string& name, const ModelAxes& axes) {
  const aiMatrix3x3 upright = format == ModelFormat::kFbx ? fbxAxes(imported) : aiMatrix3x3();
  const double metres = format == ModelFormat::kFbx ? fbxMetres(imported) : 1.0;
  SceneBuilder s(name, axes, upright.Determinant() < 0);
  std::vector<std::uint32_t> materialOfIndex(imported.mNumMaterials + 1, MeshEdge::kNone);
  std::vector<std::uint32_t> corner;
  for (unsigned m = 0; m < imported.mNumMeshes; ++m) {
    const aiMesh* mesh = imported.mMeshes[m];
    if (!mesh || !(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || !mesh->mVertices) continue;
    // Each mesh's vertices once, as the host's points.
    corner.assign(mesh->mNumVertices, MeshEdge::kNone);
    // The mesh's material, one scene material for each used (the last for a mesh with none).
    const unsigned mi = std::min(mesh->mMaterialIndex, imported.mNumMaterials);
    if (materialOfIndex[mi] == MeshEdge::kNone) {
      materialOfIndex[mi] = s.material(materialOf(mi < imported.mNumMaterials ? imported.mMaterials[mi] : nullptr));
    }
    const std::uint32_t material = materialOfIndex[mi];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      if (face.mNumIndices != 3 || !face.mIndices) continue;
      std::uint32_t v[3];
      aiVector3D normals[3];
      for (int k = 0; k < 3; ++k) {
        const unsigned i = face.mIndices[k];
        if (i >= mesh->mNumVertices) modelFail(name, "a face names a vertex the mesh does not have");
        if (corner[i] == MeshEdge::kNone) {
          const aiVector3D p = upright * mesh->mVertices[i];
          corner[i] = s.vertex(metres * p.x, metres * p.y, metres * p.z);
        }
        v[k] = corner[i];
        if (mesh->mNormals) normals[k] = upright * mesh->mNormals[i];
      }
      s.triangle(v, material, mesh->mNormals ? normals : nullptr);
    }
  }
  return s.finish();
}

// A PLY file of triangle strips, read ourselves, as our scene: white, as assimp gives PLY
// files' models.
Scene plyStripsScene(const std::string& path, const ModelAxes& axes) {
  const PlyMesh mesh = readPlyStrips(readInputFile(path, "model file").text(), path);
  SceneBuilder s(path, axes, false);
  const std::uint32_t white = s.material(Material{1.0f, 1.0f, 1.0f, false});
  std::vector<std::uint32_t> vertexOf(mesh.positions.size(), MeshEdge::kNone);
  for (std::size_t t = 0; t < mesh.triangles.size(); t += 3) {
    std::uint32_t v[3];
    for (int k = 0; k < 3; ++k) {
      std::uint32_t& at = vertexOf[mesh.triangles[t + k]];
      if (at == MeshEdge::kNone) {
        const Vec3& p = mesh.positions[mesh.triangles[t + k]];
        at = s.vertex(p.x, p.y, p.z);
      }
      v[k] = at;
    }
    s.triangle(v, white);
  }
  return s.finish();
}

// Whether a file's beginning is its format's. Assimp, refused by the reader of a file's
// extension, tries every other reader on the bytes, and some of those read past the end of
// odd files; a file that does not begin as its format does is refused before assimp sees it.
bool beginsAsItsFormat(ModelFormat format, const std::string& head, std::size_t size) {
  std::size_t text = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (text < head.size() && std::isspace(static_cast<unsigned char>(head[text]))) ++text;
  const std::string start = head.substr(text);
  auto begins = [&](const char* word) { return start.compare(0, std::strlen(word), word) == 0; };
  switch (format) {
    case ModelFormat::kGltf: return begins("{") || head.compare(0, 4, "glTF") == 0;
    case ModelFormat::kFbx:
      return head.compare(0, 18, "Kaydara FBX Binary") == 0 || head.find("FBXHeaderExtension") != std::string::npos;
    case ModelFormat::kStl: return begins("solid") || size >= 84;  // text, or a binary header and count
    case ModelFormat::kPly: return head.compare(0, 3, "ply") == 0;
    case ModelFormat::kCollada: return head.find("<COLLADA") != std::string::npos;
    case ModelFormat::kThreeDs: return head.compare(0, 2, "MM") == 0;
    case ModelFormat::kLightWave:  // an IFF form of LightWave's objects, of today's or of old
      return head.compare(0, 4, "FORM") == 0 && (head.compare(8, 4, "LWO2") == 0 || head.compare(8, 4, "LWOB") == 0);
    default: return true;
  }
}

// Assimp's PLY reader loops for ever on some headers it cannot parse (a line of stray bytes,
// an "end_header" that ends no line, none at all), so the header is checked first: "ply", then
// lines of printable text up to an "end_header" line. Lines that begin with no header word
// ("Created by Blender ...", as old exporters wrote) are read past, as assimp and Blender do.
void checkPlyHeader(const std::string& head, const std::string& name) {
  std::size_t at = 0;
  for (int line = 0; at < head.size(); ++line) {
    std::size_t end = head.find('\n', at);
    if (end == std::string::npos) break;
    std::string text = head.substr(at, end - at);
    at = end + 1;
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    bool printable = true;
    for (char c : text) printable = printable && ((c >= 0x20 && c < 0x7F) || c == '\t');
    if (!printable) break;
    if (line == 0) {
      if (text != "ply") break;
      continue;
    }
    if (text == "end_header") return;
  }
  modelFail(name, "cannot read the model (a PLY header must be lines of text ending with an end_header line)");
}

// Node transforms applied, faces made triangles, points and lines left out; the normals come
// from the triangles later.
constexpr unsigned kSteps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                            aiProcess_PreTransformVertices | aiProcess_SortByPType;

// Faces that assimp's own steps would trip over, read as its readers left them: a face of no
// corners (a PLY face count of 0 crashes the sorting by primitive type) or one naming a vertex
// the mesh does not have. They are moved past the mesh's face count, still freed with the rest.
void dropBrokenFaces(aiScene& scene) {
  for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
    aiMesh* mesh = scene.mMeshes[m];
    if (!mesh || !mesh->mFaces) continue;
    unsigned kept = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      aiFace& face = mesh->mFaces[f];
      bool whole = face.mNumIndices > 0 && face.mIndices && mesh->mVertices;
      for (unsigned k = 0; whole && k < face.mNumIndices; ++k) whole = face.mIndices[k] < mesh->mNumVertices;
      if (!whole) continue;
      if (kept != f) std::swap(mesh->mFaces[kept], face);
      ++kept;
    }
    mesh->mNumFaces = kept;
  }
}

void prepare(Assimp::Importer& importer) {
  Assimp::DefaultLogger::kill();  // no log: a failure is our one line
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
}

// Reads the file, mends what assimp's steps cannot take, then runs them; anything assimp
// throws is our failure naming the file.
Scene imported(Assimp::Importer& importer, ModelFormat format, const std::string& path,
               const ModelAxes& axes) {
  const std::string& name = path;
  try {
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene) {
      dropBrokenFaces(*const_cast<aiScene*>(scene));  // the importer's own scene, before its steps
      scene = importer.ApplyPostProcessing(kSteps);
    }
    if (!scene) {
      std::string why = importer.GetErrorString();
      while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
      for (char& c : why) {
        if (c == '\n' || c == '\r') c = ' ';
      }
      modelFail(name, "cannot read the model (" + (why.empty() ? std::string("no reason given") : why) + ")");
    }
    return sceneOf(*scene, format, name, axes);
  } catch (const RenderError&) {
    throw;
  } catch (const std::bad_alloc&) {
    modelFail(name, "cannot read the model (out of memory)");
  } catch (const std::exception& e) {
    modelFail(name, std::string("cannot read the model (") + e.what() + ")");
  } catch (...) {
    modelFail(name, "cannot read the model");
  }
}

}  // namespace

ModelFormat modelFormatOf(const std::string& path) {
  const std::string extension = lowerExtension(path);
  return extension.empty() ? ModelFormat::kObj : formatOfExtension(extension);
}

UpAxis defaultUpAxis(ModelFormat format) { return format == ModelFormat::kStl ? UpAxis::kZ : UpAxis::kY; }

const char* modelExtensions() { return ".obj, .gltf, .glb, .fbx, .stl, .ply, .dae, .3ds, .lwo"; }

namespace {

// The checks before assimp, then its import, as triangles and materials (the edges not yet).
Scene importTriangles(const std::string& path, ModelFormat format, const ModelAxes& axes,
                      const ProgressFunction& progress) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) modelFail(path, "cannot open the model file");
  // The file's beginning, where its format shows.
  std::string head(1 << 16, '\0');
  head.resize(std::fread(&head[0], 1, head.size(), f));
  const long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : 0;
  std::fclose(f);
  if (!beginsAsItsFormat(format, head, static_cast<std::size_t>(std::max(size, 0L)))) {
    static const char* const kNames[] = {"", "OBJ", "glTF", "FBX", "STL", "PLY", "COLLADA", "3DS", "LightWave object"};
    modelFail(path, std::string("not a ") + kNames[static_cast<int>(format)] + " file (it does not begin as one)");
  }
  if (format == ModelFormat::kPly) {
    checkPlyHeader(head, path);
    if (plyHasStrips(head)) return plyStripsScene(path, axes);
  }
  Assimp::Importer importer;
  prepare(importer);
  importer.SetProgressHandler(new ImportProgress(progress));  // the importer owns it
  return imported(importer, format, path, axes);
}

void finish(Scene& s, const ProgressFunction& progress) {
  updateBounds(s);
  findEdges(s);
  if (progress) progress(1.0);
}

// The triangles as bytes through a pipe: the vertices, the triangles, their materials and the
// materials, each a count and the records; or a failure's text.
template <typename T>
void putRecords(std::string& out, const std::vector<T>& v) {
  const std::uint64_t n = v.size();
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  if (!v.empty()) out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}
template <typename T>
bool takeRecords(const std::string& in, std::size_t& at, std::vector<T>& v) {
  std::uint64_t n = 0;
  if (in.size() - at < sizeof n) return false;
  std::memcpy(&n, in.data() + at, sizeof n);
  at += sizeof n;
  if (n > (in.size() - at) / sizeof(T)) return false;
  v.resize(static_cast<std::size_t>(n));
  if (!v.empty()) std::memcpy(v.data(), in.data() + at, v.size() * sizeof(T));
  at += v.size() * sizeof(T);
  return true;
}

// The model file's size in bytes, 0 where it has none.
std::uintmax_t fileBytes(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// A file that declares far more than it holds makes assimp ask for gigabytes and fill them
// before it gives up; the child may take 4 GiB, or 64 times the file's size for a larger file.
// (Not under AddressSanitizer, whose shadow memory alone is larger.)
void limitMemory(const std::string& path) {
#if !defined(__SANITIZE_ADDRESS__)
  const rlim_t want = std::max<rlim_t>(rlim_t{4} << 30, static_cast<rlim_t>(fileBytes(path)) * 64);
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < want) return;
  limit.rlim_cur = want;
  setrlimit(RLIMIT_AS, &limit);
#else
  (void)path;
#endif
}

// Some broken files send assimp's readers round a loop for ever; the child may take 30 s of
// processor time, and a second more for each megabyte of the file (assimp reads tens a second).
constexpr rlim_t kReadSeconds = 30;

void limitTime(const std::string& path) {
  const rlim_t seconds = kReadSeconds + static_cast<rlim_t>(fileBytes(path) >> 20);
  rlimit limit{};
  if (getrlimit(RLIMIT_CPU, &limit) != 0) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < seconds) return;
  limit.rlim_cur = seconds;
  setrlimit(RLIMIT_CPU, &limit);
  // A reader that waits (on a file the model names that is a pipe) uses no processor time.
  alarm(static_cast<unsigned>(4 * seconds));
}

// What the child would say itself, beside our one line: the C library's words as it aborts on a
// heap that assimp broke ("free(): invalid pointer"), which it writes to the terminal unless
// told to write them to standard error. Under AddressSanitizer the child's report is kept.
void silenceStandardError() {
#if !defined(__SANITIZE_ADDRESS__)
  setenv("LIBC_FATAL_STDERR_", "1", 1);
  const int nowhere = open("/dev/null", O_WRONLY);
  if (nowhere >= 0) {
    dup2(nowhere, STDERR_FILENO);
    close(nowhere);
  }
#endif
}

// Writes the bytes whole to a file descriptor; false when it is closed or fails.
bool writeAll(int fd, const char* data, std::size_t size) {
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = write(fd, data + at, size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// The child's progress, sent to the parent through the pipe ahead of the model: a 'P' and the
// fraction done, each time it has risen by a thousandth.
constexpr char kProgressMark = 'P';
constexpr std::size_t kProgressBytes = 1 + sizeof(double);

ProgressFunction progressToParent(int fd) {
  return [fd, sent = -1.0](double done) mutable {
    if (done < sent + 1e-3) return;
    sent = done;
    char message[kProgressBytes] = {kProgressMark};
    std::memcpy(message + 1, &done, sizeof done);
    writeAll(fd, message, sizeof message);
  };
}

// The progress messages at the start of what the child sent so far, from `at`, shown; returns
// where the rest (a message cut short, or the model) begins.
std::size_t showChildProgress(const std::string& in, std::size_t at, const ProgressFunction& progress) {
  while (in.size() - at >= kProgressBytes && in[at] == kProgressMark) {
    double done = 0.0;
    std::memcpy(&done, in.data() + at + 1, sizeof done);
    if (progress) progress(done);
    at += kProgressBytes;
  }
  return at;
}

// The child's work: assimp's read under the limits, sent whole through the pipe as the model
// or a failure's text, after the progress. It goes with the parent, however the parent ends.
[[noreturn]] void importAsChild(int pipeEnd, pid_t parent, const std::string& path, ModelFormat format,
                                const ModelAxes& axes, bool showProgress) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  limitMemory(path);
  limitTime(path);
  silenceStandardError();
  std::string out;
  try {
    const Scene s = importTriangles(path, format, axes, showProgress ? progressToParent(pipeEnd) : nullptr);
    out = "S";
    putRecords(out, s.vertices);
    putRecords(out, s.triangles);
    putRecords(out, s.material);
    putRecords(out, s.materials);
    putRecords(out, s.normals);
  } catch (const std::exception& e) {
    out = std::string("E") + e.what();
  } catch (...) {
    out = "E" + path + ": cannot read the model";
  }
  if (!writeAll(pipeEnd, out.data(), out.size())) _exit(1);
  _exit(0);  // nothing of the parent's to flush or tear down
}

// Waits for the child once; a parent that leaves before (no memory for what the child sends)
// ends the child too.
struct Reaper {
  pid_t child;
  int status = 0;
  bool reaped = false;
  void reap() {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
  }
  ~Reaper() {
    if (reaped) return;
    kill(child, SIGKILL);
    reap();
  }
};

// Everything the child sent until it closed the pipe, its progress shown as it comes; *result
// is where the model (or the failure) begins, past the progress.
std::string readFromChild(int pipeEnd, const ProgressFunction& progress, std::size_t* result) {
  std::string in;
  *result = 0;
  char buffer[1 << 16];
  for (ssize_t n; (n = read(pipeEnd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    in.append(buffer, static_cast<std::size_t>(n));
    *result = showChildProgress(in, *result, progress);
  }
  return in;
}

// The child's end in words: a reader that ran out of time or crashed, its failure, or the model
// it sent from `result` on.
Scene childScene(const std::string& in, std::size_t result, int status, const std::string& path) {
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGALRM)) {
    modelFail(path, "cannot read the model (assimp's reader was still going after the " +
                        std::to_string(kReadSeconds) + " s and more it may take; the file is "
                        "likely broken)");
  }
  if (WIFSIGNALED(status)) {
    modelFail(path, std::string("cannot read the model (assimp crashed reading it: ") +
                        strsignal(WTERMSIG(status)) + ")");
  }
  if (result < in.size() && in[result] == 'E') throw RenderError(Failed::kInput, in.substr(result + 1));
  Scene s;
  std::size_t at = result + 1;
  if (result >= in.size() || in[result] != 'S' || !takeRecords(in, at, s.vertices) || !takeRecords(in, at, s.triangles) ||
      !takeRecords(in, at, s.material) || !takeRecords(in, at, s.materials) || !takeRecords(in, at, s.normals) ||
      at != in.size()) {
    modelFail(path, "cannot read the model (its reader ended without a model)");
  }
  return s;
}

// Assimp in a child process, so that a crash inside it (some broken files crash its readers)
// is our failure naming the file, not the program's end. The child's progress comes through
// the pipe, as its standard error goes nowhere.
Scene importInChild(const std::string& path, ModelFormat format, const ModelAxes& axes,
                    const ProgressFunction& progress) {
  int ends[2];
  std::fflush(stdout);
  std::fflush(stderr);
  if (pipe(ends) != 0) return importModelScene(path, axes, progress);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return importModelScene(path, axes, progress);
  }
  if (child == 0) {
    close(ends[0]);
    importAsChild(ends[1], parent, path, format, axes, progress != nullptr);
  }
  close(ends[1]);
  Reaper reaper{child};
  std::size_t result = 0;
  const std::string in = readFromChild(ends[0], progress, &result);
  close(ends[0]);
  reaper.reap();
  Scene s = childScene(in, result, reaper.status, path);
  finish(s, progress);
  return s;
}

}  // namespace

Scene importModelScene(const std::string& path, const ModelAxes& axes, const ProgressFunction& progress) {
  Scene s = importTriangles(path, modelFormatOf(path), axes, progress);
  finish(s, progress);
  smoothNormals(s);
  return s;
}

Scene loadModelScene(const std::string& path, const ModelAxes& axes, const ProgressFunction& progress) {
  const ModelFormat format = modelFormatOf(path);
  if (format == ModelFormat::kUnknown) {
    modelFail(path, std::string("not a model format velqua-render reads (") + modelExtensions() + ")");
  }
  Scene s;
  if (format == ModelFormat::kObj) {
    s = loadObjScene(path, axes, progress);
  } else {
    checkInputFile(path, "model file");
    s = importInChild(path, format, axes, progress);
  }
  smoothNormals(s);
  return s;
}

}  // namespace velqua::render
