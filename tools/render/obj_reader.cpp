/*
 * Turns OBJ text and the material files it names into a Scene of triangles, with one material
 * index per triangle. The text is passed through once, line by line: vertices, faces and material
 * choices take effect as they come, while faces that point forward wait until the last line is
 * read. Unused vertices are then dropped, the bounds taken and the edges found. A malformed vertex
 * or face index ends the reading with a RenderError that names the line; skipped faces and absent
 * material files only add warnings to the scene. Material texts go through the same line splitter
 * and number reader.
 */
#include "obj_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "render_error.h"
#include "triangulate.h"

namespace velqua::render {

namespace {

[[noreturn]] void objFail(const std::string& where, const std::string& what) {
  throw RenderError(kExitInput, where + ": malformed OBJ: " + what);
}

// A file's bytes: mapped when it is a plain file, else read whole.
class FileBytes {
 public:
  // Any failure is remembered rather than thrown at once, so that the descriptor is closed on the
  // way to the single throw at the end. The destructor does not run for a constructor that throws,
  // which is why map_ is null whenever mapping failed.
  FileBytes(const std::string& path, const char* what) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw RenderError(kExitInput, path + ": cannot open the " + what);
    struct stat info;
    bool failed = ::fstat(fd, &info) != 0;
    // An empty file cannot be mapped, since mmap refuses a length of zero, so it takes the read
    // loop below along with pipes and other things that have no size in advance.
    if (!failed && S_ISREG(info.st_mode) && info.st_size > 0) {
      size_ = static_cast<std::size_t>(info.st_size);
      map_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (map_ == MAP_FAILED) {
        map_ = nullptr;
        failed = true;
      }
    } else if (!failed) {
      char buffer[1 << 16];
      // A read may return fewer bytes than asked for, so the loop ends only at 0, the end of the
      // input, or at an error.
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
          failed = true;
          break;
        }
        read_.append(buffer, static_cast<std::size_t>(n));
      }
    }
    ::close(fd);
    if (failed) throw RenderError(kExitInput, path + ": cannot read the " + what);
  }
  ~FileBytes() {
    if (map_) ::munmap(map_, size_);
  }
  // A copy would unmap the same pages a second time.
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  // The view points into the mapping or into read_, so it must not outlive this object.
  std::string_view text() const {
    return map_ ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view(read_);
  }

 private:
  void* map_ = nullptr;
  std::size_t size_ = 0;
  std::string read_;
};

inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

inline const char* skipBlanks(const char* p, const char* end) {
  while (p < end && blank(*p)) ++p;
  return p;
}

inline const char* wordEnd(const char* p, const char* end) {
  while (p < end && !blank(*p)) ++p;
  return p;
}

// The rest of a line from p, without the blanks around it.
std::string_view restOfLine(const char* p, const char* end) {
  p = skipBlanks(p, end);
  while (end > p && blank(end[-1])) --end;
  return std::string_view(p, static_cast<std::size_t>(end - p));
}

// The logical lines of an OBJ or MTL text: after a UTF-8 byte-order mark, each ended by '\n'
// (or by '\r' in a text that has no '\n', as old Macintosh programs wrote), a backslash at the
// end of one joining the next to it as a blank.
class Lines {
 public:
  explicit Lines(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {
    if (text.size() >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    // One '\n' anywhere settles the separator for the whole text. In a text with "\r\n" endings
    // the '\r' before it is stripped by take().
    if (!std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_))) separator_ = '\r';
  }

  // The next line, without its end; false after the last.
  bool next(const char** begin, const char** end) {
    if (p_ >= end_) return false;
    // A joined line is reported under the number of its first physical line, so this is set before
    // take() counts further.
    first_ = physical_ + 1;
    const char* line;
    const char* last;
    take(&line, &last);
    // An ordinary line is given out as pointers into the text itself, without a copy.
    if (last == line || last[-1] != '\\') {
      *begin = line;
      *end = last;
      return true;
    }
    // "f 1 2\" followed by "3 4" becomes "f 1 2 3 4". The result lives in joined_, so a caller
    // must be done with a line before it asks for the next one.
    joined_.assign(line, last - 1);
    joined_ += ' ';
    while (p_ < end_) {
      take(&line, &last);
      if (last > line && last[-1] == '\\') {
        joined_.append(line, last - 1);
        joined_ += ' ';
      } else {
        joined_.append(line, last);
        break;
      }
    }
    *begin = joined_.data();
    *end = joined_.data() + joined_.size();
    return true;
  }

  long long number() const { return first_; }  // of the line last given, from 1
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

 private:
  void take(const char** line, const char** last) {
    const char* eol = static_cast<const char*>(std::memchr(p_, separator_, static_cast<std::size_t>(end_ - p_)));
    if (!eol) eol = end_;
    *line = p_;
    *last = eol;
    while (*last > *line && (*last)[-1] == '\r') --*last;
    ++physical_;
    // The last line may lack a separator; p_ then stops at end_ instead of stepping past it.
    p_ = eol < end_ ? eol + 1 : end_;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  char separator_ = '\n';
  long long physical_ = 0, first_ = 0;
  std::string joined_;
};

enum class NumberRead { kOk, kNotNumber, kNotFinite };

// One coordinate from p to the next blank, read as strtod reads it: a value too small for a
// double is zero (or the nearest subnormal), one too large is no finite number.
NumberRead readNumber(const char*& p, const char* end, double* value) {
  const char* q = p;
  // from_chars takes no leading '+', so it is stepped over here. A second sign has to be refused
  // by hand, or "+-1" would pass as -1.
  if (q < end && *q == '+') {
    ++q;
    if (q < end && (*q == '-' || *q == '+')) return NumberRead::kNotNumber;
  }
  const auto r = std::from_chars(q, end, *value);
  // The number must fill its word: "1.5" followed by a blank is good, "1.5x" is not. p has not
  // moved at this point, so the caller still stands at the start of the bad word.
  if (r.ec == std::errc::invalid_argument || (r.ptr < end && !blank(*r.ptr))) return NumberRead::kNotNumber;
  // from_chars leaves the value untouched when it is out of range. strtod tells the two cases
  // apart: "1e-999" becomes 0 and is accepted, "1e999" becomes infinity and is reported as not
  // finite, as are the words "inf" and "nan".
  if (r.ec == std::errc::result_out_of_range) *value = std::strtod(std::string(q, r.ptr).c_str(), nullptr);
  p = r.ptr;
  return std::isfinite(*value) ? NumberRead::kOk : NumberRead::kNotFinite;
}

// Faces read past, counted, with the line of the first.
struct Tally {
  long long count = 0, firstLine = 0;
  void note(long long line) {
    if (count++ == 0) firstLine = line;
  }
};

// A face that names vertices the file gives after it, kept until they are all read.
struct LaterFace {
  // The corners are kept as a range of laterCorners_, by offset and not by pointer, because that
  // vector moves as it grows.
  std::size_t first, count;
  std::uint32_t material;
  long long line;
};

// Holds the state of one reading. read() moves the scene out at its end, so a reader serves for
// one text, and the path and material callback it refers to must outlive it.
class ObjReader {
 public:
  // The directory keeps its slash: "models/car.obj" gives "models/". Without a slash, find_last_of
  // returns npos, npos + 1 wraps to 0 and the directory is empty, so names stay relative to the
  // working directory.
  ObjReader(const std::string& path, const ModelAxes& axes, const MaterialFiles& materials)
      : path_(path), dir_(path.substr(0, path.find_last_of('/') + 1)), axes_(axes),
        materials_(materials), mirrored_(reversesWinding(axes)) {}

  Scene read(std::string_view text, const ProgressFunction& progress);

 private:
  std::string where(long long line) const { return path_ + ":" + std::to_string(line); }
  void vertex(const char* p, const char* end, long long line);
  void face(const char* p, const char* end, long long line);
  void addFace(const std::uint32_t* corners, std::size_t count, std::uint32_t material, long long line);
  void materialLibrary(std::string_view names, long long line);
  bool readMaterialFile(std::string name);
  void useMaterial(std::string_view name, long long line);
  std::uint32_t addMaterial(const Material& m) {
    scene_.materials.push_back(m);
    return static_cast<std::uint32_t>(scene_.materials.size() - 1);
  }
  void finish();

  const std::string& path_;
  const std::string dir_;
  const ModelAxes axes_;
  const MaterialFiles& materials_;
  const bool mirrored_;

  Scene scene_;
  std::vector<Vec3> positions_;
  // Refilled by each face() call, so that its storage is reused instead of allocated per face.
  std::vector<std::uint32_t> corners_;
  std::vector<LaterFace> later_;
  std::vector<std::uint32_t> laterCorners_;
  Triangulator scratch_;
  Tally shortFaces_, flatFaces_, fannedFaces_;
  MaterialTable known_;                                // from the material files read so far
  std::map<std::string, std::uint32_t, std::less<>> used_;  // material name to scene material
  std::set<std::string, std::less<>> missing_;              // names already warned about
  // Indices into scene_.materials: the grey that stands in for unknown materials, and the one that
  // the next face gets.
  std::uint32_t plain_ = 0, current_ = 0;
  std::string text_;
};

// Anything after the third number, such as a weight or a colour, is left unread.
void ObjReader::vertex(const char* p, const char* end, long long line) {
  double c[3];
  for (double& value : c) {
    p = skipBlanks(p, end);
    if (p == end || *p == '#') objFail(where(line), "'v' needs 3 numbers");
    const char* word = p;
    const NumberRead r = readNumber(p, end, &value);
    if (r != NumberRead::kOk) {
      objFail(where(line), "'" + std::string(word, wordEnd(word, end)) +
                               (r == NumberRead::kNotNumber ? "' is not a number" : "' is not a finite number"));
    }
  }
  positions_.push_back(toHostAxes(axes_, c[0], c[1], c[2]));
}

// A face: corners v, v/t, v//n or v/t/n; only the vertex is used.
void ObjReader::face(const char* p, const char* end, long long line) {
  corners_.clear();
  // Negative indices count back from the vertices read so far, so this count has to be the one at
  // the face's own line. With 5 vertices known, -1 gives position 4 and -5 gives position 0.
  const std::uint64_t known = positions_.size();
  bool later = false;
  for (p = skipBlanks(p, end); p < end && *p != '#'; p = skipBlanks(p, end)) {
    const char* corner = p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* digits = p;
    std::uint64_t index = 0;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p) {
      // Digits stop being added once the value reaches 2^40. That keeps a number of any length
      // from wrapping round to a small valid index, and it is still far too large to pass the
      // checks below.
      if (index < (std::uint64_t{1} << 40)) index = 10 * index + static_cast<unsigned>(*p - '0');
    }
    if (p == digits || (p < end && !blank(*p) && *p != '/')) {
      // A corner such as "/3" gets its own message, as its vertex index is absent rather than
      // misspelt.
      if (*corner == '/') {
        objFail(where(line), "face corner '" + std::string(corner, wordEnd(corner, end)) + "' has no vertex index");
      }
      const char* field = corner;
      while (field < end && !blank(*field) && *field != '/') ++field;
      objFail(where(line), "face index '" + std::string(corner, field) + "' is not an integer");
    }
    const std::string_view number(corner, static_cast<std::size_t>(p - corner));
    p = wordEnd(p, end);  // the texture and normal indices are not drawn
    if (index == 0) objFail(where(line), "face index " + std::string(number) + " names no vertex");
    if (negative) {
      if (index > known) objFail(where(line), "face index " + std::string(number) + " names no vertex given before it");
      corners_.push_back(static_cast<std::uint32_t>(known - index));
    } else {
      // The bound makes index - 1 fit 32 bits and differ from kNone, which finish() uses to mark
      // unused vertices.
      if (index >= MeshEdge::kNone) objFail(where(line), "face index " + std::string(number) + " names no vertex");
      // An index beyond the known vertices is not yet an error, since the vertex may follow;
      // read() checks it after the last line.
      later = later || index > known;
      corners_.push_back(static_cast<std::uint32_t>(index - 1));
    }
  }
  if (corners_.size() < 3) {
    shortFaces_.note(line);
  } else if (later) {
    // The material is stored with the face, because usemtl lines may change current_ before the
    // face is cut.
    later_.push_back(LaterFace{laterCorners_.size(), corners_.size(), current_, line});
    laterCorners_.insert(laterCorners_.end(), corners_.begin(), corners_.end());
  } else {
    addFace(corners_.data(), corners_.size(), current_, line);
  }
}

// Every index must already name a position, as nothing is checked here. The triangles appended
// from `before` on belong to this face, and the steps after the cut touch just those.
void ObjReader::addFace(const std::uint32_t* corners, std::size_t count, std::uint32_t material, long long line) {
  std::vector<std::uint32_t>& triangles = scene_.triangles;
  const std::size_t before = triangles.size();
  PolygonResult result;
  if (count == 3) {
    // Most faces: a triangle with an area is taken as it is.
    const Vec3& a = positions_[corners[0]];
    const Vec3& b = positions_[corners[1]];
    const Vec3& c = positions_[corners[2]];
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    // All three components of the cross product of two sides are zero when the corners lie in one
    // line or two of them coincide.
    const bool flat = uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0;
    result = flat ? PolygonResult::kDegenerate : PolygonResult::kTriangles;
    if (!flat) triangles.insert(triangles.end(), corners, corners + 3);
  } else {
    result = triangulate(positions_, corners, count, scratch_, triangles);
  }
  if (result == PolygonResult::kDegenerate) flatFaces_.note(line);
  if (result == PolygonResult::kFanned) fannedFaces_.note(line);
  if (mirrored_) {
    // Axes that mirror the model turn its faces inside out. Swapping the last two corners, (a, b,
    // c) to (a, c, b), restores the winding.
    for (std::size_t t = before; t < triangles.size(); t += 3) std::swap(triangles[t + 1], triangles[t + 2]);
  }
  // Keeps one material entry per three triangle entries: a quad cut in two adds six indices and
  // two materials, a skipped face adds none.
  scene_.material.insert(scene_.material.end(), (triangles.size() - before) / 3, material);
}

// One material file name as the OBJ gives it: beside the OBJ unless absolute, Windows
// backslashes read as slashes, and failing that the bare file name beside the OBJ.
bool ObjReader::readMaterialFile(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  // For "models/car.obj", the name "tex\car.mtl" is tried as "models/tex/car.mtl" and then as
  // "models/car.mtl".
  const std::string beside = name[0] == '/' ? name : dir_ + name;
  if (materials_(beside, &text_)) {
    readMaterialText(text_, known_);
    return true;
  }
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos && slash + 1 < name.size() &&
      materials_(dir_ + name.substr(slash + 1), &text_)) {
    readMaterialText(text_, known_);
    return true;
  }
  return false;
}

// The rest of the line names one file, spaces and all, when there is such a file; else each
// word names one.
void ObjReader::materialLibrary(std::string_view names, long long line) {
  // The whole line goes first, so "my car.mtl" is found as one file before it could be split into
  // "my" and "car.mtl".
  if (names.empty() || readMaterialFile(std::string(names))) return;
  auto missing = [&](std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    scene_.warnings.push_back(where(line) + ": no material file " + (name[0] == '/' ? name : dir_ + name) +
                              "; its materials are drawn plain grey");
  };
  const char* end = names.data() + names.size();
  // A single word has just been tried as the whole line, so it is reported without a second
  // attempt.
  if (wordEnd(names.data(), end) == end) return missing(std::string(names));
  for (const char* p = names.data(); p < end; p = skipBlanks(p, end)) {
    const char* word = p;
    p = wordEnd(p, end);
    if (!readMaterialFile(std::string(word, p))) missing(std::string(word, p));
  }
}

void ObjReader::useMaterial(std::string_view name, long long line) {
  const auto found = known_.find(name);
  if (found == known_.end()) {
    // emplace tells whether the name is new, which limits the warning to the first use of each
    // unknown name.
    if (missing_.emplace(name).second) {
      scene_.warnings.push_back(where(line) + ": material '" + std::string(name) +
                                "' is in no material file read; its faces are drawn plain grey");
    }
    current_ = plain_;
    return;
  }
  auto it = used_.find(name);
  // A material enters the scene when it is first used, so those that are defined but not used take
  // no room. Later uses of the name share its index.
  if (it == used_.end()) it = used_.emplace(std::string(name), addMaterial(found->second)).first;
  current_ = it->second;
}

Scene ObjReader::read(std::string_view text, const ProgressFunction& progress) {
  plain_ = current_ = addMaterial(Material{0.72f, 0.72f, 0.72f, false});
  // The divisors are rough guesses at bytes per entry; a wrong guess costs memory or a
  // reallocation, not correctness.
  positions_.reserve(text.size() / 80);
  scene_.triangles.reserve(text.size() / 16);
  scene_.material.reserve(text.size() / 48);

  // Progress is told about every hundredth of the text, but at most once per MiB, so small files
  // do not call back at all from this loop.
  const std::size_t progressStep = std::max<std::size_t>(text.size() / 100, 1 << 20);
  std::size_t nextProgress = progressStep;
  Lines lines(text);
  const char* p;
  const char* end;
  while (lines.next(&p, &end)) {
    if (progress && lines.offset() >= nextProgress) {
      progress(0.8 * static_cast<double>(lines.offset()) / text.size());  // the edges take the rest
      nextProgress += progressStep;
    }
    p = skipBlanks(p, end);
    if (p == end) continue;
    const std::size_t size = static_cast<std::size_t>(end - p);
    auto tag = [&](const char* word, std::size_t n) {
      // The word must end where the tag does, so "usemtlx" is not taken for "usemtl". Lines that
      // match no branch, such as "vt" and "vn", are passed over.
      return size >= n && std::memcmp(p, word, n) == 0 && (size == n || blank(p[n]));
    };
    if (p[0] == 'v' && (size == 1 || blank(p[1]))) {
      vertex(p + 1, end, lines.number());
    } else if (p[0] == 'f' && (size == 1 || blank(p[1]))) {
      face(p + 1, end, lines.number());
    } else if (tag("usemtl", 6)) {
      useMaterial(restOfLine(p + 6, end), lines.number());
    } else if (tag("mtllib", 6)) {
      materialLibrary(restOfLine(p + 6, end), lines.number());
    }
  }

  // The faces that named vertices given after them, now that all are known.
  for (const LaterFace& f : later_) {
    const std::uint32_t* corners = laterCorners_.data() + f.first;
    for (std::size_t k = 0; k < f.count; ++k) {
      if (corners[k] >= positions_.size()) {
        // Adding 1 gives back the index as the file wrote it.
        objFail(where(f.line), "face index " + std::to_string(corners[k] + 1ull) + " names no vertex; the file has " +
                                   std::to_string(positions_.size()));
      }
    }
    addFace(corners, f.count, f.material, f.line);
  }

  if (positions_.empty()) objFail(path_, "no vertices");
  std::string skipped;  // what a model without faces had instead
  auto warn = [&](const Tally& t, const char* what) {
    if (t.count == 0) return;
    scene_.warnings.push_back(where(t.firstLine) + ": " + std::to_string(t.count) + (t.count == 1 ? " face " : " faces ") +
                              what + (t.count == 1 ? "" : " (the first here)"));
    skipped += "; " + scene_.warnings.back();
  };
  warn(shortFaces_, "of fewer than three corners skipped");
  warn(flatFaces_, "without area skipped");
  warn(fannedFaces_, "too large and concave to cut into ears fanned from their first corner");
  if (scene_.triangles.empty()) objFail(path_, "no faces" + skipped);
  finish();
  // A member is not moved by a plain return, so std::move is needed to avoid copying the whole
  // scene.
  return std::move(scene_);
}

// Keeps only the vertices that faces use, in their order in the file, and their bounds.
void ObjReader::finish() {
  Scene& s = scene_;
  std::vector<std::uint32_t> remap(positions_.size(), MeshEdge::kNone);
  // Zero first serves as a mark for "used". The next loop replaces each mark with its new index,
  // visiting every entry once, so the first vertex getting 0 again does no harm. With five
  // positions and the triangle (4, 1, 2), vertices 1, 2 and 4 become 0, 1 and 2, and the triangle
  // becomes (2, 0, 1).
  for (std::uint32_t v : s.triangles) remap[v] = 0;
  std::uint32_t used = 0;
  for (std::uint32_t& r : remap) {
    if (r == 0) r = used++;
  }
  s.vertices.resize(used);
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    if (remap[i] != MeshEdge::kNone) s.vertices[remap[i]] = positions_[i];
  }
  for (std::uint32_t& v : s.triangles) v = remap[v];
  // read() has made sure that there is at least one triangle, and therefore a vertex 0.
  s.boundsMin = s.boundsMax = s.vertices[0];
  for (const Vec3& v : s.vertices) {
    s.boundsMin = Vec3{std::min(s.boundsMin.x, v.x), std::min(s.boundsMin.y, v.y), std::min(s.boundsMin.z, v.z)};
    s.boundsMax = Vec3{std::max(s.boundsMax.x, v.x), std::max(s.boundsMax.y, v.y), std::max(s.boundsMax.z, v.z)};
  }
}

}  // namespace

// Adds to the table instead of replacing it, so several files can fill one table; a name defined
// again takes the later definition. Statements other than newmtl and Kd are ignored.
void readMaterialText(std::string_view text, MaterialTable& out) {
  MaterialTable::iterator current = out.end();
  Lines lines(text);
  const char* p;
  const char* end;
  while (lines.next(&p, &end)) {
    p = skipBlanks(p, end);
    const std::size_t size = static_cast<std::size_t>(end - p);
    if (size > 6 && std::memcmp(p, "newmtl", 6) == 0 && blank(p[6])) {
      const std::string_view name = restOfLine(p + 6, end);
      if (name.empty()) continue;
      // The material starts as plain grey and keeps that colour unless a usable Kd follows.
      current = out.insert_or_assign(std::string(name), Material{0.72f, 0.72f, 0.72f, false}).first;
    } else if (size > 2 && p[0] == 'K' && p[1] == 'd' && blank(p[2]) && current != out.end()) {
      // Kd r g b, or one value for all three.
      double c[3];
      int count = 0;
      for (p += 2; count < 3 && (p = skipBlanks(p, end)) < end; ++count) {
        if (readNumber(p, end, &c[count]) != NumberRead::kOk) break;
      }
      if (count == 1) c[1] = c[2] = c[0];
      // "Kd 0.5" gives 0.5 for all three channels. With no number or just two, the colour is left
      // as it was.
      if (count == 1 || count == 3) {
        current->second = Material{static_cast<float>(std::clamp(c[0], 0.0, 1.0)),
                                   static_cast<float>(std::clamp(c[1], 0.0, 1.0)),
                                   static_cast<float>(std::clamp(c[2], 0.0, 1.0)), false};
      }
    }
  }
}

// findEdges() runs last, since it needs the final triangles and renumbered vertices.
Scene readObjText(std::string_view text, const std::string& path, const ModelAxes& axes,
                  const MaterialFiles& materials, const ProgressFunction& progress) {
  ObjReader reader(path, axes, materials);
  Scene s = reader.read(text, progress);
  if (progress) progress(0.8);
  findEdges(s);
  if (progress) progress(1.0);
  return s;
}

Scene loadObjScene(const std::string& path, const ModelAxes& axes, const ProgressFunction& progress) {
  // The reader works on views into these bytes, so the file has to stay open in this object until
  // readObjText() returns.
  const FileBytes file(path, "OBJ file");
  const MaterialFiles materials = [](const std::string& name, std::string* text) {
    struct stat info;
    // Returning false lets the reader try its next candidate name. A plain file that exists but
    // cannot be read throws from FileBytes instead, and so ends the whole load.
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const FileBytes bytes(name, "material file");
    text->assign(bytes.text());
    return true;
  };
  return readObjText(file.text(), path, axes, materials, progress);
}

}  // namespace velqua::render
