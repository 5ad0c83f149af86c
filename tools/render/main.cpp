// velqua-render: the Velqua camera at work as pictures. Loads the camera module, drives it as
// the host does, ray-casts a scene through its rays and draws the preview over the picture.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "camera_description.h"
#include "module_camera.h"
#include "png_file.h"
#include "render.h"
#include "render_error.h"
#include "scene.h"
#include "shot.h"

using namespace velqua;
using namespace velqua::render;

namespace {

constexpr char kProgram[] = "velqua-render";

// Shows the fraction done of the current frame on a terminal; says nothing elsewhere.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  void show(int frame, int frames, double fraction) {
    if (!enabled_) return;
    const int width = 40;
    // Rounds to the nearest of 40 cells: 0.33 gives 13, so 13 hashes are printed and the empty
    // string is padded to the other 27. The string of hashes must be at least as long as width.
    const int filled = static_cast<int>(fraction * width + 0.5);
    std::fprintf(stderr, "\r  frame %d/%d [%.*s%*s] %3d%%", frame + 1, frames, filled,
                 "########################################", width - filled, "",
                 static_cast<int>(fraction * 100 + 0.5));
    std::fflush(stderr);
  }
  bool enabled() const { return enabled_; }
  void finish() {
    // Blanks the bar and returns to the start of the line, so that the next message does not run
    // into its remains.
    if (enabled_) std::fprintf(stderr, "\r%*s\r", 70, "");
  }

 private:
  bool enabled_;
};

// Frames count from 0: frame 12 of "out/velqua" is "out/velqua_0012.png". Four digits are a
// minimum, so frame 10000 simply takes five.
std::string framePath(const std::string& prefix, int frame) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%04d.png", frame);
  return prefix + suffix;
}

// A bare file name has no parent and needs no folder. The error_code form keeps a failure from
// leaving as a filesystem exception, so it can be reported as an output error naming the folder.
void makeParentFolder(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) throw RenderError(kExitOutput, parent.string() + ": cannot make the folder (" + error.message() + ")");
}

// Works from the right, so an inserted comma does not shift the places still to come: 1234567
// becomes 1234,567 and then 1,234,567. Stopping at 0 keeps a comma from the front of a number such
// as 123456.
std::string withThousands(std::uint64_t v) {
  std::string s = std::to_string(v);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
  return s;
}

// Takes the program from its arguments to the closing summary; failures leave as exceptions, which
// main turns into a message and an exit code. One camera object serves the whole run and is
// refreshed from frame to frame, so the steps below depend on their order: the channels are set or
// loaded first, then the shot is framed, the poses are taken and checked, and only then are frames
// rendered.
int run(int argc, char** argv) {
  CLI::App app{"velqua-render: renders a scene through the Velqua camera module, as the host "
               "drives it, with the module's preview drawn over the picture."};
  app.set_help_flag("-h,--help", "Show the options and exit");

  std::string modulePath, cameraFile, preset, objFile, savePath, loadPath;
  std::string output = "out/velqua";
  bool sheet = false, noOverlay = false, noShadows = false;
  // A thread count of 0 means the option was not given, as its range check starts at 1.
  int width = 640, samples = 3, occlusion = 4, threads = 0;
  // Camera options go through the description reader, which names what is wrong and where.
  struct CameraOption {
    std::string name, word;
    std::vector<std::string> values;
  };
  // The parser keeps references to each option's values until it has parsed the arguments. A deque
  // leaves its elements in place as it grows at the end, where a vector could move them.
  std::deque<CameraOption> cameraOptions;
  auto cameraOption = [&](const std::string& name, const std::string& word, int count,
                          const std::string& help) {
    CameraOption& option = cameraOptions.emplace_back(CameraOption{name, word, {}});
    // The fixed count without extra arguments makes each option take exactly its own numbers. They
    // stay as text, for the description reader to judge.
    app.add_option(name, option.values, help)
        ->expected(count)
        ->allow_extra_args(false)
        ->type_name("NUM");
  };

  app.add_option("--module", modulePath, "The camera module file (default: Velqua.so beside the program or in its build tree)");
  app.add_option("--camera", cameraFile, "A camera description file (see the README)");
  app.add_option("--preset", preset, "A named parallel projection: orthographic, cavalier, cabinet, military, isometric");
  app.add_option("--obj", objFile, "Render this Wavefront OBJ scene instead of the demo scene");
  app.add_option("-o,--output", output, "Output path prefix: PREFIX_0000.png per frame, or PREFIX_sheet.png")->capture_default_str();
  app.add_flag("--sheet", sheet, "Write one contact sheet of all frames instead of one picture per frame");
  app.add_option("--width", width, "Picture width in pixels (the height follows the film's aspect)")->check(CLI::Range(8, 16384))->capture_default_str();
  app.add_option("--samples", samples, "Samples per pixel along each axis (N*N rays a pixel)")->check(CLI::Range(1, 16))->capture_default_str();
  app.add_option("--occlusion", occlusion, "Ambient-occlusion rays per sample, 0 for none")->check(CLI::Range(0, 64))->capture_default_str();
  app.add_flag("--no-shadows", noShadows, "No shadow rays");
  app.add_flag("--no-overlay", noOverlay, "Do not draw the preview projection over the picture");
  app.add_option("--threads", threads, "Render threads (default: every core)")->check(CLI::Range(1, 1024));
  app.add_option("--save", savePath, "Save the camera through the module into a camera file (.vcam)");
  app.add_option("--load", loadPath, "Load the camera from a camera file saved with --save");
  cameraOption("--film", "film", 2, "Film width and height, film units");
  cameraOption("--position", "position", 3, "Camera position (the camera stays there)");
  cameraOption("--target", "target", 3, "The point the centre ray passes through (default: the scene's centre)");
  cameraOption("--distance", "distance", 1, "How far back along its rays the camera stands from the target");
  cameraOption("--heading", "heading", 1, "Camera heading, degrees");
  cameraOption("--pitch", "pitch", 1, "Camera pitch, degrees (positive looks down)");
  cameraOption("--bank", "bank", 1, "Camera bank, degrees");
  cameraOption("--frames", "frames", 1, "Number of frames");
  cameraOption("--time", "time", 2, "Host times of the first and the last frame");
  cameraOption("--film-size", "key FilmSize 0", 1, "Screen height, world units (one key)");
  cameraOption("--hshift", "key HShift 0", 1, "Horizontal shift, fraction of the screen width (one key)");
  cameraOption("--vshift", "key VShift 0", 1, "Vertical shift, fraction of the screen height (one key)");
  cameraOption("--htilt", "key HTilt 0", 1, "Heading tilt of the rays, degrees (one key)");
  cameraOption("--vtilt", "key VTilt 0", 1, "Pitch tilt of the rays, degrees (one key)");

  // The help request is itself a kind of ParseError in CLI11, so it must be caught first, or
  // asking for help would end as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    // Keeps the report on one line, as main prints it after the program's name.
    for (char& c : what) if (c == '\n') c = ' ';
    throw RenderError(kExitUsage, what);
  }

  // The shot: preset, then description file, then options, each over the one before.
  Shot shot;
  // The default camera applies only when no preset, description file or saved camera is named.
  // Options alone do not suppress it; they change it.
  if (preset.empty() && cameraFile.empty() && loadPath.empty()) {
    readDescriptionText(defaultDescription(), "default camera", shot.description);
  }
  if (!preset.empty()) applyPreset(preset, shot.description);
  if (!cameraFile.empty()) readDescriptionFile(cameraFile, shot.description);
  // Options are applied in the order they were registered above, not as typed. Each becomes a line
  // of description text: --film-size 2.5 reads as "key FilmSize 0 2.5".
  for (const CameraOption& option : cameraOptions) {
    if (option.values.empty()) continue;
    std::string line = option.word;
    for (const std::string& v : option.values) line += " " + v;
    readDescriptionText(line, "option " + option.name, shot.description, false);
  }
  // Checked once all layers are in, since a later one may complete or replace what an earlier one
  // left.
  validateDescription(shot.description);
  if (!loadPath.empty()) {
    // A loaded camera brings its own channels: keys given beside it would be left unused.
    for (int c = 0; c < kChannelCount; ++c) {
      if (!shot.description.keys[c].empty()) {
        throw RenderError(kExitUsage, std::string("--load: the camera file brings its own channels, "
                                                  "so a ") + kChannels[c].name +
                                          " key (from a preset, the description or an option) "
                                          "would be left unused");
      }
    }
  }

  const Scene scene = objFile.empty() ? demoScene() : loadObjScene(objFile);
  for (const std::string& w : scene.warnings) std::fprintf(stderr, "%s: warning: %s\n", kProgram, w.c_str());
  const RayScene rays(scene);

  // Settled only after the command line is parsed, so that --module wins over the search that
  // starts from the program's own path.
  if (modulePath.empty()) modulePath = defaultModulePath(argv[0]);
  ModuleCamera camera(modulePath);
  if (!loadPath.empty()) {
    camera.load(loadPath);
    // Without times of its own, the shot spans the loaded channels' keys.
    CameraDescription& d = shot.description;
    // Times given by the user stand: keySpan is then not even called. Otherwise a successful call
    // fills in both times, and they count as given from here on.
    if (!d.hasTimes && camera.keySpan(&d.startTime, &d.endTime)) d.hasTimes = true;
  } else {
    setChannelKeys(shot, camera);
  }
  // The last argument is true only when the camera was not loaded and no film size key was given,
  // so a size from either source is told apart from none.
  frameShot(shot, scene, camera, loadPath.empty() && !shot.description.hasFilmSizeKey());

  RenderSettings settings;
  settings.width = width;
  settings.samples = samples;
  settings.occlusionRays = occlusion;
  settings.shadows = !noShadows;
  settings.overlay = !noOverlay;
  settings.threads = threads;

  // Every frame's values are checked before anything is rendered or written.
  const std::vector<FramePose> poses = poseFrames(shot, camera);

  const Renderer renderer(scene, rays, settings);
  const int pictureWidth = settings.width;
  const int pictureHeightPx = pictureHeight(settings, poses.front().frame);
  const double exactHeight = width * shot.description.filmHeight / shot.description.filmWidth;
  // The bounds are those of heights that round to 1 to 16384: 640 pixels across a 4 x 3 film make
  // 480, while a 1000 x 0.1 film makes 0.064 and is refused. Written as a negated range, the test
  // also refuses a height that is not a number.
  if (!(exactHeight >= 0.5 && exactHeight < 16384.5)) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "a film of %g x %g at %d pixels wide makes a picture %.4g pixels high "
                  "(1 to 16384 allowed)",
                  shot.description.filmWidth, shot.description.filmHeight, width, exactHeight);
    throw RenderError(kExitUsage, text);
  }
  // The limit is 2^28 pixels over all frames: at 1920x1080, 129 frames pass and 130 do not.
  // Multiplying as double keeps the product from overflowing int.
  if (sheet && static_cast<double>(pictureWidth) * pictureHeightPx * poses.size() > 268435456.0) {
    throw RenderError(kExitUsage, "--sheet: " + std::to_string(poses.size()) + " frames of " +
                                      std::to_string(pictureWidth) + "x" +
                                      std::to_string(pictureHeightPx) +
                                      " make too large a sheet; render frames instead");
  }

  ProgressBar bar(isatty(STDERR_FILENO) == 1);
  std::vector<Image> sheetFrames;
  std::vector<std::string> written;
  RenderCounts total;
  double seconds = 0.0;
  for (std::size_t f = 0; f < poses.size(); ++f) {
    // As the host does: time, refresh, preview, then a ray for every sample.
    const auto start = std::chrono::steady_clock::now();
    // poseFrames has already taken the camera through the shot, so it must be brought back to this
    // frame's time before the preview and the rays are asked for.
    camera.refreshAt(poses[f].time);
    ProjectionMatrix matrix;
    camera.previewProjection(poses[f].frame, &matrix);
    Image picture;
    // Away from a terminal an empty function is passed, so no progress is reported at all.
    const RenderCounts counts = renderer.render(
        camera, poses[f].frame, &picture,
        bar.enabled() ? ProgressFunction([&](double done) {
          bar.show(static_cast<int>(f), static_cast<int>(poses.size()), done);
        })
                      : nullptr);
    // The clock covers refresh, preview and rendering, but not the overlay or the writing of
    // files, so the rates printed at the end leave those out.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One empty frame ends the run. Frames written before it stay on disk; with a sheet nothing
    // has been written yet.
    if (counts.cameraHits == 0) {
      bar.finish();
      char where[64];
      std::snprintf(where, sizeof where, "frame %zu (time %g)", f, poses[f].time);
      throw RenderError(kExitInput, std::string(where) +
                                        ": the camera sees nothing of the scene (it lies behind "
                                        "the camera or outside the film)");
    }
    total.cameraRays += counts.cameraRays;
    total.sceneRays += counts.sceneRays;
    if (settings.overlay) drawPreviewOverlay(scene, poses[f].frame, matrix, &picture);
    // A sheet needs all its frames at once, so they are kept in memory, moved rather than copied.
    // Separate frames are written straight away and released with each turn of the loop.
    if (sheet) {
      sheetFrames.push_back(std::move(picture));
    } else {
      const std::string path = framePath(output, static_cast<int>(f));
      makeParentFolder(path);
      writePng(path, picture);
      written.push_back(path);
    }
  }
  bar.finish();
  if (sheet) {
    const std::string path = output + "_sheet.png";
    makeParentFolder(path);
    writePng(path, contactSheet(sheetFrames));
    written.push_back(path);
  }
  // Saved last, so a run that fails while rendering or writing pictures leaves no new camera file.
  if (!savePath.empty()) {
    makeParentFolder(savePath);
    camera.save(savePath);
    written.push_back(savePath);
  }

  // The rays a pixel are the square of the samples along an axis, so the default of 3 prints 9.
  // The square is 1 only when samples is 1, which is why the plural tests that.
  std::printf("%s: %zu frame%s of %dx%d, %d ray%s a pixel, %d thread%s, module %s\n", kProgram,
              poses.size(), poses.size() == 1 ? "" : "s", pictureWidth, pictureHeightPx,
              samples * samples, samples == 1 ? "" : "s", renderer.threadCount(),
              renderer.threadCount() == 1 ? "" : "s",
              std::filesystem::path(camera.path()).lexically_normal().string().c_str());
  for (const std::string& path : written) std::printf("  wrote %s\n", path.c_str());
  // Both rates divide by the summed render time and are in millions: 2,764,800 camera rays in 2 s
  // print as 1.38 M.
  std::printf("%s camera rays in %.3f s: %.2f M camera rays/s (%.2f M scene rays/s)\n",
              withThousands(total.cameraRays).c_str(), seconds, total.cameraRays / seconds / 1e6,
              total.sceneRays / seconds / 1e6);
  return 0;
}

}  // namespace

// The one place where exceptions become exit codes: a RenderError brings its own, and any other
// standard exception gives 1. Errors go to standard error, apart from the summary on standard
// output.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const RenderError& e) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, e.what());
    return e.code();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, e.what());
    return 1;
  }
}
