#include "obj_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "file_checks.h"
#include "parallel.h"
#include "render_error.h"
#include "triangulate.h"

namespace velqua::render {

namespace {

[[noreturn]] void objFail(const std::string& where, const std::string& what) {
  throw RenderError(Failed::kInput, where + ": malformed OBJ: " + what);
}

// A file's bytes, read whole: a regular file within the size of its kind, unchanged while read.
class FileBytes {
 public:
  FileBytes(const std::string& path, const char* what, const ReadStretch& stretchRead = nullptr)
      : bytes_(readInputFile(path, what, stretchRead)) {}
  std::string_view text() const { return bytes_.text(); }

 private:
  InputBytes bytes_;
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

// The first '\n' from p before end, or end. Lines are short: sixteen bytes are looked through
// at a time in line, where a call to memchr would cost more than the looking.
[[gnu::always_inline]] inline const char* lineEnd(const char* p, const char* end) {
#ifdef __SSE2__
  const __m128i newline = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), newline));
    if (found) return p + __builtin_ctz(static_cast<unsigned>(found));
  }
#endif
  const void* eol = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  return eol ? static_cast<const char*>(eol) : end;
}

// The logical lines of an OBJ or MTL text: after a UTF-8 byte-order mark, each ended by '\n',
// '\r\n' or a '\r' alone (as old Macintosh programs wrote, and as a stray one in another file
// is read by other readers), a backslash at the end of one joining the next to it as a blank.
class Lines {
 public:
  explicit Lines(std::string_view text) : Lines(text, true) {}
  // A part of a text that starts at a line's start; a byte-order mark only at the text's start.
  Lines(std::string_view text, bool start)
      : p_(text.data()), end_(text.data() + text.size()), scanned_(p_) {
    if (start && text.size() >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  }

  // The next line, without its end; false after the last. Called for every line: inlined,
  // with the lines that a backslash continues joined out of line.
  [[gnu::always_inline]] inline bool next(const char** begin, const char** end) {
    if (p_ >= end_) return false;
    first_ = physical_ + 1;
    const char* line;
    const char* last;
    take(&line, &last);
    if (last == line || last[-1] != '\\') {
      *begin = line;
      *end = last;
      readable_ = end_;
      return true;
    }
    join(line, last, begin, end);
    return true;
  }

  // How far past the line last given its bytes may be read: to the text's end, unless the line
  // was joined from several.
  const char* readable() const { return readable_; }

  long long number() const { return first_; }  // of the line last given, from 1
  long long physical() const { return physical_; }  // lines taken so far

 private:
  // A line that ends in a backslash, line to last, joined with those that it continues.
  [[gnu::noinline]] void join(const char* line, const char* last, const char** begin, const char** end) {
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
    readable_ = *end;
  }

  [[gnu::always_inline]] inline void take(const char** line, const char** last) {
    const char* eol = lineEnd(p_, end_);
    const char* cr = crBefore(eol);
    *line = p_;
    *last = eol;
    if (cr) {
      if (cr + 1 == eol) --*last;  // '\r\n'
      else *last = eol = cr;       // a '\r' alone
    }
    ++physical_;
    p_ = eol < end_ ? eol + 1 : end_;
  }

  const char* p_;
  const char* end_;
  // The first '\r' from p_ before eol, or null. The text is looked through for them a window
  // at a time, while its bytes are in the cache from reading the lines.
  const char* crBefore(const char* eol) {
    if (!cr_ || cr_ < p_) {
      cr_ = nullptr;
      if (scanned_ < p_) scanned_ = p_;
      while (!cr_ && scanned_ < eol) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end_ - scanned_), std::size_t{1} << 16);
        cr_ = static_cast<const char*>(std::memchr(scanned_, '\r', n));
        scanned_ = cr_ ? cr_ + 1 : scanned_ + n;
      }
    }
    return cr_ && cr_ < eol ? cr_ : nullptr;
  }

  const char* readable_ = nullptr;
  const char* scanned_;        // no '\r' from p_ up to here but cr_
  const char* cr_ = nullptr;  // the next '\r' at or after p_, when known
  long long physical_ = 0, first_ = 0;
  std::string joined_;
};

enum class NumberRead { kOk, kNotNumber, kNotFinite };

// The powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Appends the run of decimal digits at p to *value, eight at a time where eight bytes up to
// `readable` may be read (the line's end is never a digit), and returns its end. The value
// wraps past 19 digits; the callers count them.
inline const char* appendDigits(const char* p, const char* end, const char* readable, std::uint64_t* value) {
  std::uint64_t v = *value;
  while (readable - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t digits = word - 0x3030303030303030u;
    // The high bit of each byte that is not a digit; a borrow only reaches the bytes after one.
    const std::uint64_t others = (digits | (digits + 0x7676767676767676u)) & 0x8080808080808080u;
    const int n = others ? __builtin_ctzll(others) / 8 : 8;
    if (n == 0) break;  // a run that ended with the last eight
    // The n digits in the high bytes, as an eight-digit number with leading zeros.
    std::uint64_t w = digits << (64 - 8 * n);
    w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFu;
    w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFu;
    w = (w * 10000 + (w >> 32)) & 0xFFFFFFFFu;
    static constexpr std::uint64_t kScale[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    v = v * kScale[n] + w;
    p += n;
    if (n < 8) break;
  }
  for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p) v = 10 * v + static_cast<unsigned>(*p - '0');
  *value = v;
  return p;
}

// The form modelling programs write, [-]digits[.digits] with a mantissa below 2^53 and at most
// 22 decimals: the mantissa and the power of ten are both exact, so one division rounds as
// strtod does. False, and p left alone, for anything else.
inline bool readShortDecimal(const char*& p, const char* end, const char* readable, double* value) {
  const char* q = p;
  const bool negative = q < end && *q == '-';
  q += negative;
  const char* digits = q;
  std::uint64_t mantissa = 0;
  q = appendDigits(q, end, readable, &mantissa);
  const std::ptrdiff_t whole = q - digits;
  std::ptrdiff_t decimals = 0;
  if (q < end && *q == '.') {
    const char* fraction = ++q;
    q = appendDigits(q, end, readable, &mantissa);
    decimals = q - fraction;
    if (decimals == 0) return false;
  }
  if (whole == 0 || whole + decimals > 19 || decimals > 22 || mantissa >= (std::uint64_t{1} << 53)) return false;
  if (q < end && !blank(*q)) return false;
  const double magnitude = static_cast<double>(mantissa) / kExactPowersOfTen[decimals];
  *value = negative ? -magnitude : magnitude;
  p = q;
  return true;
}

// One coordinate from p to the next blank, read as strtod reads it: a value too small for a
// double is zero (or the nearest subnormal), one too large is no finite number.
NumberRead readLongNumber(const char*& p, const char* end, double* value);

inline NumberRead readNumber(const char*& p, const char* end, const char* readable, double* value) {
  return readShortDecimal(p, end, readable, value) ? NumberRead::kOk : readLongNumber(p, end, value);
}

[[gnu::noinline]] NumberRead readLongNumber(const char*& p, const char* end, double* value) {
  const char* q = p;
  if (q < end && *q == '+') {
    ++q;
    if (q < end && (*q == '-' || *q == '+')) return NumberRead::kNotNumber;
  }
  const auto r = std::from_chars(q, end, *value);
  if (r.ec == std::errc::invalid_argument || (r.ptr < end && !blank(*r.ptr))) return NumberRead::kNotNumber;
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
  void add(const Tally& t, long long lineOffset) {
    if (t.count > 0 && count == 0) firstLine = t.firstLine + lineOffset;
    count += t.count;
  }
};

// A malformed line of a part of the file, numbered within the part.
struct PartError {
  long long line;
  std::string what;
};

// A corner that counts back from its face (a negative index), not from the file's start.
constexpr std::uint32_t kBack = 0x80000000u;

// Faces cut past, counted, with the first of them (its line found again when it is reported).
struct FaceTally {
  std::size_t count = 0, firstFace = 0;
  void note(std::size_t face) {
    if (count++ == 0) firstFace = face;
  }
};

// A line that names materials, kept in the file's order.
struct MaterialLine {
  bool library;      // mtllib, else usemtl
  std::size_t face;  // of the part's faces, the first after it
  std::uint32_t line;
  std::string text;
};

// A part's list of values: a list of its own, or its window of a list that all the parts share,
// sized for it from a first count, so that nothing is copied after. A window found too small
// (which the count rules out) goes on as a list of its own.
template <class T>
class PartList {
 public:
  void reserveOwn(std::size_t n) { reserveLarge(own_, n); }
  void useWindow(T* first, std::size_t room) {
    window_ = first;
    size_ = 0;
    room_ = room;
  }
  bool windowed() const { return window_ != nullptr; }
  std::size_t size() const { return window_ ? size_ : own_.size(); }
  T* data() { return window_ ? window_ : own_.data(); }
  const T* data() const { return window_ ? window_ : own_.data(); }
  T* begin() { return data(); }
  T* end() { return data() + size(); }

  // The most frequent step of the parse, once a corner and once a vertex: inlined.
  [[gnu::always_inline]] inline void push_back(const T& x) {
    if (!window_) {
      own_.push_back(x);
    } else if (size_ < room_) {
      window_[size_++] = x;
    } else {
      leaveWindow();
      own_.push_back(x);
    }
  }
  // To its first n values.
  void shrink(std::size_t n) {
    if (window_) {
      size_ = std::min(size_, n);
    } else {
      own_.resize(std::min(own_.size(), n));
    }
  }
  // The list of its own, taken away (empty for a window).
  std::vector<T> take() { return std::move(own_); }
  void release() {
    std::vector<T>().swap(own_);
    window_ = nullptr;
    size_ = 0;
  }

 private:
  [[gnu::noinline]] void leaveWindow() {
    own_.assign(window_, window_ + size_);
    window_ = nullptr;
  }

  std::vector<T> own_;
  T* window_ = nullptr;
  std::size_t size_ = 0, room_ = 0;
};

// One part of the file, read on a thread of its own; the parts are at most 1 GiB, so that
// their lines, vertices and corners count in 32 bits.
struct Part {
  std::string_view text;
  bool start = false;  // of the file
  long long firstLine = 1;
  std::uint64_t firstVertex = 0;
  long long lines = 0;
  PartList<Vec3> positions;
  PartList<std::uint32_t> corners;  // 0-based vertex, or kBack and the count back from the face
  // The faces' corners follow one another: three each, unless a face has more, from when the
  // corner counts of all are kept. The lines of faces are not kept, but found again in the
  // text for the few that are reported.
  std::size_t faces = 0;
  std::vector<std::uint32_t> faceCorners;
  std::vector<std::uint32_t> verticesBefore;  // of each negative corner, given before its face
  std::size_t facesEnd = 0, backsEnd = 0;     // the corners and negatives of whole faces
  std::vector<MaterialLine> materialLines;
  std::vector<std::pair<std::size_t, std::uint32_t>> materialRuns;  // first face, material
  Tally shortFaces, flatFaces, fannedFaces;
  bool failed = false;
  PartError error;
  // The triangles: in place of the corners when every face is one, else a list of their own.
  bool trianglesInPlace = false;
  std::vector<std::uint32_t> triangles;
  PartList<std::uint32_t> material;  // of each triangle
  // The file's normals: the part's vn lines, in the host's axes, and once a face of the part
  // names one, the normal of every corner (as normalRef reads it), then of every corner of
  // `triangles`.
  std::vector<Vec3> normals;
  std::uint64_t firstNormal = 0;
  bool namesNormals = false;
  std::vector<std::int64_t> cornerNormals;
  std::vector<std::uint32_t> triangleNormals;  // the file's normal, or MeshEdge::kNone

  // The part's triangles, three corners each.
  const std::uint32_t* triangleData() const { return trianglesInPlace ? corners.data() : triangles.data(); }
  std::size_t triangleCorners() const { return trianglesInPlace ? corners.size() : triangles.size(); }
  void releaseTriangles() {
    corners.release();
    std::vector<std::uint32_t>().swap(triangles);
  }
};

// A corner's normal as its face names it: none, one of the file's (from 0), or one counted
// back from the face, kBackNormal below the part's normal that it names (from the part's first).
constexpr std::int64_t kNoNormal = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kBackNormal = std::int64_t{1} << 42;

// The normal index of a corner's third field, from p to end: none unless wholly an integer
// that names a normal.
std::int64_t normalRef(const Part& part, const char* p, const char* end) {
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  if (p == end || end - p > 12) return kNoNormal;
  std::int64_t n = 0;
  for (; p < end; ++p) {
    if (static_cast<unsigned>(*p - '0') >= 10) return kNoNormal;
    n = 10 * n + (*p - '0');
  }
  if (n == 0) return kNoNormal;
  return negative ? static_cast<std::int64_t>(part.normals.size()) - n - kBackNormal : n - 1;
}

[[noreturn]] void partFail(long long line, std::string what) { throw PartError{line, std::move(what)}; }

void readVertex(Part& part, const ModelAxes& axes, const char* p, const char* end, const char* readable,
                long long line) {
  double c[3];
  for (double& value : c) {
    p = skipBlanks(p, end);
    if (p == end || *p == '#') partFail(line, "'v' needs 3 numbers");
    const char* word = p;
    const NumberRead r = readNumber(p, end, readable, &value);
    if (r != NumberRead::kOk) {
      partFail(line, "'" + std::string(word, wordEnd(word, end)) +
                         (r == NumberRead::kNotNumber ? "' is not a number" : "' is not a finite number"));
    }
  }
  part.positions.push_back(toHostAxes(axes, c[0], c[1], c[2]));
}

// A normal: three numbers, turned into the host's axes as the points are; one that is not is
// no normal (the corners that name it shade by their triangles).
void readNormal(Part& part, const ModelAxes& axes, const char* p, const char* end, const char* readable) {
  double c[3] = {0, 0, 0};
  for (double& value : c) {
    p = skipBlanks(p, end);
    if (p == end || *p == '#' || readNumber(p, end, readable, &value) != NumberRead::kOk) {
      part.normals.push_back(Vec3{0, 0, 0});
      return;
    }
  }
  part.normals.push_back(toHostAxes(axes, c[0], c[1], c[2]));
}

// A face: corners v, v/t, v//n or v/t/n; the vertex and the normal are used.
void readFace(Part& part, const char* p, const char* end, const char* readable, long long line) {
  const std::size_t first = part.corners.size();
  for (p = skipBlanks(p, end); p < end && *p != '#'; p = skipBlanks(p, end)) {
    const char* corner = p;
    {
      // The common corner: a plain vertex number and a space, or the line's end.
      std::uint64_t index = 0;
      const char* q = appendDigits(p, end, readable, &index);
      if (q > p && q - p <= 10 && index - 1 < kBack - 1 && (q == end || *q == ' ')) {
        part.corners.push_back(static_cast<std::uint32_t>(index - 1));
        if (part.namesNormals) part.cornerNormals.push_back(kNoNormal);
        p = q;
        continue;
      }
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* digits = p;
    std::uint64_t index = 0;
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p) {
      if (index < (std::uint64_t{1} << 40)) index = 10 * index + static_cast<unsigned>(*p - '0');
    }
    if (p == digits || (p < end && !blank(*p) && *p != '/')) {
      if (*corner == '/') partFail(line, "face corner '" + std::string(corner, wordEnd(corner, end)) + "' has no vertex index");
      const char* field = corner;
      while (field < end && !blank(*field) && *field != '/') ++field;
      partFail(line, "face index '" + std::string(corner, field) + "' is not an integer");
    }
    if (index == 0) partFail(line, "face index " + std::string(corner, p) + " names no vertex");
    if (index >= kBack) partFail(line, "face index " + std::string(corner, p) + " is beyond 2^31 - 1 vertices");
    part.corners.push_back(negative ? kBack | static_cast<std::uint32_t>(index) : static_cast<std::uint32_t>(index - 1));
    if (negative) part.verticesBefore.push_back(static_cast<std::uint32_t>(part.positions.size()));
    // The normal index after the texture index, if any (the texture is not drawn).
    std::int64_t normal = kNoNormal;
    const char* word = wordEnd(p, end);
    if (p < end && *p == '/') {
      const char* q = p + 1;
      while (q < word && *q != '/') ++q;
      if (q < word) normal = normalRef(part, q + 1, word);
    }
    p = word;
    if (normal != kNoNormal && !part.namesNormals) {
      part.namesNormals = true;
      part.cornerNormals.assign(part.corners.size() - 1, kNoNormal);
    }
    if (part.namesNormals) part.cornerNormals.push_back(normal);
  }
  const std::size_t count = part.corners.size() - first;
  if (count < 3) {
    const auto negatives = std::count_if(part.corners.begin() + static_cast<std::ptrdiff_t>(first), part.corners.end(),
                                         [](std::uint32_t c) { return (c & kBack) != 0; });
    part.verticesBefore.resize(part.verticesBefore.size() - static_cast<std::size_t>(negatives));
    part.corners.shrink(first);
    if (part.namesNormals) part.cornerNormals.resize(first);
    part.shortFaces.note(line);
    return;
  }
  if (count > 3 || !part.faceCorners.empty()) {
    if (part.faceCorners.empty()) part.faceCorners.assign(part.faces, 3);
    part.faceCorners.push_back(static_cast<std::uint32_t>(count));
  }
  ++part.faces;
  part.facesEnd = part.corners.size();
  part.backsEnd = part.verticesBefore.size();
}

// The corners of a face line after its 'f', p to end, as readFace takes them: its words up to a '#'.
std::size_t cornerWords(const char* p, const char* end) {
  std::size_t corners = 0;
  for (p = skipBlanks(p, end); p < end && *p != '#'; p = skipBlanks(wordEnd(p, end), end)) ++corners;
  return corners;
}

inline bool isFaceLine(const char* p, const char* end) { return p < end && p[0] == 'f' && (end - p == 1 || blank(p[1])); }
inline bool isVertexLine(const char* p, const char* end) { return p < end && p[0] == 'v' && (end - p == 1 || blank(p[1])); }

// The line within its part of one of the part's faces, found again as readPart found it.
long long faceLine(const Part& part, std::size_t face) {
  Lines lines(part.text, part.start);
  const char* p;
  const char* end;
  std::size_t faces = 0;
  while (lines.next(&p, &end)) {
    p = skipBlanks(p, end);
    if (isFaceLine(p, end) && cornerWords(p + 1, end) >= 3 && faces++ == face) return lines.number();
  }
  return lines.number();
}

void readPart(Part& part, const ModelAxes& axes) {
  if (!part.positions.windowed()) part.positions.reserveOwn(part.text.size() / 70);
  if (!part.corners.windowed()) part.corners.reserveOwn(part.text.size() / 7);
  Lines lines(part.text, part.start);
  const char* p;
  const char* end;
  try {
    while (lines.next(&p, &end)) {
      p = skipBlanks(p, end);
      if (p == end) continue;
      const std::size_t size = static_cast<std::size_t>(end - p);
      auto tag = [&](const char* word, std::size_t n) {
        return size >= n && std::memcmp(p, word, n) == 0 && (size == n || blank(p[n]));
      };
      if (isVertexLine(p, end)) {
        readVertex(part, axes, p + 1, end, lines.readable(), lines.number());
      } else if (isFaceLine(p, end)) {
        readFace(part, p + 1, end, lines.readable(), lines.number());
      } else if (tag("vn", 2)) {
        readNormal(part, axes, p + 2, end, lines.readable());
      } else if (tag("usemtl", 6) || tag("mtllib", 6)) {
        part.materialLines.push_back(MaterialLine{p[0] == 'm', part.faces,
                                                  static_cast<std::uint32_t>(lines.number()),
                                                  std::string(restOfLine(p + 6, end))});
      }
    }
  } catch (const PartError& e) {
    part.failed = true;
    part.error = e;
    // The corners of the face that stopped the part are no face's.
    part.corners.shrink(part.facesEnd);
    part.verticesBefore.resize(part.backsEnd);
    if (part.namesNormals) part.cornerNormals.resize(part.facesEnd);
  }
  part.lines = lines.physical();
}

// What a part holds, counted before it is read: its lines that start with a 'v' or an 'f' and
// a blank, and three corners a face. Where the file's lines start otherwise (after blanks, or
// continued from the line before), end in a '\r' alone or its faces have more corners, the
// count is wrong, and the parts read into lists of their own.
struct PartCount {
  std::size_t vertices = 0, corners = 0;
};

// Whether a line starts at s of the text with a 'v' (1) or an 'f' (2) and a blank; else 0.
inline int lineStartAt(std::string_view text, std::size_t s) {
  const bool start = s == 0 || text[s - 1] == '\n' || (s == 3 && text.substr(0, 3) == "\xEF\xBB\xBF");
  if (!start || s + 1 >= text.size() || (text[s + 1] != ' ' && text[s + 1] != '\t')) return 0;
  return text[s] == 'v' ? 1 : text[s] == 'f' ? 2 : 0;
}

// Adds the vertex and face lines that start from `from` up to `to`, which reads the bytes from
// the one before `from` to the one at `to`; sixteen places at a time: a '\n' before, a 'v' or
// an 'f' at, a blank after.
void countLineStarts(std::string_view text, std::size_t from, std::size_t to, PartCount* count) {
  std::size_t s = from;
  auto one = [&](std::size_t at) {
    const int kind = lineStartAt(text, at);
    count->vertices += kind == 1;
    count->corners += kind == 2 ? 3 : 0;
  };
  for (; s < to && s < 4; ++s) one(s);
#ifdef __SSE2__
  const char* const p = text.data();
  const __m128i newline = _mm_set1_epi8('\n'), space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
  const __m128i vee = _mm_set1_epi8('v'), eff = _mm_set1_epi8('f'), zero = _mm_setzero_si128();
  while (s + 16 <= to && s + 17 <= text.size()) {
    // Each byte of the sums counts to at most 255 before they are added up.
    __m128i vertices = zero, faces = zero;
    for (int run = 0; run < 255 && s + 16 <= to && s + 17 <= text.size(); ++run, s += 16) {
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s - 1));
      const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s));
      const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s + 1));
      const __m128i starts = _mm_and_si128(_mm_cmpeq_epi8(before, newline),
                                           _mm_or_si128(_mm_cmpeq_epi8(after, space), _mm_cmpeq_epi8(after, tab)));
      vertices = _mm_sub_epi8(vertices, _mm_and_si128(starts, _mm_cmpeq_epi8(at, vee)));
      faces = _mm_sub_epi8(faces, _mm_and_si128(starts, _mm_cmpeq_epi8(at, eff)));
    }
    const __m128i v = _mm_sad_epu8(vertices, zero), f = _mm_sad_epu8(faces, zero);
    count->vertices += static_cast<std::size_t>(_mm_cvtsi128_si32(v) + _mm_extract_epi16(v, 4));
    count->corners += 3 * static_cast<std::size_t>(_mm_cvtsi128_si32(f) + _mm_extract_epi16(f, 4));
  }
#endif
  for (; s < to; ++s) one(s);
}

// The vertex and face lines of a text counted in blocks: each block, but for its first and its
// last place, as soon as its bytes are read (on the thread that read them, while they are in
// the cache), and those two once the whole text is; then any stretch of it from the blocks'
// sums and the places at its ends.
class LineStarts {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;
  static_assert(kReadStretch % kBlock == 0, "a stretch read holds whole blocks: each block counted by the thread that read it");
  explicit LineStarts(std::size_t size) : size_(size), blocks_((size + kBlock - 1) / kBlock) {}

  // The blocks that lie wholly from `from` up to `to` of the text, read.
  void countRead(std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t b = (from + kBlock - 1) / kBlock; b < blocks_.size() && blockEnd(b) <= to; ++b) {
      if (blockEnd(b) - b * kBlock > 2) countLineStarts(text, b * kBlock + 1, blockEnd(b) - 1, &blocks_[b]);
    }
  }
  // Every block's first and last place, once the whole text is read.
  void finish(std::string_view text) {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      countLineStarts(text, b * kBlock, b * kBlock + 1, &blocks_[b]);
      if (blockEnd(b) - b * kBlock > 1) countLineStarts(text, blockEnd(b) - 1, blockEnd(b), &blocks_[b]);
    }
  }
  // The text from `from` up to `to`, read and finished.
  PartCount count(std::string_view text, std::size_t from, std::size_t to) const {
    PartCount c;
    std::size_t b = (from + kBlock - 1) / kBlock;
    if (b >= blocks_.size() || blockEnd(b) > to) {
      countLineStarts(text, from, to, &c);
      return c;
    }
    countLineStarts(text, from, b * kBlock, &c);
    for (; b < blocks_.size() && blockEnd(b) <= to; ++b) c.vertices += blocks_[b].vertices, c.corners += blocks_[b].corners;
    countLineStarts(text, b * kBlock, to, &c);
    return c;
  }

 private:
  std::size_t blockEnd(std::size_t b) const { return std::min(size_, (b + 1) * kBlock); }
  std::size_t size_;
  std::vector<PartCount> blocks_;
};

// The parts of a text for the threads: at line starts about evenly apart (after a '\n', or a
// '\r' in a text without any), none inside a line that a backslash continues, each of 1 MiB at
// least and 1 GiB at most.
std::vector<std::string_view> splitParts(std::string_view text, std::size_t threads) {
  const char separator = text.find('\n') == std::string_view::npos ? '\r' : '\n';
  constexpr std::size_t kLeast = std::size_t{1} << 20, kMost = std::size_t{1} << 30;
  std::size_t count = std::min(threads, std::max<std::size_t>(1, text.size() / kLeast));
  count = std::max(count, (text.size() + kMost - 1) / kMost);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t k = 1; k < count; ++k) {
    std::size_t cut = std::max(start, text.size() / count * k);
    for (;;) {
      cut = text.find(separator, cut);
      if (cut == std::string_view::npos) break;
      std::size_t last = cut;
      while (last > start && text[last - 1] == '\r') --last;
      ++cut;
      if (last == start || text[last - 1] != '\\') break;
    }
    if (cut == std::string_view::npos || cut >= text.size()) break;
    parts.push_back(text.substr(start, cut - start));
    start = cut;
  }
  parts.push_back(text.substr(start));
  return parts;
}

class ObjReader {
 public:
  ObjReader(const std::string& path, const ModelAxes& axes, const MaterialFiles& materials)
      : path_(path), dir_(path.substr(0, path.find_last_of('/') + 1)), axes_(axes),
        materials_(materials), mirrored_(reversesWinding(axes)) {}

  // The scene of the text; `parsed`, where given, is called as soon as the text is no longer
  // needed. `starts`, where given, has the text's vertex and face lines counted.
  Scene read(std::string_view text, const ProgressFunction& progress, const std::function<void()>& parsed,
             const LineStarts* starts);

 private:
  std::string where(long long line) const { return path_ + ":" + std::to_string(line); }
  void resolve(Part& part, std::uint64_t total, PartError* error) const;
  void assignMaterials(std::vector<Part>& parts);
  std::vector<std::uint32_t> fileNormals(Part& part) const;
  std::size_t cutPolygon(Part& part, const std::uint32_t* corner, std::uint32_t corners, const std::uint32_t* normalOf,
                         Triangulator& scratch, PolygonResult* result) const;
  void cut(Part& part) const;
  void materialLibrary(std::string_view names, long long line);
  std::string materialPath(std::string name) const;
  bool readMaterialFile(std::string name);
  void useMaterial(std::string_view name, long long line);
  // A vertex marked as used by a triangle, on any thread (a mark is only ever set).
  void markUsed(std::uint32_t vertex) const {
    __atomic_store_n(&usedVertices_[vertex], std::uint8_t{1}, __ATOMIC_RELAXED);
  }
  std::uint32_t addMaterial(const Material& m) {
    scene_.materials.push_back(m);
    return static_cast<std::uint32_t>(scene_.materials.size() - 1);
  }
  void shareLists(std::string_view text, std::vector<Part>& parts, std::size_t threads, const LineStarts* starts);
  void gatherPositions(std::vector<Part>& parts, std::uint64_t total, std::size_t threads);
  std::vector<std::uint32_t> numberUsed(std::size_t threads, std::uint32_t* used);
  void gatherTriangles(std::vector<Part>& parts, const std::vector<std::size_t>& offset,
                       const std::vector<std::uint32_t>& remap, bool same, std::size_t threads);
  void finish(std::vector<Part>& parts, std::size_t threads);

  const std::string& path_;
  const std::string dir_;
  const ModelAxes axes_;
  const MaterialFiles& materials_;
  const bool mirrored_;

  Scene scene_;
  std::vector<Vec3> positions_;
  std::vector<std::uint32_t> corners_;  // every part's corners, when they share one list
  std::vector<std::uint32_t> faceMaterials_;  // and every part's triangles' materials
  std::vector<Vec3> normals_;          // the file's, in the host's axes
  mutable std::vector<std::uint8_t> usedVertices_;  // 1 for each vertex that a triangle uses, set as the faces are cut
  std::uint64_t totalNormals_ = 0;
  MaterialTable known_;                                     // from the material files read so far
  std::map<std::string, std::uint32_t, std::less<>> used_;  // material name to scene material
  std::set<std::string, std::less<>> missing_;              // names already warned about
  std::uint32_t plain_ = 0, current_ = 0;
  std::string text_;
};

// Turns a part's corners into indices of the whole file's vertices; the first face that names
// no vertex is an error.
void ObjReader::resolve(Part& part, std::uint64_t total, PartError* error) const {
  auto fail = [&](std::size_t corner, std::string what) {
    std::size_t face = corner / 3;
    if (!part.faceCorners.empty()) {
      face = 0;
      for (std::size_t first = 0; first + part.faceCorners[face] <= corner;) first += part.faceCorners[face++];
    }
    *error = PartError{faceLine(part, face), std::move(what)};
  };
  std::uint32_t* const corners = part.corners.data();
  const std::uint32_t* before = part.verticesBefore.data();
  for (std::size_t k = 0; k < part.corners.size(); ++k) {
    const std::uint32_t c = corners[k];
    if (!(c & kBack)) {
      if (c >= total) {
        return fail(k, "face index " + std::to_string(c + 1ull) + " names no vertex; the file has " + std::to_string(total));
      }
    } else {
      const std::uint64_t given = part.firstVertex + *before++;
      if ((c & ~kBack) > given) return fail(k, "face index -" + std::to_string(c & ~kBack) + " names no vertex given before it");
      corners[k] = static_cast<std::uint32_t>(given - (c & ~kBack));
    }
  }
}

// The material of every face, from the usemtl and mtllib lines in the file's order.
void ObjReader::assignMaterials(std::vector<Part>& parts) {
  for (Part& part : parts) {
    part.materialRuns.emplace_back(0, current_);
    for (const MaterialLine& m : part.materialLines) {
      const long long line = part.firstLine - 1 + m.line;
      if (m.library) {
        materialLibrary(m.text, line);
      } else {
        useMaterial(m.text, line);
        part.materialRuns.emplace_back(m.face, current_);
      }
    }
  }
}

// The part's corners' normals as the file's, kNone where a corner names none or one the file
// lacks; none where no face of the part names one.
std::vector<std::uint32_t> ObjReader::fileNormals(Part& part) const {
  std::vector<std::uint32_t> normalOf;
  if (!part.namesNormals) return normalOf;
  normalOf.resize(part.cornerNormals.size());
  const std::int64_t normals = static_cast<std::int64_t>(std::min<std::uint64_t>(totalNormals_, MeshEdge::kNone));
  for (std::size_t k = 0; k < normalOf.size(); ++k) {
    const std::int64_t r = part.cornerNormals[k];
    const std::int64_t n = r == kNoNormal ? -1 : r >= 0 ? r : static_cast<std::int64_t>(part.firstNormal) + r + kBackNormal;
    normalOf[k] = n >= 0 && n < normals ? static_cast<std::uint32_t>(n) : MeshEdge::kNone;
  }
  std::vector<std::int64_t>().swap(part.cornerNormals);
  return normalOf;
}

// A face of more corners than three cut into the part's triangles, wound for the host's axes,
// with its corners' normals (`normalOf`, where the part's faces name them); the triangles made.
std::size_t ObjReader::cutPolygon(Part& part, const std::uint32_t* corner, std::uint32_t corners,
                                  const std::uint32_t* normalOf, Triangulator& scratch, PolygonResult* result) const {
  std::vector<std::uint32_t>& triangles = part.triangles;
  const std::size_t before = triangles.size();
  *result = triangulate(positions_, corner, corners, scratch, triangles);
  for (std::size_t t = before; t < triangles.size(); ++t) markUsed(triangles[t]);
  if (mirrored_) {
    for (std::size_t t = before; t < triangles.size(); t += 3) std::swap(triangles[t + 1], triangles[t + 2]);
  }
  if (normalOf) {
    // Each triangle corner's normal is that of the face's corner at its vertex (looked for
    // among 64 corners at most: a larger face shades smooth).
    for (std::size_t t = before; t < triangles.size(); ++t) {
      std::uint32_t normal = MeshEdge::kNone;
      for (std::uint32_t c = 0; c < corners && corners <= 64; ++c) {
        if (corner[c] == triangles[t]) {
          normal = normalOf[c];
          break;
        }
      }
      part.triangleNormals.push_back(normal);
    }
  }
  return (triangles.size() - before) / 3;
}

// Cuts a part's faces into triangles, wound for the host's axes. A part of triangles alone is
// cut in place: no face there takes more room as triangles than as corners.
void ObjReader::cut(Part& part) const {
  std::vector<std::uint32_t>& triangles = part.triangles;
  const bool inPlace = part.faceCorners.empty();
  if (!inPlace) reserveLarge(triangles, 3 * part.faces);
  if (!part.material.windowed()) part.material.reserveOwn(part.faces);
  Triangulator scratch;
  const std::uint32_t* corner = part.corners.data();
  std::uint32_t* out = part.corners.data();
  // The corners' normals, cut in place too when the faces are.
  std::vector<std::uint32_t> normalOf = fileNormals(part);
  if (part.namesNormals && !inPlace) reserveLarge(part.triangleNormals, 3 * part.faces);
  std::uint32_t* normalOut = normalOf.data();
  std::size_t run = 0;
  FaceTally flat, fanned;
  for (std::size_t face = 0; face < part.faces; ++face) {
    const std::uint32_t corners = inPlace ? 3 : part.faceCorners[face];
    while (run + 1 < part.materialRuns.size() && part.materialRuns[run + 1].first <= face) ++run;
    std::size_t made = 0;
    PolygonResult result;
    if (corners == 3) {
      // Most faces: a triangle with an area is taken as it is.
      const std::uint32_t i = corner[0], j = corner[1], k = corner[2];
      const Vec3& a = positions_[i];
      const Vec3& b = positions_[j];
      const Vec3& c = positions_[k];
      const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
      const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
      const bool flat = uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0;
      result = flat ? PolygonResult::kDegenerate : PolygonResult::kTriangles;
      if (!flat) {
        markUsed(i), markUsed(j), markUsed(k);
        const std::uint32_t second = mirrored_ ? k : j, third = mirrored_ ? j : k;
        if (inPlace) {
          out[0] = i;
          out[1] = second;
          out[2] = third;
          out += 3;
        } else {
          triangles.push_back(i);
          triangles.push_back(second);
          triangles.push_back(third);
        }
        if (part.namesNormals) {
          const std::uint32_t* n = &normalOf[static_cast<std::size_t>(corner - part.corners.data())];
          const std::uint32_t ns[3] = {n[0], mirrored_ ? n[2] : n[1], mirrored_ ? n[1] : n[2]};
          if (inPlace) {
            std::copy(ns, ns + 3, normalOut);
            normalOut += 3;
          } else {
            part.triangleNormals.insert(part.triangleNormals.end(), ns, ns + 3);
          }
        }
        made = 1;
      }
    } else {
      const std::uint32_t* n = part.namesNormals ? &normalOf[static_cast<std::size_t>(corner - part.corners.data())] : nullptr;
      made = cutPolygon(part, corner, corners, n, scratch, &result);
    }
    corner += corners;
    if (result == PolygonResult::kDegenerate) flat.note(face);
    if (result == PolygonResult::kFanned) fanned.note(face);
    for (; made > 0; --made) part.material.push_back(part.materialRuns[run].second);
  }
  if (inPlace) {
    part.corners.shrink(static_cast<std::size_t>(out - part.corners.data()));
    part.trianglesInPlace = true;
    if (part.namesNormals) {
      normalOf.resize(static_cast<std::size_t>(normalOut - normalOf.data()));
      part.triangleNormals = std::move(normalOf);
    }
  }
  // The faces freed here, on the part's thread.
  if (!inPlace) part.corners.release();
  std::vector<std::uint32_t>().swap(part.faceCorners);
  if (flat.count) part.flatFaces = Tally{static_cast<long long>(flat.count), faceLine(part, flat.firstFace)};
  if (fanned.count) part.fannedFaces = Tally{static_cast<long long>(fanned.count), faceLine(part, fanned.firstFace)};
}

// A material file name as the OBJ gives it, as a path: Windows backslashes read as slashes,
// beside the OBJ unless absolute.
std::string ObjReader::materialPath(std::string name) const {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name[0] == '/' ? name : dir_ + name;
}

// One material file name as the OBJ gives it: at its path, and failing that the bare file name
// beside the OBJ.
bool ObjReader::readMaterialFile(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (materials_(materialPath(name), &text_)) {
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
  if (names.empty() || readMaterialFile(std::string(names))) return;
  auto missing = [&](const std::string& name) {
    scene_.warnings.push_back(where(line) + ": no material file " + materialPath(name) +
                              "; its materials are drawn plain grey");
  };
  const char* end = names.data() + names.size();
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
    if (missing_.emplace(name).second) {
      scene_.warnings.push_back(where(line) + ": material '" + std::string(name) +
                                "' is in no material file read; its faces are drawn plain grey");
    }
    current_ = plain_;
    return;
  }
  auto it = used_.find(name);
  if (it == used_.end()) it = used_.emplace(std::string(name), addMaterial(found->second)).first;
  current_ = it->second;
}

Scene ObjReader::read(std::string_view text, const ProgressFunction& progress, const std::function<void()>& parsed,
                      const LineStarts* starts) {
  plain_ = current_ = addMaterial(Material{0.72f, 0.72f, 0.72f, false});
  const std::size_t threads = workerThreads();
  // More parts than threads, so that a thread slowed by others on its core holds up little.
  const std::vector<std::string_view> texts = splitParts(text, threads == 1 ? 1 : 8 * threads);
  std::vector<Part> parts(texts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    parts[k].text = texts[k];
    parts[k].start = k == 0;
  }
  if (parts.size() > 1) shareLists(text, parts, threads, starts);
  parallelFor(parts.size(), threads, [&](std::size_t k) { readPart(parts[k], axes_); });
  // The shared corners freed at once where every part's faces outgrew its window of them.
  if (std::none_of(parts.begin(), parts.end(), [](const Part& p) { return p.corners.windowed(); })) {
    std::vector<std::uint32_t>().swap(corners_);
  }
  if (progress) progress(0.4);

  // Each part's first line and vertex; then every face's corners as the file's vertices.
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) parts[k].firstLine = parts[k - 1].firstLine + parts[k - 1].lines;
    parts[k].firstVertex = total;
    total += parts[k].positions.size();
  }
  std::vector<PartError> errors(parts.size(), PartError{0, {}});
  parallelFor(parts.size(), threads, [&](std::size_t k) { resolve(parts[k], total, &errors[k]); });
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // A face that names no vertex comes before the line at which its part stopped.
    const PartError* e = !errors[k].what.empty() ? &errors[k] : parts[k].failed ? &parts[k].error : nullptr;
    if (e) objFail(where(parts[k].firstLine - 1 + e->line), e->what);
  }
  if (total == 0) objFail(path_, "no vertices");
  if (total >= MeshEdge::kNone) objFail(path_, "more vertices than 32-bit indices can name");
  gatherPositions(parts, total, threads);

  // The file's normals, for the parts whose faces name them.
  for (Part& part : parts) {
    part.firstNormal = totalNormals_;
    totalNormals_ += part.normals.size();
    normals_.insert(normals_.end(), part.normals.begin(), part.normals.end());
    std::vector<Vec3>().swap(part.normals);
  }

  assignMaterials(parts);
  resizeOnThreads(usedVertices_, positions_.size(), threads);
  parallelFor(parts.size(), threads, [&](std::size_t k) { cut(parts[k]); });
  // The faces reported are found again in the text; after them it is not needed.
  for (Part& part : parts) part.text = std::string_view();
  if (parsed) parsed();
  if (progress) progress(0.7);

  std::string skipped;  // what a model without faces had instead
  auto warn = [&](Tally Part::*tally, const char* what) {
    Tally t;
    for (const Part& part : parts) t.add(part.*tally, part.firstLine - 1);
    if (t.count == 0) return;
    scene_.warnings.push_back(where(t.firstLine) + ": " + std::to_string(t.count) + (t.count == 1 ? " face " : " faces ") +
                              what + (t.count == 1 ? "" : " (the first here)"));
    skipped += "; " + scene_.warnings.back();
  };
  warn(&Part::shortFaces, "of fewer than three corners skipped");
  warn(&Part::flatFaces, "without area skipped");
  warn(&Part::fannedFaces, "too large and concave to cut into ears fanned from their first corner");
  std::size_t triangles = 0;
  for (const Part& part : parts) triangles += part.triangleCorners();
  if (triangles == 0) objFail(path_, "no faces" + skipped);
  // The edges count every triangle's three sides in 32 bits, as the other model formats do.
  if (triangles / 3 >= MeshEdge::kNone / 4) objFail(path_, "more triangles than 32-bit indices can name");
  finish(parts, threads);
  return std::move(scene_);
}

// Every part's vertices and corners straight into one list each, every part its window of it:
// counted first (as the file was read, or in a quick pass over the text on every thread), then
// the lists sized.
void ObjReader::shareLists(std::string_view text, std::vector<Part>& parts, std::size_t threads, const LineStarts* starts) {
  std::vector<PartCount> counts(parts.size());
  parallelFor(parts.size(), threads, [&](std::size_t k) {
    const auto from = static_cast<std::size_t>(parts[k].text.data() - text.data()), to = from + parts[k].text.size();
    if (starts) {
      counts[k] = starts->count(text, from, to);
    } else {
      countLineStarts(text, from, to, &counts[k]);
    }
  });
  std::size_t vertices = 0, corners = 0;
  for (const PartCount& c : counts) vertices += c.vertices, corners += c.corners;
  // The lists sized side by side: each is zeroed on one thread once its pages are in place.
  parallelFor(3, threads, [&](std::size_t k) {
    const std::size_t some = std::max<std::size_t>(1, threads / 3);
    if (k == 0) resizeOnThreads(positions_, vertices, some);
    if (k == 1) resizeOnThreads(corners_, corners, some);
    if (k == 2) resizeOnThreads(faceMaterials_, corners / 3, some);
  });
  vertices = corners = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    parts[k].positions.useWindow(positions_.data() + vertices, counts[k].vertices);
    parts[k].corners.useWindow(corners_.data() + corners, counts[k].corners);
    parts[k].material.useWindow(faceMaterials_.data() + corners / 3, counts[k].corners / 3);
    vertices += counts[k].vertices, corners += counts[k].corners;
  }
}

// The file's vertices as one list: already so where the parts read into their windows of it,
// else gathered from the parts' own lists.
void ObjReader::gatherPositions(std::vector<Part>& parts, std::uint64_t total, std::size_t threads) {
  if (parts.size() == 1) {
    positions_ = parts[0].positions.take();
    return;
  }
  const bool inPlace = std::all_of(parts.begin(), parts.end(), [&](const Part& part) {
    return part.positions.windowed() && part.positions.data() == positions_.data() + part.firstVertex;
  });
  if (inPlace && total == positions_.size()) return;
  std::vector<Vec3> whole;
  resizeOnThreads(whole, total, threads);
  parallelFor(parts.size(), threads, [&](std::size_t k) {
    std::copy(parts[k].positions.begin(), parts[k].positions.end(), whole.begin() + parts[k].firstVertex);
  });
  for (Part& part : parts) part.positions.release();
  positions_ = std::move(whole);
}

// Each vertex's number among those that the triangles use, kNone for the others (none at all
// when every vertex is used, and the numbering stays); *used, how many. Marked a byte each as
// the faces were cut, then counted and numbered in ranges.
std::vector<std::uint32_t> ObjReader::numberUsed(std::size_t threads, std::uint32_t* used) {
  const std::vector<std::uint8_t> marks = std::move(usedVertices_);
  const std::size_t ranges = std::max<std::size_t>(1, std::min(threads, marks.size() / 65536));
  auto first = [&](std::size_t r) { return marks.size() * r / ranges; };
  std::vector<std::uint32_t> start(ranges + 1, 0);
  parallelFor(ranges, threads, [&](std::size_t r) {
    start[r + 1] = static_cast<std::uint32_t>(std::count(marks.begin() + first(r), marks.begin() + first(r + 1), 1));
  });
  for (std::size_t r = 0; r < ranges; ++r) start[r + 1] += start[r];
  *used = start[ranges];
  std::vector<std::uint32_t> remap;
  if (*used == marks.size()) return remap;
  resizeOnThreads(remap, marks.size(), threads);
  parallelFor(ranges, threads, [&](std::size_t r) {
    std::uint32_t next = start[r];
    for (std::size_t v = first(r); v < first(r + 1); ++v) remap[v] = marks[v] ? next++ : MeshEdge::kNone;
  });
  return remap;
}

// The parts' triangles and materials as one list each, the triangles numbered as `remap` says
// unless the numbering stays the same. Triangles cut in place in the parts' windows of one
// list stay in it, moved down only past faces that were skipped.
void ObjReader::gatherTriangles(std::vector<Part>& parts, const std::vector<std::size_t>& offset,
                                const std::vector<std::uint32_t>& remap, bool same, std::size_t threads) {
  Scene& s = scene_;
  const bool shared = std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.trianglesInPlace && p.corners.windowed(); });
  if (parts.size() == 1) {
    s.triangles = parts[0].trianglesInPlace ? parts[0].corners.take() : std::move(parts[0].triangles);
    s.material = parts[0].material.take();
  } else if (shared) {
    // Each part's triangles, and their materials, moved down in the shared lists.
    auto moveDown = [](std::uint32_t* to, PartList<std::uint32_t>& from) {
      if (from.data() != to) std::memmove(to, from.data(), from.size() * sizeof(std::uint32_t));
    };
    for (std::size_t k = 0; k < parts.size(); ++k) {
      moveDown(corners_.data() + offset[k], parts[k].corners);
      moveDown(faceMaterials_.data() + offset[k] / 3, parts[k].material);
      parts[k].material.release();
    }
    corners_.resize(offset.back());
    s.triangles = std::move(corners_);
    faceMaterials_.resize(offset.back() / 3);
    s.material = std::move(faceMaterials_);
  } else {
    resizeOnThreads(s.triangles, offset.back(), threads);
    parallelFor(parts.size(), threads, [&](std::size_t k) {
      std::uint32_t* out = s.triangles.data() + offset[k];
      const std::uint32_t* t = parts[k].triangleData();
      for (std::size_t i = 0; i < parts[k].triangleCorners(); ++i) *out++ = same ? t[i] : remap[t[i]];
    });
  }
  if (parts.size() > 1 && !shared) {
    resizeOnThreads(s.material, offset.back() / 3, threads);
    parallelFor(parts.size(), threads, [&](std::size_t k) {
      std::copy(parts[k].material.begin(), parts[k].material.end(), s.material.begin() + offset[k] / 3);
      parts[k].material.release();
    });
  }
  // Renumbered where they were taken whole.
  if (!same && (parts.size() == 1 || shared)) {
    parallelFor(parts.size(), threads, [&](std::size_t k) {
      for (std::size_t i = offset[k]; i < offset[k + 1]; ++i) s.triangles[i] = remap[s.triangles[i]];
    });
  }
  for (Part& part : parts) part.releaseTriangles();
  std::vector<std::uint32_t>().swap(corners_);
  std::vector<std::uint32_t>().swap(faceMaterials_);
}

// The parts' triangles as one list, with only the vertices that they use, in their order in
// the file, and the bounds of those.
void ObjReader::finish(std::vector<Part>& parts, std::size_t threads) {
  Scene& s = scene_;
  std::vector<std::size_t> offset(parts.size() + 1, 0);
  for (std::size_t k = 0; k < parts.size(); ++k) offset[k + 1] = offset[k] + parts[k].triangleCorners();
  std::uint32_t used = 0;
  const std::vector<std::uint32_t> remap = numberUsed(threads, &used);
  // When every vertex is used the numbering stays as it is.
  const bool same = used == positions_.size();
  // The file's normal at each triangle corner, unit; zero where it gives none. Each of the
  // file's normals made unit once, on every thread, however many corners name it.
  if (std::any_of(parts.begin(), parts.end(), [](const Part& p) { return p.namesNormals; })) {
    std::vector<Normal> unit;
    resizeOnThreads(unit, normals_.size(), threads);
    const std::size_t blocks = 16 * threads;
    parallelFor(blocks, threads, [&](std::size_t k) {
      for (std::size_t i = unit.size() * k / blocks; i < unit.size() * (k + 1) / blocks; ++i) {
        const Vec3& v = normals_[i];
        const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        unit[i] = length > 0 && std::isfinite(length)
                      ? Normal{static_cast<float>(v.x / length), static_cast<float>(v.y / length), static_cast<float>(v.z / length)}
                      : Normal{0, 0, 0};
      }
    });
    std::vector<Vec3>().swap(normals_);
    resizeOnThreads(s.normals, offset.back(), threads);
    parallelFor(parts.size(), threads, [&](std::size_t k) {
      if (!parts[k].namesNormals) return;
      Normal* out = s.normals.data() + offset[k];
      for (const std::uint32_t n : parts[k].triangleNormals) *out++ = n == MeshEdge::kNone ? Normal{0, 0, 0} : unit[n];
      std::vector<std::uint32_t>().swap(parts[k].triangleNormals);
    });
  }
  gatherTriangles(parts, offset, remap, same, threads);
  if (same) {
    s.vertices = std::move(positions_);
  } else {
    s.vertices.resize(used);
    for (std::size_t i = 0; i < positions_.size(); ++i) {
      if (remap[i] != MeshEdge::kNone) s.vertices[remap[i]] = positions_[i];
    }
  }
  updateBounds(s);
}

}  // namespace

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
      current = out.insert_or_assign(std::string(name), Material{0.72f, 0.72f, 0.72f, false}).first;
    } else if (size > 2 && p[0] == 'K' && p[1] == 'd' && blank(p[2]) && current != out.end()) {
      // Kd r g b, or one value for all three.
      double c[3];
      int count = 0;
      for (p += 2; count < 3 && (p = skipBlanks(p, end)) < end; ++count) {
        if (readNumber(p, end, lines.readable(), &c[count]) != NumberRead::kOk) break;
      }
      if (count == 1) c[1] = c[2] = c[0];
      if (count == 1 || count == 3) {
        current->second = Material{static_cast<float>(std::clamp(c[0], 0.0, 1.0)),
                                   static_cast<float>(std::clamp(c[1], 0.0, 1.0)),
                                   static_cast<float>(std::clamp(c[2], 0.0, 1.0)), false};
      }
    }
  }
}

namespace {

// The scene of OBJ text with its edges; `parsed`, where given, is called as soon as the text
// is no longer needed, before the edges are found; `starts`, where given, has its vertex and
// face lines counted.
Scene readWithEdges(std::string_view text, const std::string& path, const ModelAxes& axes, const MaterialFiles& materials,
                    const ProgressFunction& progress, const std::function<void()>& parsed,
                    const LineStarts* starts = nullptr) {
  ObjReader reader(path, axes, materials);
  Scene s = reader.read(text, progress, parsed, starts);
  if (progress) progress(0.8);
  findEdges(s);
  if (progress) progress(1.0);
  return s;
}

}  // namespace

Scene readObjText(std::string_view text, const std::string& path, const ModelAxes& axes,
                  const MaterialFiles& materials, const ProgressFunction& progress) {
  return readWithEdges(text, path, axes, materials, progress, nullptr);
}

Scene loadObjScene(const std::string& path, const ModelAxes& axes, const ProgressFunction& progress) {
  // On several threads, the vertex and face lines counted as the file is read, where its
  // bytes are in the cache.
  std::once_flag sized;
  std::optional<LineStarts> starts;
  const ReadStretch counted = [&](const char* bytes, std::size_t size, std::size_t from, std::size_t to) {
    std::call_once(sized, [&] { starts.emplace(size); });
    starts->countRead(std::string_view(bytes, size), from, to);
  };
  std::optional<FileBytes> file(std::in_place, path, "OBJ file", workerThreads() > 1 ? counted : nullptr);
  if (starts) starts->finish(file->text());
  const MaterialFiles materials = [](const std::string& name, std::string* text) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const FileBytes bytes(name, "material file");
    text->assign(bytes.text());
    return true;
  };
  // The file's bytes freed once it is parsed, before the edges take their memory.
  return readWithEdges(file->text(), path, axes, materials, progress, [&file] { file.reset(); }, starts ? &*starts : nullptr);
}

}  // namespace velqua::render
