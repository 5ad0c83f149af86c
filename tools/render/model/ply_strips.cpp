/*
 * Turns the text or binary bytes of a PLY model into vertex positions and a triangle list,
 * accepting both ordinary faces and triangle strips. The header is parsed first and acts as the
 * layout for the body: its elements and properties, in declared order, say how far each read moves
 * one forward-only cursor. Strips become triangles as they are met, while face corners are
 * collected and cut only after the whole body has been read, because cutting needs the positions.
 * Indices are checked against the vertex count at that same late point, so faces or strips may
 * come before the vertices. Input that cannot be read ends in a thrown RenderError.
 */
#include "ply_strips.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "render_error.h"
#include "triangulate.h"

namespace velqua::render {

namespace {

// The order matters: sizeOf uses the enumerator's value as an index into its table. kUnknown has
// no size there, so it must be refused before a binary value is read.
enum class PlyType { kInt8, kUint8, kInt16, kUint16, kInt32, kUint32, kFloat32, kFloat64, kUnknown };

PlyType typeOf(std::string_view word) {
  struct Name {
    const char* a;
    const char* b;
    PlyType type;
  };
  // Each type has two accepted spellings, and a word matching neither becomes kUnknown, which
  // checkTypes later refuses.
  static const Name kNames[] = {
      {"char", "int8", PlyType::kInt8},       {"uchar", "uint8", PlyType::kUint8},
      {"short", "int16", PlyType::kInt16},    {"ushort", "uint16", PlyType::kUint16},
      {"int", "int32", PlyType::kInt32},      {"uint", "uint32", PlyType::kUint32},
      {"float", "float32", PlyType::kFloat32}, {"double", "float64", PlyType::kFloat64},
  };
  for (const Name& n : kNames) {
    if (word == n.a || word == n.b) return n.type;
  }
  return PlyType::kUnknown;
}

std::size_t sizeOf(PlyType type) {
  static const std::size_t kSizes[] = {1, 1, 2, 2, 4, 4, 4, 8};
  return kSizes[static_cast<int>(type)];
}

struct PlyProperty {
  bool list = false;
  // The count type is set for lists alone; a scalar property leaves it kUnknown, which is why
  // checkTypes looks at it just for lists.
  PlyType count = PlyType::kUnknown, value = PlyType::kUnknown;
  std::string name;
};

struct PlyElement {
  std::string name;
  std::uint64_t count = 0;
  // Kept in header order, which is also the order of the values within each instance in the body.
  std::vector<PlyProperty> properties;
};

enum class PlyFormat { kAscii, kLittle, kBig };

[[noreturn]] void plyFail(const std::string& name, const std::string& what) {
  throw RenderError(Failed::kInput, name + ": cannot read the model (" + what + ")");
}

// As for a face of any other format.
[[noreturn]] void vertexFail(const std::string& name) {
  throw RenderError(Failed::kInput, name + ": a face names a vertex the mesh does not have");
}

// The words of a line, split at blanks.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    // With no blank after the word, find_first_of gives npos, and the minimum turns that into the
    // end of the line.
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

struct PlyHeader {
  PlyFormat format = PlyFormat::kAscii;
  std::vector<PlyElement> elements;
  std::size_t bodyStart = 0;  // the byte after the end_header line; 0 without one
};

// The header's elements and format; lines that say neither are read past.
PlyHeader readHeader(std::string_view bytes) {
  PlyHeader h;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t eol = bytes.find('\n', at);
    // A last line without a newline is not parsed, so an end_header that lacks one leaves
    // bodyStart at 0.
    if (eol == std::string_view::npos) break;
    std::string_view line = bytes.substr(at, eol - at);
    at = eol + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    const std::vector<std::string_view> w = wordsOf(line);
    if (w.empty()) continue;
    if (w[0] == "end_header") {
      h.bodyStart = at;
      break;
    }
    if (w[0] == "format" && w.size() >= 2) {
      // A format word other than the two binary names is read as text.
      h.format = w[1] == "binary_little_endian" ? PlyFormat::kLittle
                 : w[1] == "binary_big_endian"  ? PlyFormat::kBig
                                                : PlyFormat::kAscii;
    } else if (w[0] == "element" && w.size() >= 3) {
      PlyElement e;
      e.name = std::string(w[1]);
      const auto r = std::from_chars(w[2].data(), w[2].data() + w[2].size(), e.count);
      // A count that is negative, too large or followed by other characters, such as 12x, becomes
      // the largest value. No body has that many bytes left, so readPlyStrips refuses the element
      // if it has properties.
      if (r.ec != std::errc() || r.ptr != w[2].data() + w[2].size()) e.count = std::numeric_limits<std::uint64_t>::max();
      h.elements.push_back(std::move(e));
    } else if (w[0] == "property" && !h.elements.empty()) {
      // A property line too short for either form keeps its kUnknown value type, so it is refused
      // later instead of shifting the reads after it.
      PlyProperty p;
      if (w.size() >= 5 && w[1] == "list") {
        p.list = true;
        p.count = typeOf(w[2]);
        p.value = typeOf(w[3]);
        p.name = std::string(w[4]);
      } else if (w.size() >= 3) {
        p.value = typeOf(w[1]);
        p.name = std::string(w[2]);
      }
      h.elements.back().properties.push_back(std::move(p));
    }
  }
  return h;
}

// The values of a PLY file's body, one at a time.
class PlyBody {
 public:
  PlyBody(std::string_view bytes, PlyFormat format, const std::string& name)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()), format_(format), name_(name) {}

  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

  // The next value, as a value of its type (a float as a float, not rounded twice).
  double value(PlyType type) {
    if (format_ == PlyFormat::kAscii) return text(type);
    const std::size_t size = sizeOf(type);
    if (left() < size) plyFail(name_, "the PLY file ends before its last element");
    unsigned char b[8];
    // Puts the least significant byte first whatever the file's order. For a big-endian 16-bit
    // value stored as 01 02, b becomes 02 01, and the loop below builds 0x0102, which is 258.
    for (std::size_t k = 0; k < size; ++k) b[k] = static_cast<unsigned char>(p_[format_ == PlyFormat::kLittle ? k : size - 1 - k]);
    p_ += size;
    std::uint64_t u = 0;
    for (std::size_t k = size; k-- > 0;) u = u << 8 | b[k];
    // Narrowing to the exact width restores the sign: the single byte 0xFF is 255 in u but -1 as
    // an int8.
    switch (type) {
      case PlyType::kInt8: return static_cast<std::int8_t>(u);
      case PlyType::kUint8: return static_cast<std::uint8_t>(u);
      case PlyType::kInt16: return static_cast<std::int16_t>(u);
      case PlyType::kUint16: return static_cast<std::uint16_t>(u);
      case PlyType::kInt32: return static_cast<std::int32_t>(u);
      case PlyType::kUint32: return static_cast<std::uint32_t>(u);
      case PlyType::kFloat32: {
        float f;
        const std::uint32_t bits = static_cast<std::uint32_t>(u);
        std::memcpy(&f, &bits, sizeof f);
        return f;
      }
      default: {
        double d;
        std::memcpy(&d, &u, sizeof d);
        return d;
      }
    }
  }

  // The next value as a whole number (a list's length, a vertex index).
  long long whole(PlyType type) {
    const double v = value(type);
    // NaN fails the equality and infinity fails the limit. The limit lies below 2^53, so each
    // whole number let through is exact as a double and fits a long long. A value of 3.0 passes
    // and 2.5 does not.
    if (!(v == std::floor(v) && std::fabs(v) < 9e15)) plyFail(name_, "a PLY list length or index is not a whole number");
    return static_cast<long long>(v);
  }

 private:
  double text(PlyType type) {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) ++p_;
    const char* word = p_;
    while (p_ < end_ && !(*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) ++p_;
    if (word == p_) plyFail(name_, "the PLY file ends before its last element");
    // from_chars does not accept a leading plus sign, so it is stepped over.
    const char* first = *word == '+' ? word + 1 : word;
    std::from_chars_result r;
    double d = 0;
    if (type == PlyType::kFloat32) {
      float f = 0;
      r = std::from_chars(first, p_, f);
      d = f;
    } else {
      r = std::from_chars(first, p_, d);
    }
    // The whole word must be used up, so 1.5abc is refused even though it begins with a number.
    if (r.ec != std::errc() || r.ptr != p_) plyFail(name_, "'" + std::string(word, p_) + "' is not a number");
    return d;
  }

  // The cursor and end point into the caller's bytes, and name_ refers to the caller's string, so
  // both must outlive this object.
  const char* p_;
  const char* end_;
  PlyFormat format_;
  const std::string& name_;
};

bool indexList(const PlyProperty& p) { return p.list && (p.name == "vertex_indices" || p.name == "vertex_index"); }

// Refuses a property of a type PLY does not know.
void checkTypes(const PlyHeader& header, const std::string& name) {
  for (const PlyElement& e : header.elements) {
    for (const PlyProperty& p : e.properties) {
      if (p.value == PlyType::kUnknown || (p.list && p.count == PlyType::kUnknown)) {
        plyFail(name, "a PLY property of element '" + e.name + "' has no type PLY knows");
      }
    }
  }
}

// The properties that are a vertex element's x, y and z; refuses an element without them.
void vertexAxes(const PlyElement& e, int (&axis)[3], const std::string& name) {
  for (std::size_t k = 0; k < e.properties.size(); ++k) {
    const PlyProperty& p = e.properties[k];
    for (int c = 0; c < 3; ++c) {
      // Compares the name with "x", "y" and "z" in turn and stores the property's position in the
      // element. If a name is repeated, the last one is used.
      if (!p.list && p.name == std::string(1, static_cast<char>('x' + c))) axis[c] = static_cast<int>(k);
    }
  }
  if (axis[0] < 0 || axis[1] < 0 || axis[2] < 0) plyFail(name, "the PLY vertices have no x, y and z");
}

// A strip's triangles: each corner after the first two makes one with the two before it, wound
// the other way from the last; -1 starts the strip again.
void appendStrip(const std::vector<long long>& strip, const std::string& name, std::vector<std::uint32_t>& triangles) {
  // Counts the corners since the strip began or was last restarted. Once it reaches 3, the two
  // entries before s belong to the same run and have passed the range check.
  std::size_t run = 0;
  for (std::size_t s = 0; s < strip.size(); ++s) {
    if (strip[s] == -1) {
      run = 0;
      continue;
    }
    if (strip[s] < 0 || strip[s] > 0xFFFFFFFELL) vertexFail(name);
    if (++run < 3) continue;
    const auto a = static_cast<std::uint32_t>(strip[s - 2]), b = static_cast<std::uint32_t>(strip[s - 1]),
               d = static_cast<std::uint32_t>(strip[s]);
    // A triangle with a repeated corner is dropped, but run has already counted the corner, so the
    // winding of later triangles stays in step.
    if (a == b || b == d || a == d) continue;
    // For the strip 0 1 2 3, the third corner gives 0 1 2 and the fourth, at run 4, is odd and
    // gives 2 1 3. Both then face the same way.
    const bool odd = (run - 3) % 2 == 1;
    triangles.push_back(odd ? b : a);
    triangles.push_back(odd ? a : b);
    triangles.push_back(d);
  }
}

// The faces, cut as the other formats' faces are cut, put before the strips' triangles; refuses
// a corner that names no vertex.
void addFaces(PlyMesh& mesh, const std::vector<std::uint32_t>& faceCorners,
              const std::vector<std::uint32_t>& faceCounts, const std::string& name) {
  // Checked here rather than while reading, since the vertex element may follow the faces or
  // strips in the file. It must also precede triangulate, which is handed the positions together
  // with these corners.
  for (std::uint32_t v : mesh.triangles) {
    if (v >= mesh.positions.size()) vertexFail(name);
  }
  for (std::uint32_t v : faceCorners) {
    if (v >= mesh.positions.size()) vertexFail(name);
  }
  std::vector<std::uint32_t> triangles;
  Triangulator scratch;
  // Walks the flat corner list by each face's count, so the counts must add up to the length of
  // faceCorners.
  const std::uint32_t* corner = faceCorners.data();
  for (std::uint32_t n : faceCounts) {
    triangulate(mesh.positions, corner, n, scratch, triangles);
    corner += n;
  }
  triangles.insert(triangles.end(), mesh.triangles.begin(), mesh.triangles.end());
  mesh.triangles = std::move(triangles);
}

}  // namespace

// Uses the header alone, so the start of a file is enough as long as it reaches the tristrips
// element line.
bool plyHasStrips(std::string_view head) {
  for (const PlyElement& e : readHeader(head).elements) {
    if (e.name == "tristrips") return true;
  }
  return false;
}

PlyMesh readPlyStrips(std::string_view bytes, const std::string& name) {
  const PlyHeader header = readHeader(bytes);
  if (header.bodyStart == 0) plyFail(name, "a PLY header must be lines of text ending with an end_header line");
  // Must come before any body read, as sizeOf has no entry for an unknown type.
  checkTypes(header, name);
  PlyBody body(bytes.substr(header.bodyStart), header.format, name);
  PlyMesh mesh;
  std::vector<std::uint32_t> faceCorners, faceCounts;
  std::vector<long long> strip;
  bool vertices = false;
  for (const PlyElement& e : header.elements) {
    // Such an element takes no space in the body, so the byte test below could not bound its
    // count.
    if (e.properties.empty()) continue;
    // Every instance takes a byte at least.
    if (e.count > body.left()) plyFail(name, "the PLY file ends before its last element");
    const bool isVertex = e.name == "vertex", isFace = e.name == "face", isStrip = e.name == "tristrips";
    // Stays at -1 for elements other than vertex, so no property index matches and their scalars
    // are read just to move the cursor.
    int axis[3] = {-1, -1, -1};
    if (isVertex) {
      vertexAxes(e, axis, name);
      if (vertices) plyFail(name, "a PLY file of more than one vertex element");
      vertices = true;
    }
    for (std::uint64_t i = 0; i < e.count; ++i) {
      double c[3] = {0, 0, 0};
      for (std::size_t k = 0; k < e.properties.size(); ++k) {
        const PlyProperty& p = e.properties[k];
        if (!p.list) {
          const double v = body.value(p.value);
          for (int a = 0; a < 3; ++a) {
            if (axis[a] == static_cast<int>(k)) c[a] = v;
          }
          continue;
        }
        const long long n = body.whole(p.count);
        // Each list item takes at least one byte, so this bounds the loop and the memory it fills
        // before a single item is read.
        if (n < 0 || static_cast<unsigned long long>(n) > body.left()) plyFail(name, "a PLY list longer than the file");
        const bool kept = (isFace || isStrip) && indexList(p);
        if (kept && isStrip) strip.clear();
        for (long long j = 0; j < n; ++j) {
          if (!kept) {
            // Lists that are not used must still be read value by value, or the next property
            // would start at the wrong place.
            body.value(p.value);
            continue;
          }
          const long long index = body.whole(p.value);
          if (isStrip) {
            strip.push_back(index);
          } else {
            // Keeps the narrowing to 32 bits from wrapping: 4294967296 would otherwise turn into
            // vertex 0. Strip indices get the same test in appendStrip, where -1 is allowed as a
            // restart.
            if (index < 0 || index > 0xFFFFFFFELL) vertexFail(name);
            faceCorners.push_back(static_cast<std::uint32_t>(index));
          }
        }
        if (kept && isFace) faceCounts.push_back(static_cast<std::uint32_t>(n));
        if (kept && isStrip) appendStrip(strip, name, mesh.triangles);
      }
      // One position is added per instance, so a vertex's place in the file is the index that
      // faces and strips use.
      if (isVertex) mesh.positions.push_back(Vec3{c[0], c[1], c[2]});
    }
  }
  addFaces(mesh, faceCorners, faceCounts, name);
  return mesh;
}

}  // namespace velqua::render
