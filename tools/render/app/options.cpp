// The command line: the option table, its parser, and the options' values read for the
// picture, its files and its frames.
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "model_import.h"
#include "render.h"
#include "scene.h"

namespace velqua::render {

// Does not return: the throw ends the caller at once. The code below leans on that, as where the
// parser uses form right after refusing a null one, or where a range test is followed by a cast.
// parseCommandLine turns the exception into an exit code and message for faults found while
// splitting the arguments; the functions that read values later let it pass to their own caller.
void usage(const std::string& what) { throw CommandError(kExitUsage, what); }

namespace {

// One row an option: name, other name or null, number of values, their names for the help and
// errors, help text, and a last text that is null for options that do not describe the camera. The
// number of values drives the parser, so it must agree with the value names beside it. Names and
// aliases must stay unique, since the lookup keeps the last match. Rows print in this order in the
// help, and order_ keeps pointers to them.
const OptionForm kOptions[] = {
    {"--model", "--obj", 1, "FILE", "render this model: OBJ, glTF (.gltf, .glb), FBX, STL, PLY, COLLADA (.dae), 3DS or LightWave (.lwo) (one still frame unless a camera says otherwise)", nullptr},
    {"--up", nullptr, 1, "y|z", "the model's up axis (default z for STL, else y; a COLLADA, FBX or glTF file's own is applied first)", nullptr},
    {"--handedness", nullptr, 1, "right|left", "the model's coordinates right-handed (default) or left-handed", nullptr},
    {"--preset", nullptr, 1, "NAME", "orthographic, cavalier, cabinet, military, isometric, dimetric, planometric, pixel-art or trimetric (any case)", nullptr},
    {"--axes", nullptr, 6, "XA XL YA YL ZA ZL", "the projection that draws the model's x, y and z axes at these angles (degrees) and relative lengths", nullptr},
    {"--oblique", nullptr, 2, "ANGLE RATIO", "an oblique projection: depth drawn at ANGLE degrees, RATIO of its length", nullptr},
    {"--camera", nullptr, 1, "FILE", "a camera description (see the README)", nullptr},
    {"--load", nullptr, 1, "FILE", "render a shot saved with --save (or a camera file of the module's bytes alone)", nullptr},
    {"--save", nullptr, 1, "FILE", "save the shot: the camera through the module, pose, film, frames and picture", nullptr},
    {"--output", "-o", 1, "PATH", "NAME.png for one frame or a sheet, else PREFIX_0000.png ... or FOLDER/velqua_0000.png ... (default out/velqua); NAME.svg or NAME.dxf: line drawings", nullptr},
    {"--sheet", nullptr, 0, "", "one contact sheet of the frames, each tile labelled with its frame number", nullptr},
    {"--tile", nullptr, 1, "N", "a contact sheet's largest tile side in pixels (default 480)", nullptr},
    {"--frame", nullptr, 1, "N|A-B", "render only frame N, or frames A to B, of the shot (first frame 0)", nullptr},
    {"--width", nullptr, 1, "N", "picture width in pixels (default 640); the height follows the film's aspect", nullptr},
    {"--height", nullptr, 1, "N", "picture height in pixels; with --width, the film's aspect follows", nullptr},
    {"--size", nullptr, 2, "W H", "picture width and height in pixels; the film's aspect follows", nullptr},
    {"--alpha", nullptr, 0, "", "transparent background (an RGBA picture)", nullptr},
    {"--samples", nullptr, 1, "N", "N x N rays a pixel (default 3)", nullptr},
    {"--occlusion", nullptr, 1, "N", "ambient-occlusion rays a sample (default 4, 0 for none)", nullptr},
    {"--no-shadows", nullptr, 0, "", "no shadow rays", nullptr},
    {"--overlay", nullptr, 1, "visible|all", "the preview drawn over the picture: visible edges (default) or all, hidden ones light", nullptr},
    {"--no-overlay", nullptr, 0, "", "no preview drawn over the picture", nullptr},
    {"--scale", nullptr, 1, "A:B", "a drawing in millimetres at this print scale (1:10: a metre of the model is 100 mm)", nullptr},
    {"--line-width", nullptr, 1, "MM", "a drawing's visible line width, of ISO 128's families 0.25 0.35 0.5 (default) 0.7 1 1.4 2; hidden lines the family's thinner", nullptr},
    {"--print-settings", nullptr, 0, "", "print the camera panel's five values for the shot and render nothing", nullptr},
    {"--threads", nullptr, 1, "N", "render threads (default: every core this process may use)", nullptr},
    {"--module", nullptr, 1, "PATH", "the camera module (default: Velqua.so beside the program or in its build)", nullptr},
    {"--film", nullptr, 2, "W H", "film width and height in film units (default 36 24)", "film"},
    {"--position", nullptr, 3, "X Y Z", "a fixed camera position (the rays start on its film plane)", "position"},
    {"--target", nullptr, 3, "X Y Z", "the point the film centre's ray passes through (default: the model's middle)", "target"},
    {"--distance", nullptr, 1, "D", "how far back along its rays the camera stands from the target", "distance"},
    {"--heading", nullptr, 1, "A", "camera heading in degrees (turns toward +x about +y)", "heading"},
    {"--pitch", nullptr, 1, "A", "camera pitch in degrees (positive looks down)", "pitch"},
    {"--bank", nullptr, 1, "A", "camera bank in degrees", "bank"},
    {"--frames", nullptr, 1, "N", "number of frames", "frames"},
    {"--time", nullptr, 2, "T0 T1", "host times of the first and the last frame", "time"},
    {"--film-size", nullptr, 1, "V", "Screen Height, world units (one key at time 0)", "key FilmSize 0"},
    {"--hshift", nullptr, 1, "V", "Horizontal Shift, fraction of the screen width (one key)", "key HShift 0"},
    {"--vshift", nullptr, 1, "V", "Vertical Shift, fraction of the screen height (one key)", "key VShift 0"},
    {"--htilt", nullptr, 1, "A", "Heading tilt of the rays, degrees (one key)", "key HTilt 0"},
    {"--vtilt", nullptr, 1, "A", "Pitch tilt of the rays, degrees (one key)", "key VTilt 0"},
    {"--version", nullptr, 0, "", "print the program's version", nullptr},
    {"--help", "-h", 0, "", "show the options", nullptr},
};

// An option where a value belongs: a value is missing (negative numbers are values).
bool isOptionName(const std::string& arg) {
  // Unknown names count too, so a misspelt option after one that lacks its value is not swallowed
  // as that value. A value that really starts with two dashes has to be joined on: --output=--odd.
  if (arg.rfind("--", 0) == 0) return true;
  for (const OptionForm& o : kOptions) {
    // Short names match only whole, so -h ends a value list while -5 or -0.25 passes as a value.
    if (o.alias && arg == o.alias) return true;
  }
  return false;
}

// Worded to follow both "needs" and "takes" in the parser's errors: --target gives "3 values (X Y
// Z)", --camera "a value (FILE)".
std::string countText(const OptionForm& o) {
  if (o.count == 0) return "no value";
  return std::string(o.count == 1 ? "a value" : std::to_string(o.count) + " values") + " (" + o.values + ")";
}

// The picture files -o may name; any other extension is refused.
const char* const kPictureExtensions[] = {".png", ".svg", ".dxf"};

}  // namespace

std::string helpText() {
  std::string t =
      "velqua-render: renders a scene through the Velqua camera module, driven as the host drives it,\n"
      "with the module's preview drawn over the picture.\n\n"
      "  velqua-render --model model.obj --preset cabinet -o model.png\n\n"
      "Options:\n";
  for (const OptionForm& o : kOptions) {
    // A short name before the long one ("-o, --output"); another long name after it.
    const bool longAlias = o.alias && std::string(o.alias).rfind("--", 0) == 0;
    // Gives "-o, --output" for a short alias but "--model, --obj" for a long one, so the name that
    // the errors use leads among long names.
    std::string left = longAlias ? std::string(o.name) + ", " + o.alias
                                 : std::string(o.alias ? std::string(o.alias) + ", " : "") + o.name;
    if (o.count > 0) left += std::string(" ") + o.values;
    char line[256];
    // The width 26 pads a short left column but never cuts a long one; the help text just starts
    // further right. A row that outgrows the buffer would lose its end and its line break, so keep
    // help texts well under 250 characters.
    std::snprintf(line, sizeof line, "  %-26s %s\n", left.c_str(), o.help);
    t += line;
  }
  t += "\nExit codes:\n"
       "  0  done\n"
       "  1  out of memory (or a library that failed without saying why)\n"
       "  2  a bad option or option value, options whose camera the ray tracer cannot follow, an\n"
       "     output that is an input, another output, a folder or a special file, a shot --save\n"
       "     could not save whole\n"
       "  3  an input file that is missing, no regular file, larger than any of its kind, changed\n"
       "     while read or malformed, a value from a file no render can use, a camera that sees nothing\n"
       "  4  a module that cannot be loaded or driven\n"
       "  5  an output that cannot be written (its folder, a full disk)\n";
  return t;
}

// A number as typed where one is asked for: no blanks around it (strtod and strtol would skip
// leading ones), no plus sign.
bool numberText(const std::string& v) {
  // The empty test comes first because v[0] is read next, and because strtol and strtod stop at
  // the terminator of an empty text, which the callers' end test alone would take for a complete
  // 0. The cast matters for bytes above 127, as isspace is undefined for negative values.
  return !v.empty() && v[0] != '+' && std::none_of(v.begin(), v.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Works in one pass and stops at the first fault. It checks only names, repeats and the number of
// values; whether a value makes sense is decided when integer, real or one of the functions below
// reads it.
Options::Options(const std::vector<std::string>& arguments) {
  const std::size_t argc = arguments.size();
  for (std::size_t i = 0; i < argc; ++i) {
    std::string arg = arguments[i];
    std::string inlineValue;
    bool hasInline = false;
    const std::size_t eq = arg.find('=');
    // Only the first equals sign splits, so --output=a=b.png gives the value a=b.png. Short names
    // are not split: -o=a.png stays whole and is refused as an unknown option.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.erase(eq);
      hasInline = true;
    }
    const OptionForm* form = nullptr;
    for (const OptionForm& o : kOptions) {
      // From here on form->name stands for whichever spelling was typed, so --obj is stored and
      // looked up as --model.
      if (arg == o.name || (o.alias && arg == o.alias)) form = &o;
    }
    if (!form) {
      if (arg.empty() || arg[0] != '-') usage("unexpected argument '" + arg + "' (options start with --; --help lists them)");
      usage("unknown option '" + arg + "' (--help lists the options)");
    }
    // Tested by the main name, so --obj a.stl --model b.stl is a repeat as well.
    if (values_.count(form->name)) usage(std::string(form->name) + " is given twice");
    std::vector<std::string> values;
    if (hasInline) {
      // An equals sign can carry just one value: --alpha=1 and --size=640 are both refused, the
      // latter because --size takes its two values as separate arguments.
      if (form->count != 1) usage(std::string(form->name) + " takes " + countText(*form) + ", not '=" + inlineValue + "'");
      values.push_back(inlineValue);
    } else {
      for (int k = 0; k < form->count; ++k) {
        // Stopping at an option name makes --size 640 --alpha an error about --size instead of a
        // height of "--alpha". The index moves on only once a value is accepted, so the outer loop
        // resumes after the last one taken.
        if (i + 1 >= argc || isOptionName(arguments[i + 1])) {
          usage(std::string(form->name) + " needs " + countText(*form));
        }
        values.push_back(arguments[++i]);
      }
    }
    for (const std::string& v : values) {
      // Catches both --output= and a separate empty argument, which a script passes when it quotes
      // an unset variable.
      if (v.empty()) usage(std::string(form->name) + " needs " + countText(*form) + ", not an empty one");
    }
    // order_ keeps the sequence of the command line, beside the lookup by name in values_.
    order_.push_back(form);
    values_[form->name] = values;
  }
}

// A whole number from lo to hi, or the default when the option is absent.
int Options::integer(const char* name, int lo, int hi, const char* what, int fallback, int k) const {
  // The fallback is returned as it is, without the range test, so a caller may pass a value
  // outside lo to hi.
  if (!has(name)) return fallback;
  const std::string& v = value(name, k);
  char* end = nullptr;
  // A number too large for long comes back as the largest or smallest long, which the range test
  // then refuses because lo and hi lie within those. The end pointer rejects text with a tail: for
  // 640px it stops at the p.
  const long n = std::strtol(v.c_str(), &end, 10);
  if (!numberText(v) || *end != '\0' || n < lo || n > hi) {
    usage(std::string(name) + " takes " + what + " from " + std::to_string(lo) + " to " +
          std::to_string(hi) + ", not '" + v + "'");
  }
  return static_cast<int>(n);
}

// Checks only that the text is one finite number; any limits are the caller's. Unlike integer, it
// has no fallback for an absent option.
double Options::real(const char* name, int k, const char* what) const {
  const std::string& v = value(name, k);
  char* end = nullptr;
  const double x = std::strtod(v.c_str(), &end);
  // strtod also reads "inf" and "nan" and turns 1e999 into infinity, so isfinite is needed besides
  // the end test.
  if (!numberText(v) || *end != '\0' || !std::isfinite(x)) {
    usage(std::string(name) + " takes " + what + ", not '" + v + "'");
  }
  return x;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  try {
    // Only a CommandError becomes a code and message here; any other exception, such as running
    // out of memory, goes on to the caller.
    parsed.options.emplace(arguments);
  } catch (const CommandError& e) {
    parsed.code = e.tag();
    parsed.message = e.what();
  }
  return parsed;
}

// The frames to render: all of them, or those that --frame names.
std::vector<int> selectFrames(const Options& options, int frames) {
  std::vector<int> chosen;
  if (!options.has("--frame")) {
    for (int f = 0; f < frames; ++f) chosen.push_back(f);
    return chosen;
  }
  const std::string& v = options.value("--frame");
  // The search starts at the second character so that a leading minus is not taken for the range's
  // dash: 4-7 splits at 1, while -3 stays whole and is refused below as negative.
  const std::size_t dash = v.find('-', 1);
  auto whole = [&](const std::string& text) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Either half may be empty, as in "4-", and numberText refuses that. The message quotes the
    // whole option value, not just the half that failed.
    if (!numberText(text) || *end != '\0' || n < 0) {
      usage("--frame takes a frame number N or a range A-B (first frame 0), not '" + v + "'");
    }
    return n;
  };
  const long first = whole(v.substr(0, dash));
  // A lone number becomes a range of one: 5 gives first and last both 5.
  const long last = dash == std::string::npos ? first : whole(v.substr(dash + 1));
  if (last < first) usage("--frame " + v + ": the range runs backwards");
  // With first at least 0 and not above last, this one test bounds both ends. It also keeps the
  // cast to int below exact, since frames is an int. For a shot of 24 frames, 20-23 is accepted
  // and 20-24 refused.
  if (last >= frames) {
    usage("--frame " + v + ": the shot has " + std::to_string(frames) + " frame" +
          (frames == 1 ? "" : "s") + " (0 to " + std::to_string(frames - 1) + ")");
  }
  for (long f = first; f <= last; ++f) chosen.push_back(static_cast<int>(f));
  return chosen;
}

// Settles how the outputs will be named: a prefix for numbered files, and the file itself when one
// was named. It only looks at the path; nothing is created here.
OutputPath outputPath(const Options& options) {
  namespace fs = std::filesystem;
  const std::string given = options.has("--output") ? options.value("--output") : "out/velqua";
  if (given.empty()) usage("--output needs a path");
  std::error_code error;
  // The overload with an error code does not throw. A path that does not exist yet, the usual
  // case, simply answers no to the questions asked of status below.
  const fs::file_status status = fs::status(given, error);
  // A folder, existing or written with a closing separator: the usual names within it.
  if (given.back() == '/' || given.back() == fs::path::preferred_separator || fs::is_directory(status)) {
    return {(fs::path(given) / "velqua").string(), ""};
  }
  // Refuses devices, pipes and the like, which exist but are neither a file nor a folder.
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    usage("--output " + given + " is not a file or a folder; the pictures need files of their own");
  }
  std::string extension = fs::path(given).extension().string();
  // Only this copy is lowered, for the comparisons. The path keeps the case it was typed in.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : kPictureExtensions) {
    if (extension == known) {
      // For out/a.SVG the prefix is out/a, the file out/a.SVG, drawing is true and dxf false. A
      // DXF sets both flags, which framePath counts on.
      return {given.substr(0, given.size() - extension.size()), given, extension != ".png", extension == ".dxf"};
    }
  }
  // A short run of letters and digits after the dot reads as a file type.
  const bool typed = extension.size() >= 2 && extension.size() <= 5 &&
                     std::isalpha(static_cast<unsigned char>(extension[1])) &&
                     std::all_of(extension.begin() + 1, extension.end(),
                                 [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  // Refuses .jpg or .jpeg instead of writing name.jpg_0000.png. A digit after the dot does not
  // read as a type, so take1.25 is a plain prefix, and so is a longer ending such as .final.
  if (typed) {
    usage("--output " + given + ": the pictures are PNG files (or SVG or DXF drawings); give NAME.png, "
          "NAME.svg, NAME.dxf, a folder, or a prefix without an extension");
  }
  return {given, ""};
}

// Frame 3 of several: prefix_0003.png (or .svg); one frame to a named file: that file.
std::string framePath(const OutputPath& output, int frame, bool single) {
  if (single && !output.file.empty()) return output.file;
  char suffix[32];
  // DXF is asked first because drawing is true for it too. The number is padded to four digits but
  // not cut: frame 12345 gives _12345.png.
  std::snprintf(suffix, sizeof suffix, output.dxf ? "_%04d.dxf" : output.drawing ? "_%04d.svg" : "_%04d.png", frame);
  return output.prefix + suffix;
}

std::string sheetPath(const OutputPath& output) {
  // A named file is used as it is, even when the sheet holds many frames; otherwise out/velqua
  // gives out/velqua_sheet.png. Always a PNG name here, as checkDrawing refuses a sheet for
  // drawings.
  return output.file.empty() ? output.prefix + "_sheet.png" : output.file;
}

// The picture settings: a loaded shot's, then the options over them. Sets *exactSize when the
// options fix both sides of the picture (the film's aspect then follows).
void readPictureOptions(const Options& options, PictureSettings& picture, bool* exactSize) {
  // The picture passed in supplies the defaults: each setting without an option keeps the value it
  // arrived with, so a loaded shot must be read into it before this call.
  if (options.has("--model")) {
    picture.scene = options.value("--model");
    if (modelFormatOf(picture.scene) == ModelFormat::kUnknown) {
      usage("--model " + picture.scene + ": not a model format velqua-render reads (" + modelExtensions() + ")");
    }
    // Set before --up is read so that the option wins. A new model thus replaces the up axis of a
    // loaded shot, while its handedness stays unless --handedness is given.
    picture.axes.up = defaultUpAxis(modelFormatOf(picture.scene));
  }
  if (options.has("--up") && !parseUpAxis(options.value("--up"), &picture.axes.up)) {
    usage("--up takes y or z, not '" + options.value("--up") + "'");
  }
  if (options.has("--handedness") && !parseHandedness(options.value("--handedness"), &picture.axes.handedness)) {
    usage("--handedness takes right or left, not '" + options.value("--handedness") + "'");
  }
  // The picture's size: --size, or --width and --height, set both (the film's aspect follows);
  // --width alone lets the height follow the film, --height alone the width.
  *exactSize = false;
  if (options.has("--size")) {
    if (options.has("--width") || options.has("--height")) usage("--size gives the width and height; leave out --width and --height");
    // The last argument picks the value, 0 for the width and 1 for the height. The fallback of 0
    // is never used, as --size is known to be present.
    picture.width = options.integer("--size", kSmallestPictureSide, kLargestPictureSide, "a picture width and height in pixels", 0, 0);
    picture.height = options.integer("--size", kSmallestPictureSide, kLargestPictureSide, "a picture width and height in pixels", 0, 1);
    *exactSize = true;
  } else {
    picture.width = options.integer("--width", kSmallestPictureSide, kLargestPictureSide, "a picture width in pixels", picture.width);
    if (options.has("--height")) {
      picture.height = options.integer("--height", kSmallestPictureSide, kLargestPictureSide, "a picture height in pixels", 0);
      *exactSize = options.has("--width");
    } else if (options.has("--width")) {
      // Drops the height the picture arrived with. Otherwise --width 1280 over a shot of 640 x 480
      // would leave 480 standing instead of letting the film decide.
      picture.height = 0;
    }
  }
  picture.samples = options.integer("--samples", 1, 16, "a number of samples along each axis", picture.samples);
  picture.occlusion = options.integer("--occlusion", 0, 64, "a number of occlusion rays", picture.occlusion);
  picture.tile = options.integer("--tile", 16, kLargestPictureSide, "a tile side in pixels", picture.tile);
  // These flags work one way only: leaving one out keeps the loaded setting and does not reset it.
  if (options.has("--no-shadows")) picture.shadows = false;
  if (options.has("--alpha")) picture.alpha = true;
  if (options.has("--sheet")) picture.sheet = true;
  if (options.has("--overlay")) {
    const std::string& v = options.value("--overlay");
    if (v == "visible") picture.overlay = Overlay::kVisible;
    else if (v == "all") picture.overlay = Overlay::kAll;
    else usage("--overlay takes visible or all, not '" + v + "'");
    if (options.has("--no-overlay")) usage("--overlay and --no-overlay contradict each other");
  }
  // Runs after --overlay, whose branch has already refused the two together.
  if (options.has("--no-overlay")) picture.overlay = Overlay::kNone;
}

// Needs the results of both outputPath and readPictureOptions, since a sheet or a missing overlay
// may come from a loaded shot as well as from the options.
void checkDrawing(const OutputPath& output, const PictureSettings& picture) {
  if (!output.drawing) return;
  if (picture.sheet) usage("--sheet makes a PNG picture; a drawing (SVG or DXF) is one frame a file");
  if (picture.overlay == Overlay::kNone) usage("a drawing (SVG or DXF) is the overlay's lines; leave out --no-overlay");
}

// The page of a drawing: --scale and --line-width, refused for a picture.
DrawingPage drawingPage(const Options& options, bool drawing) {
  // Starts from the page's own defaults, which stand for whichever of the two options is absent.
  DrawingPage page;
  for (const char* name : {"--scale", "--line-width"}) {
    // Tested before either value is parsed, so --scale with a PNG is refused for the kind of
    // output, whatever its value.
    if (options.has(name) && !drawing) usage(std::string(name) + " is for line drawings (-o NAME.svg or NAME.dxf)");
  }
  if (options.has("--scale") && !parseScale(options.value("--scale"), &page.paperPerModel)) {
    usage("--scale takes a print scale such as 1:10 or 2:1, not '" + options.value("--scale") + "'");
  }
  if (options.has("--line-width")) {
    const std::string& v = options.value("--line-width");
    char* end = nullptr;
    page.lineWidth = std::strtod(v.c_str(), &end);
    // hiddenLineWidth both tests that the width belongs to a family and fills in the thinner width
    // for hidden lines, so it must come last, once the text is known to be a complete number;
    // 0.5mm already fails at the end test.
    if (v.empty() || *end != '\0' || !hiddenLineWidth(page.lineWidth, &page.hiddenWidth)) {
      usage("--line-width takes one of ISO 128's widths 0.25 0.35 0.5 0.7 1 1.4 2 (mm), not '" + v + "'");
    }
  }
  return page;
}

}  // namespace velqua::render
