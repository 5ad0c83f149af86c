#include "camera_description.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "axes.h"
#include "emu/host.h"
#include "render_error.h"
#include "vector_math.h"

namespace velqua::render {

int channelIndex(const std::string& name) {
  for (int i = 0; i < kChannelCount; ++i) {
    if (name == kChannels[i].name) return i;
  }
  return -1;
}

namespace {

double radians(double degrees) { return degrees * (kPi / 180.0); }

constexpr double kHalfPi = 1.57079632679489661923;

// Each projection by how it draws the model's x, y and z unit axes (degrees counter-clockwise
// from the picture's right, relative lengths; the model's z comes toward a front view), solved
// for the camera's rotation and tilts:
//   orthographic: a front elevation, depth seen end on.
//   cavalier, cabinet: the front true, depth receding up and to the right at 45 degrees, at
//             full and at half length (tilts of atan(sqrt(1/2)) = 35.26 and atan(sqrt(1/8))
//             = 19.47 degrees).
//   military: the plan true, turned 45 degrees; verticals upright at full length.
//   planometric: the plan true, turned 30 degrees; verticals at full length.
//   isometric: three axes 120 degrees apart at one length (no tilt: heading 45, pitch
//             atan(1/sqrt 2) = 35.26 degrees).
//   dimetric: x at 7 degrees and z at 42 degrees below the horizontal, z at half length.
//   pixel-art: both horizontal axes rising 1 in 2, as from a camera 30 degrees above the
//             horizon turned 45 degrees, whose verticals come sqrt(6/5) as long.
//   trimetric: axes at 15, 90 and 310 degrees, at the lengths a camera without tilts gives.
struct Preset {
  const char* name;
  AxesDrawing drawing;
};

const double kHalfRise = 26.565051177077989;  // atan(1/2), degrees

std::vector<Preset> makePresets() {
  return {
      {"orthographic", {{0, 90, 0}, {1, 1, 0}}},
      {"cavalier", {{0, 90, 225}, {1, 1, 1}}},
      {"cabinet", {{0, 90, 225}, {1, 1, 0.5}}},
      {"military", {{45, 90, 315}, {1, 1, 1}}},
      {"isometric", {{30, 90, 330}, {1, 1, 1}}},
      {"dimetric", {{7, 90, 318}, {1, 1, 0.5}}},
      {"planometric", {{30, 90, 300}, {1, 1, 1}}},
      {"pixel-art", {{kHalfRise, 90, 360 - kHalfRise}, {1, std::sqrt(1.2), 1}}},
      {"trimetric", {{15, 90, 310}, axonometricLengths({15, 90, 310})}},
  };
}

const std::vector<Preset>& presets() {
  static const std::vector<Preset> table = makePresets();
  return table;
}

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw RenderError(Failed::kInput, where + ": " + what);
}

double parseNumber(const std::string& token, const std::string& where, const std::string& what) {
  const char* text = token.c_str();
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text || end != text + token.size()) fail(where, what + " is not a number: '" + token + "'");
  if (!std::isfinite(v)) fail(where, what + " is not a finite number: '" + token + "'");
  return v;
}

}  // namespace

void applyPreset(const std::string& name, CameraDescription& d) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Preset& p : presets()) {
    if (lower != p.name) continue;
    applyAxes(p.drawing, d);
    return;
  }
  std::string known;
  for (const Preset& p : presets()) known += std::string(known.empty() ? "" : ", ") + p.name;
  throw Refusal("unknown preset '" + name + "' (known: " + known + ")");
}

void applyOblique(double angle, double ratio, CameraDescription& d) {
  if (!std::isfinite(angle) || !std::isfinite(ratio) || ratio < 0) {
    throw Refusal("an oblique projection takes a finite angle and a depth ratio of 0 or more");
  }
  const double a = radians(angle);
  const double h = std::atan(-ratio * std::cos(a)), v = std::atan(ratio * std::sin(a));
  if (!(std::fabs(h) < kHalfPi) || !(std::fabs(v) < kHalfPi)) {
    throw Refusal("a depth ratio this large leans the rays onto the film (a tilt of 90 degrees)");
  }
  d.keys[index(Channel::kHTilt)] = {Key{0.0, h}};
  d.keys[index(Channel::kVTilt)] = {Key{0.0, v}};
}

namespace {

// One line of a description: its words (a '#' starts a comment) and where it stands, as
// messages name it.
struct DescriptionLine {
  std::string where;
  std::vector<std::string> w;

  const std::string& word() const { return w[0]; }
  // Refuses a line of another number of values than the word takes.
  void need(std::size_t count, const char* form) const {
    if (w.size() != count + 1) fail(where, "'" + word() + "' takes " + form);
  }
  double number(std::size_t at, const std::string& what) const { return parseNumber(w[at], where, what); }
  Vec3 number3(std::size_t at, const char* what) const {
    return Vec3{number(at, what), number(at + 1, what), number(at + 2, what)};
  }
};

// The channels whose keys a source replaces, and the times of the keys it gave them.
struct SourceKeys {
  std::array<bool, kChannelCount> keyed{};
  std::array<std::set<double>, kChannelCount> times;
};

// The film, the pose and the frames; false for a word that is none of them.
bool readCameraLine(const DescriptionLine& line, CameraDescription& d) {
  const std::string& word = line.word();
  const std::string& where = line.where;
  if (word == "film") {
    line.need(2, "a film width and height");
    d.filmWidth = line.number(1, "film width");
    d.filmHeight = line.number(2, "film height");
    if (!(d.filmWidth > 0)) fail(where, "film width must be positive");
    if (!(d.filmHeight > 0)) fail(where, "film height must be positive");
  } else if (word == "position") {
    line.need(3, "x y z");
    d.position = line.number3(1, "position");
    d.hasPosition = true;
  } else if (word == "target") {
    line.need(3, "x y z");
    d.target = line.number3(1, "target");
    d.hasTarget = true;
    d.hasPosition = false;
  } else if (word == "distance") {
    line.need(1, "one distance");
    d.distance = line.number(1, "distance");
    if (!(d.distance > 0)) fail(where, "distance must be positive");
    d.hasPosition = false;
  } else if (word == "heading" || word == "pitch" || word == "bank") {
    line.need(1, "one angle in degrees");
    const double a = radians(line.number(1, word));
    (word == "heading" ? d.heading : word == "pitch" ? d.pitch : d.bank) = a;
    d.hasAxes = false;
  } else if (word == "axes") {
    line.need(9, "nine numbers: right, up and forward axes");
    d.right = line.number3(1, "right axis");
    d.up = line.number3(4, "up axis");
    d.forward = line.number3(7, "forward axis");
    d.hasAxes = true;
  } else if (word == "frames") {
    line.need(1, "a frame count");
    const double n = line.number(1, "frame count");
    if (n < 1 || n > 10000 || n != std::floor(n)) fail(where, "frame count must be 1 to 10000");
    d.frames = static_cast<int>(n);
  } else if (word == "time") {
    line.need(2, "a start and an end time");
    d.startTime = line.number(1, "start time");
    d.endTime = line.number(2, "end time");
    d.hasTimes = true;
  } else {
    return false;
  }
  return true;
}

// "key CHANNEL TIME VALUE": the source's first key of a channel replaces the keys it had.
void readKeyLine(const DescriptionLine& line, CameraDescription& d, SourceKeys& source) {
  const std::string& where = line.where;
  const std::vector<std::string>& w = line.w;
  line.need(3, "a channel name, a time and a value");
  const int c = channelIndex(w[1]);
  if (c < 0) fail(where, "unknown channel '" + w[1] + "' (FilmSize, HShift, VShift, HTilt, VTilt)");
  const double time = line.number(2, "key time");
  double value = line.number(3, std::string(kChannels[c].name) + " value");
  if (c == index(Channel::kFilmSize) && !(value > 0)) fail(where, "FilmSize must be positive");
  if (inDegrees(c)) {
    value = radians(value);
    // Just below 90 degrees may round to a right angle in radians.
    if (!(std::fabs(value) < kHalfPi)) fail(where, std::string(kChannels[c].name) + " must lie between -90 and 90 degrees");
  }
  if (!source.keyed[c]) d.keys[c].clear(), source.times[c].clear();
  source.keyed[c] = true;
  if (d.keys[c].size() >= emu::kChannelKeyLimit) {
    fail(where, std::string("more than ") + std::to_string(emu::kChannelKeyLimit) + " " + kChannels[c].name +
                    " keys; a channel holds at most that many");
  }
  if (!source.times[c].insert(time).second) {
    fail(where, std::string("a second ") + kChannels[c].name + " key at time " + w[2]);
  }
  d.keys[c].push_back(Key{time, value});
}

}  // namespace

void readDescriptionText(const std::string& text, const std::string& source,
                         CameraDescription& d, bool numberLines) {
  // A byte-order mark, as some editors begin a UTF-8 file, is no part of the first word.
  const bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::istringstream lines(marked ? text.substr(3) : text);
  std::string lineText;
  int number = 0;
  SourceKeys keys;
  while (std::getline(lines, lineText)) {
    ++number;
    DescriptionLine line{numberLines ? source + ":" + std::to_string(number) : source, {}};
    const std::size_t hash = lineText.find('#');
    if (hash != std::string::npos) lineText.erase(hash);
    std::istringstream words(lineText);
    for (std::string s; words >> s;) line.w.push_back(s);
    if (line.w.empty()) continue;

    const std::string& word = line.word();
    if (readCameraLine(line, d)) continue;
    if (word == "key") {
      readKeyLine(line, d, keys);
    } else if (word == "preset") {
      line.need(1, "a preset name");
      try {
        applyPreset(line.w[1], d);
      } catch (const Refusal& e) {
        fail(line.where, e.what());
      }
      keys.keyed = {};
    } else {
      fail(line.where, "unknown word '" + word + "'");
    }
  }
}

void validateDescription(const CameraDescription& d) {
  const std::string where = "camera";
  auto finite = [](const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  };
  if (!(d.filmWidth > 0) || !std::isfinite(d.filmWidth)) fail(where, "film width must be a positive number");
  if (!(d.filmHeight > 0) || !std::isfinite(d.filmHeight)) fail(where, "film height must be a positive number");
  if (!finite(d.position) || !finite(d.target) || !std::isfinite(d.distance)) {
    fail(where, "position, target and distance must be finite");
  }
  if (!std::isfinite(d.heading) || !std::isfinite(d.pitch) || !std::isfinite(d.bank)) {
    fail(where, "heading, pitch and bank must be finite");
  }
  if (d.hasAxes) {
    if (!finite(d.right) || !finite(d.up) || !finite(d.forward)) fail(where, "axes must be finite");
    const double det = dot(cross(d.right, d.up), d.forward);
    const double scale = length(d.right) * length(d.up) * length(d.forward);
    if (!(std::fabs(det) > 1e-9 * scale) || !(scale > 0)) {
      fail(where, "the right, up and forward axes must be independent (none zero, no two parallel)");
    }
  }
  for (int c = 0; c < kChannelCount; ++c) {
    for (const Key& k : d.keys[c]) {
      const std::string name = kChannels[c].name;
      if (!std::isfinite(k.time) || !std::isfinite(k.value)) fail(where, name + " key is not finite");
      if (c == index(Channel::kFilmSize) && !(k.value > 0)) fail(where, "FilmSize must be positive");
    }
  }
  if (d.frames < 1) fail(where, "frame count must be at least 1");
  if (!std::isfinite(d.startTime) || !std::isfinite(d.endTime)) fail(where, "times must be finite");
  // Every frame's time comes from the span between the first and the last, times the frame.
  double start, end;
  frameSpan(d, &start, &end);
  if (!std::isfinite((end - start) * (d.frames - 1))) {
    fail(where, "the first and the last frame's times lie too far apart");
  }
}

void frameSpan(const CameraDescription& d, double* startOut, double* endOut) {
  double start = d.startTime;
  double end = d.endTime;
  if (!d.hasTimes) {
    // Without explicit times the frames span every key of every channel.
    bool any = false;
    for (const auto& keys : d.keys) {
      for (const Key& k : keys) {
        start = any ? std::fmin(start, k.time) : k.time;
        end = any ? std::fmax(end, k.time) : k.time;
        any = true;
      }
    }
    if (!any) start = end = 0.0;
  }
  *startOut = start;
  *endOut = end;
}

double frameTime(const CameraDescription& d, int frame) {
  double start, end;
  frameSpan(d, &start, &end);
  if (d.frames <= 1) return start;
  return start + (end - start) * frame / (d.frames - 1);
}

void axesFromAngles(double heading, double pitch, double bank, Vec3& right, Vec3& up,
                    Vec3& forward) {
  const double sh = std::sin(heading), ch = std::cos(heading);
  const double sp = std::sin(pitch), cp = std::cos(pitch);
  const double sb = std::sin(bank), cb = std::cos(bank);
  forward = Vec3{sh * cp, -sp, ch * cp};
  const Vec3 r0{ch, 0.0, -sh};
  const Vec3 u0{sh * sp, cp, ch * sp};
  right = Vec3{cb * r0.x - sb * u0.x, cb * r0.y - sb * u0.y, cb * r0.z - sb * u0.z};
  up = Vec3{sb * r0.x + cb * u0.x, sb * r0.y + cb * u0.y, sb * r0.z + cb * u0.z};
}

}  // namespace velqua::render
