// velqua-render's command line read in-process: what each option's values give, and every
// refusal a usage fault (exit 2) with the one line the user sees.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "shot_options.h"
#include "render.h"
#include "support/temp_folder.h"
#include "vector_math.h"

namespace velqua::render {
namespace {

// The command line split at blanks, as a shell splits it; "=" alone stands for an empty word.
std::vector<std::string> words(const std::string& line) {
  // Extraction with >> skips runs of blanks, so an empty line gives no words at all and "--size
  // 64" gives the same two as with one blank.
  std::vector<std::string> out;
  std::istringstream in(line);
  // The swap needs the whole word to be "=". So "--width =" becomes two words, the second empty,
  // while "--width=" and "--size=64" stay single words and reach the parser as typed.
  for (std::string w; in >> w;) out.push_back(w == "=" ? std::string() : w);
  return out;
}

// A row of a refusal table. Both pointers refer to string literals, so rows can be copied or
// listed in braces without anything to own.
struct Refused {
  const char* line;
  const char* message;  // the whole error line after "velqua-render: error: ", or "" for none
};

// The refusal a step makes of the command line, or "" when it takes it.
std::string refusal(const std::string& line, const std::function<void(const Options&)>& step) {
  // The parsed result stays in this local until the step returns, because the step gets a
  // reference to the options inside it. A refusal by the parser returns before the step runs, so
  // one table can mix parser and step messages.
  const ParsedCommandLine parsed = parseCommandLine(words(line));
  if (!parsed.options) {
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a string. The message still comes back, so a wrong code and a
    // wrong text both show.
    EXPECT_EQ(parsed.code, kExitUsage) << line;
    return parsed.message;
  }
  try {
    step(*parsed.options);
  } catch (const CommandError& e) {
    // CommandError is the one type caught here. Any other exception leaves this function and fails
    // the test instead of passing for a refusal.
    EXPECT_EQ(e.tag(), kExitUsage) << line;
    return e.what();
  }
  // An accepted line gives the same "" that a table row uses for "none", so a table can also hold
  // lines that must be taken.
  return "";
}

// Each case's command line, parsed and given to the step, refused with its message.
template <std::size_t N>
void expectRefusals(const Refused (&cases)[N], const std::function<void(const Options&)>& step) {
  // The table comes in as a reference to an array, which lets N be deduced and the loop know its
  // length. The trace adds the command line to a failure, since the assertion's own place in the
  // source is the same for all rows.
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.line);
    // The left side is a std::string, so this compares text with the literal, not two addresses.
    EXPECT_EQ(refusal(c.line, step), c.message);
  }
}

// The steps the run takes with the options, as far as each case needs.
void readPicture(const Options& o, PictureSettings& picture) {
  // readPictureOptions needs somewhere to write this flag; callers of this helper look at the
  // picture alone.
  bool exact = false;
  readPictureOptions(o, picture, &exact);
}
// For cases that care about the refusal and not the settings read. As the name is overloaded, it
// can't be passed to expectRefusals directly, and the tests wrap it in a lambda to pick a version.
void readPicture(const Options& o) {
  PictureSettings picture;
  readPicture(o, picture);
}
// Runs both reading steps in their working order: the picture's size and the exact flag come from
// the first call and feed the second. The aspect clash of "--size 64 64 --film 36 24" shows only
// when both have run.
void describe(const Options& o) {
  Shot shot;
  PictureSettings picture;
  bool exact = false, filmFromFile = false, reachFromFile = false;
  readPictureOptions(o, picture, &exact);
  describeShot(o, false, exact, shot, picture, &filmFromFile, &reachFromFile);
}


// These rows fix where a value list ends: a word that is itself an option, such as --no-shadows or
// -o, is not taken as the value of the one before. Other names count as the same option, so "--obj
// a.obj --model b.stl" is a repeat, reported under --model.
TEST(CommandLine, TheParserRefusesWhatNoOptionReads) {
  const Refused cases[] = {
      {"--frobnicate", "unknown option '--frobnicate' (--help lists the options)"},
      {"-x", "unknown option '-x' (--help lists the options)"},
      {"stray", "unexpected argument 'stray' (options start with --; --help lists them)"},
      {"--hshift 0.1 --hshift 0.2", "--hshift is given twice"},
      {"--obj a.obj --model b.stl", "--model is given twice"},
      {"-o a.png --output b.png", "--output is given twice"},
      {"--threads --no-shadows", "--threads needs a value (N)"},
      {"--threads", "--threads needs a value (N)"},
      {"--frame -o out/p", "--frame needs a value (N|A-B)"},
      {"--size 100", "--size needs 2 values (W H)"},
      {"--film 36 -o out/x.png", "--film needs 2 values (W H)"},
      {"--position 1 2", "--position needs 3 values (X Y Z)"},
      {"--width =", "--width needs a value (N), not an empty one"},
      {"--width=", "--width needs a value (N), not an empty one"},
      {"--size=64", "--size takes 2 values (W H), not '=64'"},
      {"--sheet=1", "--sheet takes no value, not '=1'"},
  };
  // The step does nothing, so a message can come from the parser alone.
  expectRefusals(cases, [](const Options&) {});
}

// The counterpart of the refusals above: a leading dash does not end the values when a number
// follows, so -0.25 and -1 -2 -3 are read as values while -o begins a new option.
TEST(CommandLine, ValuesFollowTheirOptionInlineOrAsNegativeNumbers) {
  const ParsedCommandLine parsed =
      parseCommandLine(words("--hshift -0.25 --width=64 -o out/p.png --position -1 -2 -3 --alpha"));
  // Fatal on purpose: the next line dereferences the options, which are absent after a refusal.
  ASSERT_TRUE(parsed.options) << parsed.message;
  const Options& o = *parsed.options;
  EXPECT_EQ(o.value("--hshift"), "-0.25");
  EXPECT_EQ(o.value("--width"), "64");
  EXPECT_EQ(o.value("--output"), "out/p.png");
  EXPECT_EQ(o.values("--position"), (std::vector<std::string>{"-1", "-2", "-3"}));
  EXPECT_TRUE(o.has("--alpha"));
  EXPECT_FALSE(o.has("--sheet"));
  // The camera's options are read in the order given.
  ASSERT_EQ(o.order().size(), 5u);
  // Entries are options, not words: --hshift, --width, --output, --position, --alpha. --position
  // is therefore at index 3, and its three values add no entries of their own.
  EXPECT_STREQ(o.order()[0]->name, "--hshift");
  EXPECT_STREQ(o.order()[3]->name, "--position");
  // Another name is the same option.
  EXPECT_EQ(parseCommandLine(words("--obj box.obj")).options->value("--model"), "box.obj");
}

// The picture's options: numbers within their range as typed, and the combinations that
// contradict each other refused.
TEST(CommandLine, PictureOptionsRefuseBadNumbersAndContradictions) {
  // The width rows sit just outside both ends, 7 and 16385. "+64", "64px" and "6.4e1" would all
  // pass as 64 with a lenient reader, so they show that the whole word must be a plain integer.
  // For --size the message quotes the one bad word, 0, and not the pair.
  const Refused cases[] = {
      {"--width wide", "--width takes a picture width in pixels from 8 to 16384, not 'wide'"},
      {"--width 7", "--width takes a picture width in pixels from 8 to 16384, not '7'"},
      {"--width 16385", "--width takes a picture width in pixels from 8 to 16384, not '16385'"},
      {"--width +64", "--width takes a picture width in pixels from 8 to 16384, not '+64'"},
      {"--width 64px", "--width takes a picture width in pixels from 8 to 16384, not '64px'"},
      {"--width 6.4e1", "--width takes a picture width in pixels from 8 to 16384, not '6.4e1'"},
      {"--height 30000", "--height takes a picture height in pixels from 8 to 16384, not '30000'"},
      {"--size 64 0", "--size takes a picture width and height in pixels from 8 to 16384, not '0'"},
      {"--samples 17", "--samples takes a number of samples along each axis from 1 to 16, not '17'"},
      {"--samples 0", "--samples takes a number of samples along each axis from 1 to 16, not '0'"},
      {"--occlusion -1", "--occlusion takes a number of occlusion rays from 0 to 64, not '-1'"},
      {"--tile 8", "--tile takes a tile side in pixels from 16 to 16384, not '8'"},
      {"--size 64 48 --width 64", "--size gives the width and height; leave out --width and --height"},
      {"--size 64 48 --height 64", "--size gives the width and height; leave out --width and --height"},
      {"--overlay hidden", "--overlay takes visible or all, not 'hidden'"},
      {"--overlay all --no-overlay", "--overlay and --no-overlay contradict each other"},
      {"--up x", "--up takes y or z, not 'x'"},
      {"--handedness ambi", "--handedness takes right or left, not 'ambi'"},
      {"--model box.xyz",
       "--model box.xyz: not a model format velqua-render reads (.obj, .gltf, .glb, .fbx, .stl, .ply, .dae, "
       ".3ds, .lwo)"},
  };
  expectRefusals(cases, [](const Options& o) { readPicture(o); });
  // --threads is read alone, with the same rule.
  EXPECT_EQ(refusal("--threads 0", [](const Options& o) { o.integer("--threads", 1, 1024, "a number of threads", 0); }),
            "--threads takes a number of threads from 1 to 1024, not '0'");
}

TEST(CommandLine, PictureSizeFixesBothSidesOrLetsOneFollowTheFilm) {
  // One accepted size command with the picture it must give.
  struct Case {
    const char* line;
    int width, height;  // the height 0: from the film
    bool exact;
  };
  // With no size option the defaults stay: width 640 and the height 77 set below. A width alone
  // resets the height to 0, a height alone keeps the width at 640, and exact is true just where
  // both sides are given.
  const Case cases[] = {
      {"", 640, 77, false},          {"--width 96", 96, 0, false}, {"--size 64 40", 64, 40, true},
      {"--width 96 --height 50", 96, 50, true}, {"--height 30", 640, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PictureSettings picture;
    picture.height = 77;  // a loaded shot's, which --width alone gives up
    // Starting from the opposite of the expected value makes the test fail if the call leaves the
    // flag unwritten.
    bool exact = !c.exact;
    // The parsed temporary lives until the end of this full expression, so the reference passed in
    // is valid during the call.
    readPictureOptions(*parseCommandLine(words(c.line)).options, picture, &exact);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(exact, c.exact);
  }
  // A model's own up axis, then --up and --handedness over it.
  PictureSettings picture;
  bool exact = false;
  // The .stl ending alone sets the up axis to Z here, as no --up is given.
  readPictureOptions(*parseCommandLine(words("--model part.stl --no-overlay --alpha")).options, picture, &exact);
  EXPECT_EQ(picture.axes.up, UpAxis::kZ);
  EXPECT_EQ(picture.overlay, Overlay::kNone);
  EXPECT_TRUE(picture.alpha);
  // The same picture is used again, so it still holds Z from the call before, and .stl asks for Z
  // once more. Y can come from --up alone.
  readPictureOptions(*parseCommandLine(words("--model part.stl --up y --handedness left")).options, picture, &exact);
  EXPECT_EQ(picture.axes.up, UpAxis::kY);
  EXPECT_EQ(picture.axes.handedness, Handedness::kLeft);
}

// The shot's camera as the options describe it: each value checked as it is read, and the
// projections and picture sizes that contradict each other refused.
TEST(CommandLine, CameraOptionsRefuseValuesNoShotCanUse) {
  // Several rows rest on arithmetic. A height of 16000 on a 36 x 24 film gives 16000 * 36 / 24 =
  // 24000 pixels, above 16384. A 64 x 64 picture has aspect 1, the film 1.5. The --axes values are
  // angle and length pairs, so angles 0, 180 and 0 share one line. 1e39 is above what a float can
  // hold, yet must get the same message as 1e19.
  const Refused cases[] = {
      {"--preset fisheye",
       "unknown preset 'fisheye' (known: orthographic, cavalier, cabinet, military, isometric, dimetric, "
       "planometric, pixel-art, trimetric)"},
      {"--frames 0", "option --frames: frame count must be 1 to 10000"},
      {"--frames 1-2", "option --frames: frame count is not a number: '1-2' (--frame 1-2 renders those frames)"},
      {"--htilt 95", "option --htilt: HTilt must lie between -90 and 90 degrees"},
      {"--htilt nan", "option --htilt: HTilt value is not a finite number: 'nan'"},
      {"--position 0 inf 0", "option --position: position is not a finite number: 'inf'"},
      {"--position 1 2 +3", "--position takes X Y Z as numbers, not '+3'"},
      {"--size 64 64 --film 36 24", "--film 36 24 and a picture of 64 x 64 differ in aspect; give one of them"},
      {"--height 16000", "--height 16000 with a film of 36 x 24 makes a picture 24000 pixels wide (8 to 16384 allowed)"},
      {"--axes 0 1 180 1 0 0.5", "--axes: the three axes are drawn on one line, which no camera sees"},
      {"--axes 0 0 90 0 45 0", "--axes: at least one axis needs a length above 0"},
      {"--axes 0 1 90 inf 45 1", "--axes: the angles and lengths must be finite numbers"},
      {"--axes 0 1 90 1 left 1", "--axes: 'left' is not a number"},
      {"--axes 30 1 90 1 330 1 --preset cabinet", "--axes gives the whole projection; leave out --preset and --oblique"},
      {"--axes 30 1 90 1 330 1 --oblique 45 1", "--axes gives the whole projection; leave out --preset and --oblique"},
      {"--oblique 45 -1",
       "--oblique takes a finite angle in degrees and a depth ratio of 0 or more (cavalier 45 1, cabinet 45 0.5)"},
      {"--oblique x 1", "--oblique takes an angle in degrees and a depth ratio, not 'x'"},
      // Lengths and places beyond what the ray tracer follows (1e15), as given.
      {"--film-size 1e19", "--film-size 1e19: beyond the 1e+15 the ray tracer follows"},
      {"--film-size 1e39", "--film-size 1e39: beyond the 1e+15 the ray tracer follows"},
      {"--hshift 1e30", "--hshift 1e30: beyond the 1e+15 the ray tracer follows"},
      {"--distance 1e30", "--distance 1e30: beyond the 1e+15 the ray tracer follows"},
      {"--position 0 0 -1e30", "--position 0 0 -1e30: beyond the 1e+15 the ray tracer follows"},
      {"--target 1e30 0 0", "--target 1e30 0 0: beyond the 1e+15 the ray tracer follows"},
      {"--film 2e15 1", "--film 2e15 1: beyond the 1e+15 the ray tracer follows"},
  };
  expectRefusals(cases, describe);
}

TEST(CommandLine, ExactPictureSizeGivesTheFilmItsAspect) {
  // The film keeps its width and takes the picture's aspect.
  PictureSettings picture;
  bool exact = false, filmFromFile = false, reachFromFile = false;
  Shot alone;
  // The options are held by value: the parsed result is a temporary that ends with this statement,
  // and a reference into it would dangle in the two calls below.
  const Options sized = *parseCommandLine(words("--size 64 40 --frames 2 --heading 30")).options;
  readPictureOptions(sized, picture, &exact);
  describeShot(sized, false, exact, alone, picture, &filmFromFile, &reachFromFile);
  EXPECT_EQ(alone.description.filmWidth, 36.0);
  // 36 * 40 / 64 = 22.5, which a double holds exactly, so plain equality is enough.
  EXPECT_EQ(alone.description.filmHeight, 22.5);
  EXPECT_EQ(alone.description.frames, 2);
  // 30 degrees become pi / 6 radians. The conversion can round differently from the division here,
  // hence the comparison that allows a few last-place units.
  EXPECT_DOUBLE_EQ(alone.description.heading, kPi / 6);
  EXPECT_FALSE(filmFromFile);
  EXPECT_FALSE(reachFromFile);
  // A height alone gives the picture the film's width.
  PictureSettings tall;
  const Options high = *parseCommandLine(words("--height 100")).options;
  // The flag still holds true from the 64 x 40 picture; this call writes it anew, and a height
  // alone makes it false.
  readPictureOptions(high, tall, &exact);
  Shot still;
  describeShot(high, false, exact, still, tall, &filmFromFile, &reachFromFile);
  // describeShot writes the width back into the picture: 100 * 36 / 24 = 150.
  EXPECT_EQ(tall.width, 150);
}

TEST(CommandLine, FramesAreAllOrTheOnesNamed) {
  // The second argument is the shot's frame count, and the frames returned count from 0.
  auto frames = [](const std::string& line, int count) {
    return selectFrames(*parseCommandLine(words(line)).options, count);
  };
  EXPECT_EQ(frames("", 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(frames("--frame 2", 3), (std::vector<int>{2}));
  // Both ends of a range belong to it, so 1-3 needs a shot of at least 4 frames.
  EXPECT_EQ(frames("--frame 1-3", 4), (std::vector<int>{1, 2, 3}));
  // For a shot of 3 frames the last is 2, which makes 3 the first number outside. "-1" passes the
  // parser as a negative number and is refused here, by selectFrames.
  const Refused cases[] = {
      {"--frame 3", "--frame 3: the shot has 3 frames (0 to 2)"},
      {"--frame 2-1", "--frame 2-1: the range runs backwards"},
      {"--frame x", "--frame takes a frame number N or a range A-B (first frame 0), not 'x'"},
      {"--frame -1", "--frame takes a frame number N or a range A-B (first frame 0), not '-1'"},
      {"--frame 1-", "--frame takes a frame number N or a range A-B (first frame 0), not '1-'"},
  };
  expectRefusals(cases, [](const Options& o) { selectFrames(o, 3); });
  // Checked apart from the table because it needs a shot of one frame, where the message says
  // "frame" in the singular.
  EXPECT_EQ(refusal("--frame 0-1", [](const Options& o) { selectFrames(o, 1); }),
            "--frame 0-1: the shot has 1 frame (0 to 0)");
}

// The fixture supplies dir_, a folder that exists on disk, for the case where the output names one
// without a trailing separator.
class OutputOptions : public test::TempFolderTest {};

TEST_F(OutputOptions, PathsNameFramesSheetsAndDrawings) {
  auto output = [](const std::string& line) { return outputPath(*parseCommandLine(words(line)).options); };
  const OutputPath prefix = output("-o out/shot");
  // A prefix gets a four-digit frame number whatever the last argument says. A full file name, as
  // below, is used as it stands when that argument is true and numbered when it is false.
  EXPECT_EQ(framePath(prefix, 3, false), "out/shot_0003.png");
  EXPECT_EQ(framePath(prefix, 0, true), "out/shot_0000.png");
  EXPECT_EQ(sheetPath(prefix), "out/shot_sheet.png");
  // The ending is matched without regard to case. The name itself keeps the case typed, while a
  // numbered name gets its ending in lower case: one.PNG, but one_0005.png.
  const OutputPath named = output("-o out/one.PNG");
  EXPECT_FALSE(named.drawing);
  EXPECT_EQ(framePath(named, 5, true), "out/one.PNG");
  EXPECT_EQ(framePath(named, 5, false), "out/one_0005.png");
  // A full name serves for the sheet too, without the _sheet that a prefix gets.
  EXPECT_EQ(sheetPath(named), "out/one.PNG");
  const OutputPath svg = output("-o x.svg");
  EXPECT_TRUE(svg.drawing);
  EXPECT_EQ(framePath(svg, 0, true), "x.svg");
  EXPECT_EQ(framePath(svg, 2, false), "x_0002.svg");
  const OutputPath dxf = output("-o x.Dxf");
  EXPECT_TRUE(dxf.dxf);
  EXPECT_EQ(framePath(dxf, 2, false), "x_0002.dxf");
  // Without -o the pictures go to the folder out under the usual name.
  EXPECT_EQ(framePath(output(""), 1, false), "out/velqua_0001.png");
  // A folder, there or written with its separator: the usual names within it.
  EXPECT_EQ(framePath(output("-o new/"), 0, true), "new/velqua_0000.png");
  // The path passes through words, so it must hold no blank. It ends without a separator and is
  // known as a folder because it exists.
  EXPECT_EQ(sheetPath(output("-o " + dir_.string())), (dir_ / "velqua_sheet.png").string());
  // A dot that starts no file type is part of the prefix.
  EXPECT_EQ(framePath(output("-o out/v1.2"), 0, false), "out/v1.2_0000.png");

  // .jpg looks like a file type and is refused, unlike the .2 of v1.2 above. /dev/null exists but
  // is neither a regular file nor a folder.
  const Refused cases[] = {
      {"-o out/shot.jpg",
       "--output out/shot.jpg: the pictures are PNG files (or SVG or DXF drawings); give NAME.png, NAME.svg, "
       "NAME.dxf, a folder, or a prefix without an extension"},
      {"-o /dev/null", "--output /dev/null is not a file or a folder; the pictures need files of their own"},
  };
  expectRefusals(cases, [](const Options& o) { outputPath(o); });
}

TEST(CommandLine, DrawingPagesTakeAScaleAndAnIsoLineWidth) {
  // The last argument says whether the output is a drawing. 1:10 gives 1 / 10 = 0.1 of paper per
  // model length, and hidden lines get half the width of visible ones, 0.7 / 2 = 0.35.
  const DrawingPage page = drawingPage(*parseCommandLine(words("--scale 1:10 --line-width 0.7")).options, true);
  EXPECT_EQ(page.paperPerModel, 0.1);
  EXPECT_EQ(page.lineWidth, 0.7);
  EXPECT_EQ(page.hiddenWidth, 0.35);
  const Refused cases[] = {
      {"--scale 1:10", "--scale is for line drawings (-o NAME.svg or NAME.dxf)"},
      {"--line-width 0.5", "--line-width is for line drawings (-o NAME.svg or NAME.dxf)"},
  };
  // The values are valid, as the page above shows, so the refusal comes from the output not being
  // a drawing.
  expectRefusals(cases, [](const Options& o) { drawingPage(o, false); });
  // A drawing is one frame's overlay lines: no sheet, and an overlay to draw.
  const Refused pictureOnly[] = {
      {"--sheet -o p.svg", "--sheet makes a PNG picture; a drawing (SVG or DXF) is one frame a file"},
      {"--no-overlay -o p.dxf", "a drawing (SVG or DXF) is the overlay's lines; leave out --no-overlay"},
      {"--sheet --no-overlay -o p.png", ""},
  };
  // The picture is read first because checkDrawing weighs its settings against the kind of file.
  // The PNG row has both --sheet and --no-overlay and passes, so each is refused for drawings
  // alone.
  expectRefusals(pictureOnly, [](const Options& o) {
    PictureSettings picture;
    readPicture(o, picture);
    checkDrawing(outputPath(o), picture);
  });
  // "0:1" has the right form but no usable size. 0.3 lies between two listed widths and is not
  // rounded to either, and a unit after the number is refused.
  const Refused drawn[] = {
      {"--scale 1-10", "--scale takes a print scale such as 1:10 or 2:1, not '1-10'"},
      {"--scale 0:1", "--scale takes a print scale such as 1:10 or 2:1, not '0:1'"},
      {"--line-width 0.3", "--line-width takes one of ISO 128's widths 0.25 0.35 0.5 0.7 1 1.4 2 (mm), not '0.3'"},
      {"--line-width 0.7mm", "--line-width takes one of ISO 128's widths 0.25 0.35 0.5 0.7 1 1.4 2 (mm), not '0.7mm'"},
  };
  expectRefusals(drawn, [](const Options& o) { drawingPage(o, true); });
}

TEST(CommandLine, HelpListsEveryOptionWithItsOtherNameAndValues) {
  const std::string help = helpText();
  // The blanks around each entry are part of the match: the one at the end keeps a longer option
  // name or value list from passing for the entry. The newline before "Exit codes:" requires it to
  // begin a line.
  for (const char* line : {"  -o, --output PATH ", "  --model, --obj FILE ", "  -h, --help ", "  --axes XA XL YA YL ZA ZL ",
                           "  --vtilt A ", "\nExit codes:\n  0  done\n"}) {
    // Not fatal, so one run reports all the entries that are missing.
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace velqua::render
