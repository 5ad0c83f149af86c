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

void readDescriptionText(const std::string& text, const std::string& source,
                         CameraDescription& d, bool numberLines) {
  // A byte-order mark, as some editors begin a UTF-8 file, is no part of the first word.
  const bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::istringstream lines(marked ? text.substr(3) : text);
  std::string line;
  int number = 0;
  std::array<bool, kChannelCount> keyed{};  // channels whose keys this source replaces
  std::array<std::set<double>, kChannelCount> keyTimes;  // the times of those keys
  while (std::getline(lines, line)) {
    ++number;
    const std::string where = numberLines ? source + ":" + std::to_string(number) : source;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;

    const std::string& word = w[0];
    auto need = [&](std::size_t count, const char* form) {
      if (w.size() != count + 1) fail(where, "'" + word + "' takes " + form);
    };
    auto number3 = [&](std::size_t at, const char* what) {
      return Vec3{parseNumber(w[at], where, what), parseNumber(w[at + 1], where, what),
                  parseNumber(w[at + 2], where, what)};
    };
    if (word == "film") {
      need(2, "a film width and height");
      d.filmWidth = parseNumber(w[1], where, "film width");
      d.filmHeight = parseNumber(w[2], where, "film height");
      if (!(d.filmWidth > 0)) fail(where, "film width must be positive");
      if (!(d.filmHeight > 0)) fail(where, "film height must be positive");
    } else if (word == "position") {
      need(3, "x y z");
      d.position = number3(1, "position");
      d.hasPosition = true;
    } else if (word == "target") {
      need(3, "x y z");
      d.target = number3(1, "target");
      d.hasTarget = true;
      d.hasPosition = false;
    } else if (word == "distance") {
      need(1, "one distance");
      d.distance = parseNumber(w[1], where, "distance");
      if (!(d.distance > 0)) fail(where, "distance must be positive");
      d.hasPosition = false;
    } else if (word == "heading" || word == "pitch" || word == "bank") {
      need(1, "one angle in degrees");
      const double a = radians(parseNumber(w[1], where, word));
      (word == "heading" ? d.heading : word == "pitch" ? d.pitch : d.bank) = a;
      d.hasAxes = false;
    } else if (word == "axes") {
      need(9, "nine numbers: right, up and forward axes");
      d.right = number3(1, "right axis");
      d.up = number3(4, "up axis");
      d.forward = number3(7, "forward axis");
      d.hasAxes = true;
    } else if (word == "frames") {
      need(1, "a frame count");
      const double n = parseNumber(w[1], where, "frame count");
      if (n < 1 || n > 10000 || n != std::floor(n)) fail(where, "frame count must be 1 to 10000");
      d.frames = static_cast<int>(n);
    } else if (word == "time") {
      need(2, "a start and an end time");
      d.startTime = parseNumber(w[1], where, "start time");
      d.endTime = parseNumber(w[2], where, "end time");
      d.hasTimes = true;
    } else if (word == "key") {
      need(3, "a channel name, a time and a value");
      const int c = channelIndex(w[1]);
      if (c < 0) fail(where, "unknown channel '" + w[1] + "' (FilmSize, HShift, VShift, HTilt, VTilt)");
      const double time = parseNumber(w[2], where, "key time");
      double value = parseNumber(w[3], where, std::string(kChannels[c].name) + " value");
      if (c == index(Channel::kFilmSize) && !(value > 0)) fail(where, "FilmSize must be positive");
      if (inDegrees(c)) {
        value = radians(value);
        // Just below 90 degrees may round to a right angle in radians.
        if (!(std::fabs(value) < kHalfPi)) fail(where, std::string(kChannels[c].name) + " must lie between -90 and 90 degrees");
      }
      if (!keyed[c]) d.keys[c].clear(), keyTimes[c].clear();
      keyed[c] = true;
      if (d.keys[c].size() >= emu::kChannelKeyLimit) {
        fail(where, std::string("more than ") + std::to_string(emu::kChannelKeyLimit) + " " + kChannels[c].name +
                        " keys; a channel holds at most that many");
      }
      if (!keyTimes[c].insert(time).second) {
        fail(where, std::string("a second ") + kChannels[c].name + " key at time " + w[2]);
      }
      d.keys[c].push_back(Key{time, value});
    } else if (word == "preset") {
      need(1, "a preset name");
      try {
        applyPreset(w[1], d);
      } catch (const Refusal& e) {
        fail(where, e.what());
      }
      keyed = {};
    } else {
      fail(where, "unknown word '" + word + "'");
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
