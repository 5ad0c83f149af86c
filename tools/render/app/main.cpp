// velqua-render: the Velqua camera at work as pictures. Loads the camera module, drives it as
// the host does, ray-casts a scene through its rays and draws the preview over the picture.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera_description.h"
#include "file_checks.h"
#include "model_import.h"
#include "module_camera.h"
#include "options.h"
#include "shot_options.h"
#include "png_file.h"
#include "render.h"
#include "exit_code.h"
#include "render_error.h"
#include "scene.h"
#include "shot.h"
#include "drawing.h"
#include "dxf_file.h"
#include "svg_file.h"
#include "vector_math.h"

using namespace velqua;
using namespace velqua::render;

namespace {

constexpr char kProgram[] = "velqua-render";

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A line of progress on a terminal ("  loading model.obj  45%"); says nothing elsewhere.
class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled) {}
  bool enabled() const { return enabled_; }
  void show(const std::string& what, double fraction) {
    if (!enabled_) return;
    const int width = 40;
    const int filled = static_cast<int>(fraction * width + 0.5);
    std::fprintf(stderr, "\r  %-28.28s [%.*s%*s] %3d%%", what.c_str(), filled,
                 "########################################", width - filled, "",
                 static_cast<int>(fraction * 100 + 0.5));
    std::fflush(stderr);
  }
  void finish() {
    if (enabled_) std::fprintf(stderr, "\r%*s\r", 80, "");
  }
  ProgressFunction to(const std::string& what) {
    if (!enabled_) return nullptr;
    return [this, what](double done) { show(what, done); };
  }

 private:
  bool enabled_;
};

std::string withThousands(std::uint64_t v) {
  std::string s = std::to_string(v);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
  return s;
}

// Makes the folder a file goes into; a device or other special file in the file's place is
// never renamed over.
void prepareOutputFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
    throw CommandError(kExitOutput, path + ": cannot write (not a regular file)");
  }
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return;
  fs::create_directories(parent, error);
  if (error) throw CommandError(kExitOutput, parent.string() + ": cannot make the folder (" + error.message() + ")");
}

// ---- The panel's view of the camera

// The channel value as the panel's control shows it: a distance, percentages, degrees.
std::string panelValue(int channel, double value) {
  switch (kChannels[channel].unit) {
    case ChannelUnit::kDistance: return typed(value) + " m";
    case ChannelUnit::kFraction: return typed(value * 100.0) + " %";
    case ChannelUnit::kAngle: break;
  }
  return typed(value * 180.0 / kPi) + "\u00b0";
}

void printSettings(const ModuleCamera& camera, const Shot& shot, const FramePose& pose, int frame) {
  const CameraDescription& d = shot.description;
  std::printf("Camera settings panel (\"%s\") at frame %d, time %s:\n", kPanelTitle, frame, typed(pose.time).c_str());
  for (int c = 0; c < kChannelCount; ++c) {
    std::printf("  %-17s %s\n", kChannels[c].label, panelValue(c, camera.channelValue(c, pose.time)).c_str());
  }
  for (int c = 0; c < kChannelCount; ++c) {
    const std::vector<Key> keys = camera.keys(c);
    if (keys.size() < 2) continue;
    std::string line;
    for (const Key& k : keys) line += (line.empty() ? "" : ", ") + std::string("time ") + typed(k.time) + ": " + panelValue(c, k.value);
    std::printf("  %s is animated: %s\n", kChannels[c].label, line.c_str());
  }
  // Where the camera item stands and what it looks at, in the host's axes and units.
  const Vec3& at = pose.frame.cameraPosition;
  std::printf("Camera item position: X %s m, Y %s m, Z %s m\n", typed(at.x).c_str(), typed(at.y).c_str(),
              typed(at.z).c_str());
  if (!d.hasPosition) {
    std::printf("  looking at X %s m, Y %s m, Z %s m from %s m along its rays\n", typed(shot.target.x).c_str(),
                typed(shot.target.y).c_str(), typed(shot.target.z).c_str(), typed(shot.distance).c_str());
  }
  if (d.hasAxes) {
    std::printf("Camera item: given by its axes; film %s x %s\n", typed(d.filmWidth).c_str(), typed(d.filmHeight).c_str());
  } else {
    std::printf("Camera item rotation: H %s\u00b0, P %s\u00b0, B %s\u00b0; film aspect %s\n",
                typed(d.heading * 180.0 / kPi).c_str(), typed(d.pitch * 180.0 / kPi).c_str(),
                typed(d.bank * 180.0 / kPi).c_str(), typed(d.filmWidth / d.filmHeight).c_str());
  }
}

// ---- The run

// A finding of the visibility check in the user's words: the finding, then what mends it.
std::string worded(const FrameFinding& finding) {
  using Remedy = FrameFinding::Remedy;
  std::string text = finding.text;
  switch (finding.remedy) {
    case Remedy::kNone: break;
    case Remedy::kMoveBack:
      text += "; move the camera back along the viewing direction by more than " + finding.by +
              " (for example --position " + finding.position +
              "), or leave out --position and let the camera stand clear of the model";
      break;
    case Remedy::kLongerDistance: text += "; give --distance a value larger than " + finding.by + ", or leave it out"; break;
    case Remedy::kTurn: text += "; turn the camera (--heading, --pitch) or tilt the rays"; break;
    case Remedy::kLargerFilm: text += "; a larger screen height (--film-size) shows it whole"; break;
    case Remedy::kBringIn:
      text += "; a larger screen height (--film-size), other shifts or another camera position bring it in";
      break;
  }
  if (finding.moreFrames > 0) {
    text += " (and " + std::to_string(finding.moreFrames) + " more frame" + (finding.moreFrames == 1 ? "" : "s") +
            " crop it)";
  }
  return text;
}

// Warnings, ten of each kind at most, then how many more of that kind there were. A kind is a
// warning's closing words: what follows its last ';', else the text after its place.
void printWarnings(const std::vector<std::string>& warnings) {
  constexpr std::size_t kShown = 10;
  std::map<std::string, std::size_t> seen;
  std::vector<std::string> kinds;
  for (const std::string& w : warnings) {
    const std::size_t semicolon = w.rfind("; ");
    const std::size_t place = w.find(": ");
    const std::string kind = semicolon != std::string::npos ? w.substr(semicolon + 2)
                             : place != std::string::npos  ? w.substr(place + 2)
                                                           : w;
    const std::size_t count = ++seen[kind];
    if (count == 1) kinds.push_back(kind);
    if (count <= kShown) std::fprintf(stderr, "%s: warning: %s\n", kProgram, printable(w).c_str());
  }
  for (const std::string& kind : kinds) {
    if (seen[kind] <= kShown) continue;
    std::fprintf(stderr, "%s: warning: %s more like the last (%s) not shown\n", kProgram,
                 withThousands(seen[kind] - kShown).c_str(), printable(kind).c_str());
  }
}

// The demo scene, or the model the picture names, with its warnings told.
Scene loadModel(const PictureSettings& picture, Progress& progress) {
  Scene scene;
  if (picture.scene.empty()) {
    scene = demoScene();
  } else {
    scene = loadModelScene(picture.scene, picture.axes, progress.to("loading " + std::filesystem::path(picture.scene).filename().string()));
    progress.finish();
  }
  printWarnings(scene.warnings);
  return scene;
}

// The render's settings: the picture's size (a contact sheet's tiles within their cap), its
// samples, secondary rays and background.
RenderSettings renderSettingsFor(const PictureSettings& picture, const CameraDescription& d,
                                 std::size_t frameCount, int threads, ExitCode filmCode) {
  RenderSettings settings;
  settings.width = picture.width;
  const double exactHeight = picture.height > 0 ? picture.height : picture.width * d.filmHeight / d.filmWidth;
  if (!(exactHeight >= 0.5 && exactHeight < kLargestPictureSide + 0.5)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "a film of %g x %g at %d pixels wide makes a picture %.4g pixels high "
                  "(1 to %d allowed)",
                  d.filmWidth, d.filmHeight, picture.width, exactHeight, kLargestPictureSide);
    throw CommandError(filmCode, text);
  }
  settings.height = std::max(1, static_cast<int>(std::lround(exactHeight)));
  if (picture.sheet) {
    const double scale = std::min(1.0, static_cast<double>(picture.tile) / std::max(settings.width, settings.height));
    settings.width = std::max(1, static_cast<int>(std::lround(settings.width * scale)));
    settings.height = std::max(1, static_cast<int>(std::lround(settings.height * scale)));
    if (static_cast<double>(settings.width) * settings.height * frameCount > 268435456.0) {
      usage("--sheet: " + std::to_string(frameCount) + " frames of " + std::to_string(settings.width) +
            "x" + std::to_string(settings.height) + " make too large a sheet; a smaller --tile or --frame");
    }
  }
  settings.samples = picture.samples;
  settings.occlusionRays = picture.occlusion;
  settings.shadows = picture.shadows;
  settings.alpha = picture.alpha;
  settings.threads = threads;
  return settings;
}

// Names a file as it is written, so that a later failure leaves no file unreported.
void reportWritten(Progress& progress, const std::string& path) {
  progress.finish();
  std::printf("  wrote %s\n", path.c_str());
  std::fflush(stdout);
}

struct RenderTotals {
  RenderCounts counts;
  double seconds = 0.0;
};

// Renders the chosen frames as the host does (time, refresh, preview, then a ray for every
// sample), draws the preview over each, and writes each picture or, at the end, the sheet.
RenderTotals renderFrames(const Scene& scene, const RayScene& rays, ModuleCamera& camera,
                          const std::vector<FramePose>& poses, const std::vector<int>& frames,
                          const RenderSettings& settings, const PictureSettings& picture,
                          const OutputPath& output, Progress& progress) {
  const Renderer renderer(scene, rays, settings);
  const Overlay overlay = picture.overlay;
  std::optional<FeatureEdges> edges;
  const bool single = frames.size() == 1;
  std::printf("%s: %zu frame%s of %dx%d, %d ray%s a pixel, %d thread%s, module %s\n", kProgram,
              frames.size(), single ? "" : "s", settings.width, settings.height,
              picture.samples * picture.samples, picture.samples == 1 ? "" : "s",
              renderer.threadCount(), renderer.threadCount() == 1 ? "" : "s",
              std::filesystem::path(camera.path()).lexically_normal().string().c_str());
  std::vector<Image> sheetFrames;
  RenderTotals total;
  std::string tiny;
  int tinyFrames = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const int f = frames[i];
    const FramePose& pose = poses[static_cast<std::size_t>(f)];
    const auto start = Clock::now();
    camera.refreshAt(pose.time);
    ProjectionMatrix matrix;
    camera.previewProjection(pose.frame, &matrix);
    Image image;
    char label[48];
    std::snprintf(label, sizeof label, "frame %d (%zu of %zu)", f, i + 1, frames.size());
    const RenderCounts counts = renderer.render(camera, pose.frame, &image, progress.to(label));
    total.seconds += secondsSince(start);
    if (counts.cameraHits == 0) {
      progress.finish();
      char where[64];
      std::snprintf(where, sizeof where, "frame %d (time %g)", f, pose.time);
      throw CommandError(kExitInput, std::string(where) + ": the camera sees nothing of the scene");
    }
    if (counts.cameraHits < counts.cameraRays / 100) {
      // The first frame where the model is a speck, told once the frames are done.
      if (tinyFrames++ == 0) {
        char text[200];
        std::snprintf(text, sizeof text, "frame %d (time %g): the model covers %.2g%% of the picture; "
                      "a smaller screen height (--film-size) or another camera position frames it",
                      f, pose.time, 100.0 * counts.cameraHits / counts.cameraRays);
        tiny = text;
      }
    }
    total.counts.cameraRays += counts.cameraRays;
    total.counts.sceneRays += counts.sceneRays;
    if (overlay != Overlay::kNone) {
      // The feature edges, found once for all the frames after the first render: found before
      // it, they slowed it by about a fifteenth.
      if (!edges) edges = featureEdges(scene, renderer.threadCount());
      drawPreviewOverlay(scene, *edges, rays, camera, pose.frame, matrix, overlay, &image, renderer.threadCount());
    }
    if (picture.sheet) {
      sheetFrames.push_back(std::move(image));
    } else {
      const std::string path = framePath(output, f, single);
      prepareOutputFile(path);
      writePng(path, image);
      reportWritten(progress, path);
    }
  }
  progress.finish();
  if (tinyFrames > 0) {
    if (tinyFrames > 1) tiny += " (and in " + std::to_string(tinyFrames - 1) + " more frame" + (tinyFrames == 2 ? ")" : "s)");
    std::fprintf(stderr, "%s: warning: %s\n", kProgram, tiny.c_str());
  }
  if (picture.sheet) {
    const std::string path = sheetPath(output);
    prepareOutputFile(path);
    writePng(path, contactSheet(sheetFrames, frames));
    reportWritten(progress, path);
  }
  return total;
}

// What a drawing's description says of its projection: the options that chose it, as given.
std::string projectionText(const Options& options) {
  std::string t;
  for (const char* name : {"--preset", "--oblique", "--axes", "--camera", "--load"}) {
    if (!options.has(name)) continue;
    t += std::string(t.empty() ? "" : ", ") + name;
    for (const std::string& v : options.values(name)) t += " " + v;
  }
  return t.empty() ? "the default view" : t;
}

// Draws the chosen frames' overlay lines, hidden parts removed (or dashed), as drawings of the
// pictures' size, each with its scale, projection and camera panel written in.
void drawFrames(const Scene& scene, const RayScene& rays, ModuleCamera& camera,
                const std::vector<FramePose>& poses, const std::vector<int>& frames,
                const RenderSettings& settings, const PictureSettings& picture,
                const OutputPath& output, const DrawingPage& style, const std::string& projection,
                Progress& progress) {
  const Overlay overlay = picture.overlay == Overlay::kAll ? Overlay::kAll : Overlay::kVisible;
  const FeatureEdges edges = featureEdges(scene, settings.threads);
  const std::string model = picture.scene.empty() ? "the demo scene" : std::filesystem::path(picture.scene).filename().string();
  for (const int f : frames) {
    const FramePose& pose = poses[static_cast<std::size_t>(f)];
    camera.refreshAt(pose.time);
    ProjectionMatrix matrix;
    camera.previewProjection(pose.frame, &matrix);
    const std::vector<EdgeRun> runs = previewEdgeRuns(scene, edges, rays, camera, pose.frame, matrix,
                                                      overlay, settings.width, settings.height, settings.threads);
    DrawingPage page = style;
    page.width = settings.width;
    page.height = settings.height;
    page.modelPerPixel = pixelFootprint(camera, pose.frame, settings.width);
    page.title = model + ", frame " + std::to_string(f);
    std::string panel;
    for (int c = 0; c < kChannelCount; ++c) {
      panel += std::string(c ? ", " : "") + kChannels[c].label + " " + panelValue(c, camera.channelValue(c, pose.time));
    }
    page.description = "Model " + model + ", frame " + std::to_string(f) + " (time " + typed(pose.time) +
                       "). Projection: " + projection + "; camera panel: " + panel + ". Scale " + page.scaleText() +
                       (page.inMillimetres() ? ", in millimetres" : ", in pixels at 96 an inch") + "; one pixel of the picture is " +
                       typed(page.modelPerPixel * 1000.0) + " mm of the model. Hidden lines " +
                       (overlay == Overlay::kAll ? "dashed" : "left out") + ". Drawn by " + kProgram + " " + VELQUA_VERSION + ".";
    const std::string path = framePath(output, f, frames.size() == 1);
    prepareOutputFile(path);
    writeDrawingFile(path, output.dxf ? dxfDrawing(runs, page) : svgDrawing(runs, page));
    reportWritten(progress, path);
  }
}

// The files the run writes: each frame's picture or drawing, or the sheet, and the shot.
std::vector<OutputFile> outputFiles(const Options& options, const OutputPath& output,
                                    const PictureSettings& picture, const std::vector<int>& frames) {
  std::vector<OutputFile> files;
  const std::string given = " (" + std::string(options.has("--output") ? "-o " + options.value("--output") : "the default -o out/velqua") + ")";
  if (picture.sheet && !output.drawing) {
    files.push_back({sheetPath(output), "the contact sheet" + given});
  } else {
    for (const int f : frames) {
      files.push_back({framePath(output, f, frames.size() == 1),
                       "frame " + std::to_string(f) + (output.drawing ? "'s drawing" : "'s picture") + given});
    }
  }
  if (options.has("--save")) files.push_back({options.value("--save"), "the shot (--save)"});
  return files;
}

// The shot as --save writes it, refused before anything is written unless --load reads it back.
std::string savedShotText(const Options& options, const Shot& shot, const PictureSettings& picture) {
  PictureSettings saved = picture;
  if (!saved.scene.empty()) saved.scene = std::filesystem::absolute(saved.scene).lexically_normal().string();
  if (saved.scene.find('\n') != std::string::npos) {
    usage("--save " + options.value("--save") + ": the model's path holds a line break, which a saved shot cannot name");
  }
  const std::string text = shotText(shot, saved);
  Shot back;
  PictureSettings backPicture;
  try {
    readShotText(text, options.value("--save"), back, backPicture);
  } catch (const RenderError& e) {
    usage(std::string("--save: the shot could not be loaded again: ") + e.what());
  }
  return text;
}

void saveShot(const Options& options, const ModuleCamera& camera, const std::string& text, Progress& progress) {
  const std::string& path = options.value("--save");
  prepareOutputFile(path);
  camera.save(path, text);
  reportWritten(progress, path);
}

// A saved shot's camera loaded into the module, and the shot and its pictures' settings from the
// text after the camera's bytes. True when there was such a text (it gives the film).
bool loadShot(const std::string& path, ModuleCamera& camera, Shot& shot, PictureSettings& picture) {
  checkInputFile(path, "camera file");
  std::string trailer;
  camera.load(path, &trailer);
  if (!trailer.empty()) readShotText(trailer, path, shot, picture);
  return !trailer.empty();
}

// The camera's keys, the description's alone from here on, and the frames' span.
void keyShot(bool loaded, Shot& shot, ModuleCamera& camera) {
  CameraDescription& d = shot.description;
  if (loaded) takeLoadedKeys(camera, d);
  setChannelKeys(shot, camera);
  // Without times of its own, a loaded camera's shot spans the loaded channels' keys.
  if (loaded && !d.hasTimes && camera.keySpan(&d.startTime, &d.endTime)) d.hasTimes = true;
  // Frames at one single time would all be the same picture: that is one frame.
  if (d.frames > 1 && frameTime(d, 0) == frameTime(d, d.frames - 1)) d.frames = 1;
}

// The visibility check's findings in the user's words: warnings printed, a refusal thrown with
// rangeCode for rays beyond reach, else as a fault of the input.
void checkVisibility(const Shot& shot, const Scene& scene, const RayScene& rays, ModuleCamera& camera,
                     const std::vector<FramePose>& poses, const std::vector<int>& frames, ExitCode rangeCode) {
  std::vector<std::string> crops;
  try {
    for (const FrameFinding& f : checkFramesSeeTheScene(shot, scene, rays, camera, poses, frames)) crops.push_back(worded(f));
  } catch (const FrameRefusal& r) {
    throw CommandError(r.beyondReach() ? rangeCode : kExitInput, worded(r.finding()));
  }
  printWarnings(crops);
}

// The times the run took, and the render's rays (none for drawings).
void printTotals(const Scene& scene, double loadSeconds, double buildSeconds, const RenderTotals* total) {
  std::printf("%s triangles: loaded in %.3f s, ray structure built in %.3f s\n",
              withThousands(scene.triangleCount()).c_str(), loadSeconds, buildSeconds);
  if (!total) return;
  std::printf("%s camera rays in %.3f s: %.2f M camera rays/s (%.2f M scene rays/s)\n",
              withThousands(total->counts.cameraRays).c_str(), total->seconds,
              total->counts.cameraRays / total->seconds / 1e6, total->counts.sceneRays / total->seconds / 1e6);
}

// The run as the options set it up, before any work: the camera with the shot's keys, the
// pictures' settings, the frames, and every file to write checked against every file read.
struct Setup {
  std::unique_ptr<ModuleCamera> camera;
  Shot shot;
  PictureSettings picture;
  OutputPath output;
  DrawingPage page;
  std::vector<int> frames;
  std::vector<OutputFile> outputs;
  int threads = 0;
  bool loaded = false;        // a saved shot's camera, read with --load
  bool filmFromFile = false;  // a file gave the film: a picture it cannot make is the input's fault
  bool reachFromFile = false;  // a file gave where the rays start
};

Setup setUp(const Options& options, const char* program) {
  // A loaded shot first: its camera, and its pictures' settings under the options.
  Setup s;
  const std::string modulePath = options.has("--module") ? options.value("--module") : defaultModulePath(program);
  checkInputFile(modulePath, "module");
  s.camera = std::make_unique<ModuleCamera>(modulePath);
  s.loaded = options.has("--load");
  s.filmFromFile = s.loaded && loadShot(options.value("--load"), *s.camera, s.shot, s.picture);
  bool exactSize = false;
  readPictureOptions(options, s.picture, &exactSize);
  s.threads = options.integer("--threads", 1, 1024, "a number of threads", 0);
  s.output = outputPath(options);
  s.reachFromFile = s.loaded;
  describeShot(options, s.loaded, exactSize, s.shot, s.picture, &s.filmFromFile, &s.reachFromFile);
  checkDrawing(s.output, s.picture);
  s.page = drawingPage(options, s.output.drawing);

  keyShot(s.loaded, s.shot, *s.camera);
  s.frames = selectFrames(options, s.shot.description.frames);

  // Every file to be written, against every file read, before any work.
  const PictureSettings& picture = s.picture;
  if (!picture.scene.empty() && modelFormatOf(picture.scene) != ModelFormat::kUnknown) {
    checkInputFile(picture.scene, modelFormatOf(picture.scene) == ModelFormat::kObj ? "OBJ file" : "model file");
  }
  s.outputs = options.has("--print-settings") ? outputFiles(options, OutputPath{}, PictureSettings{}, {})
                                              : outputFiles(options, s.output, picture, s.frames);
  checkOutputs(s.outputs);
  return s;
}

int run(int argc, char** argv) {
  const ParsedCommandLine parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) throw CommandError(parsed.code, parsed.message);
  const Options& options = *parsed.options;
  if (options.has("--help")) {
    std::printf("%s", helpText().c_str());
    return 0;
  }
  if (options.has("--version")) {
    std::printf("%s %s\n", kProgram, VELQUA_VERSION);
    return 0;
  }
  Setup s = setUp(options, argv[0]);
  ModuleCamera& camera = *s.camera;
  const std::vector<int>& frames = s.frames;

  // The scene, timed; the files it named (an OBJ's material files) are inputs too.
  Progress progress(isatty(STDERR_FILENO) == 1);
  const auto startLoad = Clock::now();
  const Scene scene = loadModel(s.picture, progress);
  const double loadSeconds = secondsSince(startLoad);
  checkOutputs(s.outputs);

  // The framing and every frame's pose.
  planShot(s.shot, scene, camera, !s.loaded && !s.shot.description.hasFilmSizeKey());
  const std::vector<FramePose> poses = poseFrames(s.shot, camera);
  const std::string savedText = options.has("--save") ? savedShotText(options, s.shot, s.picture) : std::string();

  if (options.has("--print-settings")) {
    printSettings(camera, s.shot, poses[static_cast<std::size_t>(frames.front())], frames.front());
    if (options.has("--save")) saveShot(options, camera, savedText, progress);
    return 0;
  }
  const ExitCode filmCode = s.filmFromFile ? kExitInput : kExitUsage;
  const RenderSettings settings = renderSettingsFor(s.picture, s.shot.description, frames.size(), s.threads, filmCode);

  const auto startBuild = Clock::now();
  const RayScene rays(scene, progress.to("building the ray structure"));
  progress.finish();
  const double buildSeconds = secondsSince(startBuild);

  // Every frame to render must see the scene before the first picture is written.
  // Rays beyond reach come from the options' values unless a file gave where they start.
  checkVisibility(s.shot, scene, rays, camera, poses, frames, s.reachFromFile ? kExitInput : kExitUsage);
  const bool drawing = s.output.drawing;
  RenderTotals total;
  if (drawing) {
    drawFrames(scene, rays, camera, poses, frames, settings, s.picture, s.output, s.page, projectionText(options), progress);
  } else {
    total = renderFrames(scene, rays, camera, poses, frames, settings, s.picture, s.output, progress);
  }
  if (options.has("--save")) saveShot(options, camera, savedText, progress);

  printTotals(scene, loadSeconds, buildSeconds, drawing ? nullptr : &total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const CommandError& e) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, e.what());
    return e.tag();
  } catch (const RenderError& e) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, e.what());
    return exitCodeOf(e.tag());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: error: out of memory\n", kProgram);
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, printable(e.what()).c_str());
    return kExitFailure;
  } catch (...) {
    std::fprintf(stderr, "%s: error: a library failed without saying why\n", kProgram);
    return kExitFailure;
  }
}
