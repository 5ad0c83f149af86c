// The camera description the options give: a preset, an oblique projection or drawn axes, a
// description file, and the options that are description lines, over one another in that order.
#include "shot_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "axes.h"
#include "camera_description.h"
#include "file_checks.h"
#include "render.h"
#include "scene.h"

namespace velqua::render {

// A value as a user types it: at most four decimals, no trailing zeros.
std::string typed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", v);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

namespace {

// Lengths and places beyond what the ray tracer follows are refused as the option is read
// (a huge shift is a huge offset on the film, too).
void checkWithinReach(const Options& options, const OptionForm& o) {
  static const char* const kReaching[] = {"--film", "--position", "--target", "--distance",
                                          "--film-size", "--hshift", "--vshift"};
  if (std::none_of(std::begin(kReaching), std::end(kReaching),
                   [&](const char* name) { return std::string(name) == o.name; })) {
    return;
  }
  std::string given = o.name;
  bool beyond = false;
  for (const std::string& v : options.values(o.name)) {
    const double x = std::strtod(v.c_str(), nullptr);
    beyond = beyond || (std::fabs(x) > kLargestCoordinate && std::isfinite(x));
    given += " " + v;
  }
  if (beyond) {
    char reach[32];
    std::snprintf(reach, sizeof reach, "%.0e", kLargestCoordinate);
    usage(given + ": beyond the " + reach + " the ray tracer follows");
  }
}

// The projection the options choose: a preset, an oblique projection or drawn axes.
void applyProjection(const Options& options, const PictureSettings& picture, CameraDescription& d) {
  if (options.has("--preset")) {
    try {
      applyPreset(options.value("--preset"), d);
    } catch (const Refusal& r) {
      usage(r.what());
    }
  }
  if (options.has("--oblique")) {
    const double angle = options.real("--oblique", 0, "an angle in degrees and a depth ratio");
    const double ratio = options.real("--oblique", 1, "an angle in degrees and a depth ratio");
    if (!std::isfinite(angle) || !std::isfinite(ratio) || ratio < 0) {
      usage("--oblique takes a finite angle in degrees and a depth ratio of 0 or more (cavalier 45 1, cabinet 45 0.5)");
    }
    try {
      applyOblique(angle, ratio, d);
    } catch (const Refusal& r) {
      usage(std::string("--oblique: ") + r.what());
    }
  }
  if (options.has("--axes")) {
    if (options.has("--preset") || options.has("--oblique")) {
      usage("--axes gives the whole projection; leave out --preset and --oblique");
    }
    AxesDrawing drawing{};
    for (int k = 0; k < 6; ++k) {
      const std::string& v = options.value("--axes", k);
      char* end = nullptr;
      const double x = std::strtod(v.c_str(), &end);
      if (!numberText(v) || *end != '\0') usage("--axes: '" + v + "' is not a number");
      (k % 2 == 0 ? drawing.angle : drawing.length)[k / 2] = x;
    }
    // The drawing speaks of the model file's axes, as --up and --handedness turn them into the host's.
    try {
      applyAxes(drawing, d, picture.axes);
    } catch (const Refusal& r) {
      usage(std::string("--axes: ") + r.what());
    }
  }
}

// A camera description file over the description. Sets *filmFromFile when the file changes the
// film, *reachFromFile when it sets a value that places the rays' starts which no option sets.
void readCameraFile(const Options& options, CameraDescription& d, bool* filmFromFile, bool* reachFromFile) {
  const std::string& path = options.value("--camera");
  const double filmWidth = d.filmWidth, filmHeight = d.filmHeight;
  const InputBytes file = readInputFile(path, "camera description");
  if (file.text().find('\0') != std::string_view::npos) {
    throw CommandError(kExitInput, path + ": not a camera description (binary data)");
  }
  const CameraDescription before = d;
  readDescriptionText(std::string(file.text()), path, d);
  *filmFromFile = *filmFromFile || d.filmWidth != filmWidth || d.filmHeight != filmHeight;
  // The values that place the rays' starts, where the file set one the options leave.
  auto keysChanged = [&](Channel c) {
    const std::vector<Key>& a = d.keys[index(c)];
    const std::vector<Key>& b = before.keys[index(c)];
    return !std::equal(a.begin(), a.end(), b.begin(), b.end(),
                       [](const Key& x, const Key& y) { return x.time == y.time && x.value == y.value; });
  };
  auto same = [](const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  const bool set[] = {
      !options.has("--film") && (d.filmWidth != before.filmWidth || d.filmHeight != before.filmHeight),
      !options.has("--position") && (d.hasPosition != before.hasPosition || !same(d.position, before.position)),
      !options.has("--target") && (d.hasTarget != before.hasTarget || !same(d.target, before.target)),
      !options.has("--distance") && d.distance != before.distance,
      !options.has("--film-size") && keysChanged(Channel::kFilmSize),
      !options.has("--hshift") && keysChanged(Channel::kHShift),
      !options.has("--vshift") && keysChanged(Channel::kVShift),
  };
  *reachFromFile = *reachFromFile || std::any_of(std::begin(set), std::end(set), [](bool b) { return b; });
}

// The options that are camera description lines, each read as its line.
void applyCameraOptions(const Options& options, CameraDescription& d) {
  for (const OptionForm* o : options.order()) {
    if (!o->word) continue;
    for (const std::string& v : options.values(o->name)) {
      if (!numberText(v)) usage(std::string(o->name) + " takes " + o->values + " as numbers, not '" + v + "'");
    }
    checkWithinReach(options, *o);
    std::string line = o->word;
    for (const std::string& v : options.values(o->name)) line += " " + v;
    try {
      readDescriptionText(line, std::string("option ") + o->name, d, false);
    } catch (const RenderError& e) {
      // A bad option value; a range where a count belongs is most likely meant for --frame.
      const std::string& v = options.value(o->name);
      if (std::string(o->name) == "--frames" && v.find('-', 1) != std::string::npos) {
        usage(std::string(e.what()) + " (--frame " + v + " renders those frames)");
      }
      usage(e.what());
    }
  }
}

// The film takes an exact picture size's aspect; a height alone gives the picture its width.
void fitPictureToFilm(const Options& options, bool exactSize, bool filmGiven, PictureSettings& picture,
                      CameraDescription& d) {
  if (exactSize) {
    // The film keeps its width and takes the picture's aspect.
    const double aspect = static_cast<double>(picture.height) / picture.width;
    if (filmGiven && std::fabs(d.filmHeight / d.filmWidth - aspect) > 1e-9 * aspect) {
      usage("--film " + typed(d.filmWidth) + " " + typed(d.filmHeight) + " and a picture of " +
            std::to_string(picture.width) + " x " + std::to_string(picture.height) +
            " differ in aspect; give one of them");
    }
    d.filmHeight = d.filmWidth * aspect;
  } else if (options.has("--height")) {
    picture.width = static_cast<int>(std::lround(picture.height * d.filmWidth / d.filmHeight));
    if (picture.width < kSmallestPictureSide || picture.width > kLargestPictureSide) {
      usage("--height " + std::to_string(picture.height) + " with a film of " + typed(d.filmWidth) +
            " x " + typed(d.filmHeight) + " makes a picture " + std::to_string(picture.width) +
            " pixels wide (" + std::to_string(kSmallestPictureSide) + " to " + std::to_string(kLargestPictureSide) +
            " allowed)");
    }
  }
}

}  // namespace

// The shot: the defaults, then the projection, the file and the options, each over the one before.
void describeShot(const Options& options, bool loaded, bool exactSize, Shot& shot, PictureSettings& picture,
                  bool* filmFromFile, bool* reachFromFile) {
  CameraDescription& d = shot.description;
  const bool chosen = options.has("--preset") || options.has("--oblique") || options.has("--axes") ||
                      options.has("--camera") || loaded;
  if (!chosen) {
    if (picture.scene.empty()) readDescriptionText(defaultDescription(), "default camera", d);
    else readDescriptionText(stillDescription(), "default camera", d);
  }
  applyProjection(options, picture, d);
  if (options.has("--camera")) readCameraFile(options, d, filmFromFile, reachFromFile);
  // What the files gave, whole; then what the options change is theirs.
  if (loaded || options.has("--camera")) validateDescription(d);
  const bool filmGiven = options.has("--film");
  if (filmGiven) *filmFromFile = false;
  applyCameraOptions(options, d);
  fitPictureToFilm(options, exactSize, filmGiven, picture, d);
  try {
    validateDescription(d);
  } catch (const RenderError& e) {
    usage(e.what());
  }
}

}  // namespace velqua::render
