// The readers of the files a user hands velqua-render besides the model: the saved shot's text
// after the module's bytes, and the camera description. What they take comes back exactly; a
// value no render could use is refused with the file and the line that holds it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camera_description.h"
#include "emu/host.h"
#include "module_camera.h"
#include "render_error.h"
#include "shot.h"
#include "velqua/test/random_doubles.h"

namespace velqua::render {
namespace {

// The error a reader gives for a text, or "" when it reads.
template <typename Read>
std::string errorOf(Read read) {
  // Catches RenderError alone; an exception of another type passes through and fails the calling
  // test.
  try {
    read();
  } catch (const RenderError& e) {
    // Each refusal read through here is also checked to be blamed on the input. It is an EXPECT
    // because ASSERT_EQ needs a function that returns void.
    EXPECT_EQ(e.tag(), Failed::kInput);
    return e.what();
  }
  // The expected messages below all have text, so "" matches none of them and a bad value that is
  // taken fails its case.
  return "";
}

// A saved shot's text read back: the shot and the picture's settings.
struct ReadShot {
  Shot shot;
  PictureSettings picture;
};

ReadShot readShot(const std::string& text, const std::string& file) {
  // Both parts start fresh on each call, so a setting the text does not mention shows its default
  // and nothing left from an earlier read.
  ReadShot r;
  readShotText(text, file, r.shot, r.picture);
  return r;
}

const char kShot[] =
    "\nvelqua-shot 1\n"
    "scene model /m/box.stl\n"
    "model-axes z left\n"
    "film 0x1.2p+5 0x1.8p+4\n"
    "angles 0x1p-2 0x0p+0 0x0p+0\n"
    "target 0x1p+0 0x0p+0 -0x1p+1 0x1.4p+3\n"
    "frames 2 0x0p+0 0x1p+0\n"
    "picture 64 0 2 0 1 0 1 0 480\n"
    "end\n";

TEST(ShotReader, TheModelsAxesComeBackAndAnOldShotKeepsTheDefault) {
  auto [shot, picture] = readShot(kShot, "cam.vcam");
  EXPECT_EQ(picture.scene, "/m/box.stl");
  EXPECT_EQ(picture.axes.up, UpAxis::kZ);
  EXPECT_EQ(picture.axes.handedness, Handedness::kLeft);
  // 0x1p-2 is 0.25, the first of the three angles; the target's z below is -0x1p+1, or -2.
  EXPECT_EQ(shot.description.heading, 0.25);
  EXPECT_EQ(shot.description.target.z, -2.0);
  EXPECT_EQ(shot.description.distance, 10.0);
  // Written again, the text is the same: the shot records every choice it read.
  shot.target = shot.description.target;
  // The reader puts the framing into the description, while shotText is given it in the shot's own
  // target and distance, so both are copied across before writing.
  shot.distance = shot.description.distance;
  EXPECT_EQ(shotText(shot, picture), kShot);

  // A shot saved before models had axes: "scene obj", no model-axes line.
  std::string old = kShot;
  // 41 is the length of the two lines together, 23 for the scene and 18 for model-axes, newlines
  // included. Change it along with either text.
  old.replace(old.find("scene model /m/box.stl\nmodel-axes z left\n"), 41, "scene obj /m/box.obj\n");
  const PictureSettings oldPicture = readShot(old, "old.vcam").picture;
  EXPECT_EQ(oldPicture.scene, "/m/box.obj");
  EXPECT_EQ(oldPicture.axes.up, UpAxis::kY);
  EXPECT_EQ(oldPicture.axes.handedness, Handedness::kRight);
}

TEST(ShotReader, ValuesThatAreNotFiniteOrMalformedNameTheFileAndLine) {
  struct Case {
    const char* line;  // replaces the line starting with its first word
    const char* message;
  };
  // Some of these are spelled as ordinary numbers but overflow a double: 0x1p+1024 is one power of
  // two past the largest exponent, and 1e999 is far beyond it. The message quotes the word as
  // written, not the infinity it turns into.
  const Case cases[] = {
      {"film nan 0x1.8p+4", "cam.vcam: shot line 4: the shot's 'film' holds 'nan'"},
      {"film 0x1p+1024 0x1.8p+4", "cam.vcam: shot line 4: the shot's 'film' holds '0x1p+1024'"},
      {"angles 0 inf 0", "cam.vcam: shot line 5: the shot's 'angles' holds 'inf'"},
      {"target 0 0 0 1e999", "cam.vcam: shot line 6: the shot's 'target' holds '1e999'"},
      {"frames 2 -nan 1", "cam.vcam: shot line 7: the shot's 'frames' holds '-nan'"},
      {"model-axes x right", "cam.vcam: shot line 3: the shot's 'model-axes' is malformed"},
      {"model-axes z", "cam.vcam: shot line 3: the shot's 'model-axes' is malformed"},
      {"model-axes z left right", "cam.vcam: shot line 3: the shot's 'model-axes' is malformed"},
      {"scene mesh /m/box.stl", "cam.vcam: shot line 2: the shot's 'scene' is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = kShot;
    // For "film nan ..." this is "\nfilm ": the newline ties the match to the start of a line, and
    // the space keeps a longer word from matching.
    const std::string word = std::string("\n") + std::string(c.line).substr(0, std::string(c.line).find(' ') + 1);
    const std::size_t at = text.find(word) + 1;
    // Replaces up to the line's newline but not the newline itself, so the lines after it keep
    // their numbers.
    text.replace(at, text.find('\n', at) - at, c.line);
    // Position 0 means the error begins with the message; text may follow it.
    EXPECT_EQ(errorOf([&] { readShot(text, "cam.vcam"); }).find(c.message), 0u);
  }
}

TEST(DescriptionReader, AByteOrderMarkIsNoPartOfTheFirstWord) {
  CameraDescription d;
  // The literal is split after the mark because 'f' is a hexadecimal digit and would otherwise be
  // taken into the \xBF escape. The first line ends in \r\n, so the 3 must also be read without
  // its carriage return.
  readDescriptionText("\xEF\xBB\xBF" "film 4 3\r\nframes 2\n", "camera.txt", d);
  EXPECT_EQ(d.filmWidth, 4.0);
  EXPECT_EQ(d.filmHeight, 3.0);
  EXPECT_EQ(d.frames, 2);
  // Anywhere else it is what it is: an unknown word.
  EXPECT_EQ(errorOf([&] { readDescriptionText("film 4 3\n\xEF\xBB\xBF" "frames 2\n", "camera.txt", d); }),
            "camera.txt:2: unknown word '\xEF\xBB\xBF" "frames'");
}

TEST(DescriptionReader, ValuesThatAreNotFiniteAndRepeatedKeyTimesNameTheLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"frames 2\nkey HShift 0 1e400\n", "camera.txt:2: HShift value is not a finite number: '1e400'"},
      {"key VShift nan 0.1\n", "camera.txt:1: key time is not a finite number: 'nan'"},
      {"\n\ntime 0 -inf\n", "camera.txt:3: end time is not a finite number: '-inf'"},
      {"distance 1e309\n", "camera.txt:1: distance is not a finite number: '1e309'"},
      {"axes 1 0 0 0 1 0 0 0 infinity\n", "camera.txt:1: forward axis is not a finite number: 'infinity'"},
      {"key HShift 1 0\nkey HShift 2 0.1\nkey HShift 1.0 0.2\n", "camera.txt:3: a second HShift key at time 1.0"},
      {"key FilmSize 0 2\nkey FilmSize -0 3\n", "camera.txt:2: a second FilmSize key at time -0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new description for each case, so that no key from an earlier one can count as a repeat.
    CameraDescription d;
    EXPECT_EQ(errorOf([&] { readDescriptionText(c.text, "camera.txt", d); }), c.message);
  }
  // Times each finite, but too far apart for the frames between them.
  for (const char* text : {"time -1e308 1e308\nframes 3\n", "frames 2\nkey HShift -1e308 0\nkey HShift 1e308 0\n",
                           "time -1e30 1e308\nframes 3\n"}) {
    SCOPED_TRACE(text);
    CameraDescription d;
    // Reading has to succeed, as a throw here is not caught; the refusal belongs to
    // validateDescription, which sees the lines together.
    readDescriptionText(text, "camera.txt", d);
    // From -1e308 to 1e308 is 2e308, more than a double holds (about 1.8e308). From -1e30 the span
    // still fits, at about 1e308, but twice that, for the third frame, does not, so looking at the
    // span alone would let it through.
    EXPECT_EQ(errorOf([&] { validateDescription(d); }), "camera: the first and the last frame's times lie too far apart");
  }
  // A preset's keys are replaced, not repeated; a later source replaces a channel's keys.
  CameraDescription d;
  readDescriptionText("preset cabinet\nkey HTilt 0 -10\n", "camera.txt", d);
  // Reads into the same description. If the -10 at time 0 had stayed, there would be a repeated
  // time or a third key.
  readDescriptionText("key HTilt 0 -20\nkey HTilt 1 -30\n", "more.txt", d);
  ASSERT_EQ(d.keys[index(Channel::kHTilt)].size(), 2u);
}

TEST(DescriptionReader, ManyKeysInFallingTimeOrderAllRead) {
  std::string text;
  const int n = 1 << 16;
  for (int k = n; k > 0; --k) text += "key HShift " + std::to_string(k) + " 0.25\n";
  CameraDescription d;
  readDescriptionText(text, "camera.txt", d);
  ASSERT_EQ(d.keys[index(Channel::kHShift)].size(), static_cast<std::size_t>(n));
  // Keys stay in the order written, from 65536 down to 1; the reader does not sort them by time.
  EXPECT_EQ(d.keys[index(Channel::kHShift)].front().time, n);
  EXPECT_EQ(d.keys[index(Channel::kHShift)].back().time, 1.0);
}

TEST(DescriptionReader, NoMoreKeysOnAChannelThanAShotCanHold) {
  std::string text;
  // The longest line is 21 characters, so 1048577 of them take about 22 million bytes, within the
  // 24 MiB reserved.
  text.reserve(std::size_t{24} << 20);
  char line[48];
  // The <= writes one key more than the limit, with no time repeated, so the last line is the one
  // refused.
  for (std::uint32_t k = 0; k <= emu::kChannelKeyLimit; ++k) {
    std::snprintf(line, sizeof line, "key HShift %u 0\n", k);
    text += line;
  }
  CameraDescription d;
  EXPECT_EQ(errorOf([&] { readDescriptionText(text, "camera.txt", d); }),
            "camera.txt:1048577: more than 1048576 HShift keys; a channel holds at most that many");
}

// ---- Whatever a description gives, a saved shot gives back, bit for bit

std::uint64_t bitsOf(double v) {
  // Comparing bits tells -0.0 from 0.0, which == takes as equal.
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A number as a user or a program might write it: shortest-exact decimal or hexadecimal.
std::string written(test::RandomDoubles& random, double v) {
  char text[64];
  // Seventeen significant digits are enough to read any finite double back exactly, and %a writes
  // its bits directly.
  std::snprintf(text, sizeof text, random.below(2) ? "%.17g" : "%a", v);
  return text;
}

// A description of random lines, each kept only where the reader takes it.
CameraDescription randomDescription(test::RandomDoubles& random) {
  static const char* const kWords[] = {"film", "position", "target", "distance", "heading", "pitch",
                                       "bank", "axes", "frames", "time", "key", "preset"};
  // How many numbers follow the word at the same index in kWords. A key's two come after its
  // channel name, and a preset takes none.
  static const int kCounts[] = {2, 3, 3, 1, 1, 1, 1, 9, 1, 2, 2, 0};
  CameraDescription d;
  const int lines = 1 + static_cast<int>(random.below(24));
  for (int n = 0; n < lines; ++n) {
    const std::size_t w = random.below(12);
    std::string line = kWords[w];
    if (w == 10) line += std::string(" ") + kChannels[random.below(kChannelCount)].name;
    if (w == 11) line += random.below(2) ? " cabinet" : " isometric";
    // Frames gets a whole number from 1 to 10000 here, and the loop below then starts at 1 and
    // adds nothing to it.
    if (w == 8) line += " " + std::to_string(1 + random.below(10000));
    for (int k = w == 8 ? 1 : 0; k < kCounts[w]; ++k) {
      // Tilts in degrees within a right angle, often; anything else as awkward as it comes.
      const double v = random.below(3) ? random.minusOneToOne() * (random.below(2) ? 90.0 : 1e6) : random.awkward();
      line += " " + written(random, v);
    }
    // The line is tried on a copy, so a refusal partway through cannot leave d half changed.
    CameraDescription tried = d;
    try {
      readDescriptionText(line, "random", tried);
      d = tried;
    } catch (const RenderError&) {
    }
  }
  return d;
}

PictureSettings randomPicture(test::RandomDoubles& random) {
  PictureSettings p;
  // A model path with spaces, a leading one among them, and bytes that are not UTF-8.
  static const char* const kScenes[] = {"", "/m/box.stl", "/m/ a model.obj", "/m/caf\xC3\xA9 \xFF.glb", "/m/x.ply\r"};
  p.scene = kScenes[random.below(5)];
  p.axes = ModelAxes{random.below(2) ? UpAxis::kY : UpAxis::kZ, random.below(2) ? Handedness::kRight : Handedness::kLeft};
  // An empty scene goes only with the default axes, so the round trip never expects other axes
  // back without a model.
  if (p.scene.empty()) p.axes = ModelAxes{};
  // Draws start at 0, so 8 + below(16377) covers 8 to 16384; the tile below likewise covers 16 to
  // 16384.
  p.width = 8 + static_cast<int>(random.below(16384 - 7));
  p.height = random.below(2) ? 0 : 8 + static_cast<int>(random.below(16384 - 7));
  p.samples = 1 + static_cast<int>(random.below(16));
  p.occlusion = static_cast<int>(random.below(65));
  p.shadows = random.below(2), p.alpha = random.below(2), p.sheet = random.below(2);
  p.overlay = static_cast<Overlay>(random.below(3));
  p.tile = 16 + static_cast<int>(random.below(16384 - 15));
  return p;
}

TEST(SavedShot, EveryDescriptionTakenSavesAndLoadsBackBitForBit) {
  test::RandomDoubles random(31);
  // The process id keeps test programs running at the same time off each other's file.
  const std::string file = "/tmp/velqua_shot_round_trip_" + std::to_string(getpid()) + ".vcam";
  int taken = 0;
  for (int n = 0; n < 300; ++n) {
    Shot shot;
    shot.description = randomDescription(random);
    const CameraDescription& d = shot.description;
    try {
      // Lines that were each taken alone can still be refused together; such a description is
      // skipped and not counted.
      validateDescription(d);
    } catch (const RenderError&) {
      continue;
    }
    ++taken;
    SCOPED_TRACE(n);
    // The framing resolved as frameShot leaves it: the target given, or one of its own.
    shot.target = d.hasTarget ? d.target : Vec3{random.minusOneToOne() * 1e3, -0.0, 0x1p-1070};
    // 0x1.8p+5 is 48, so a distance made up here lies between 48 and 96. The made-up target has a
    // -0.0 and a subnormal, 0x1p-1070, which careless writing or reading would lose.
    shot.distance = d.distance > 0 ? d.distance : 0x1.8p+5 * (1 + random.zeroToOne());
    const PictureSettings picture = randomPicture(random);
    std::vector<std::vector<Key>> keys(kChannelCount);
    {
      // The saving camera lives only in this block, so the one that loads below can get its keys
      // from nothing but the file.
      ModuleCamera camera(defaultModulePath(""));
      setChannelKeys(shot, camera);
      // Taken after setChannelKeys and before saving: for a channel the description leaves empty,
      // these are the keys expected back.
      for (int c = 0; c < kChannelCount; ++c) keys[c] = camera.keys(c);
      camera.save(file, shotText(shot, picture));
    }
    ModuleCamera camera(defaultModulePath(""));
    std::string trailer;
    // The trailer receives the shot's text that save was given, and readShot parses it next.
    camera.load(file, &trailer);
    const auto [back, backPicture] = readShot(trailer, file);
    const CameraDescription& b = back.description;

    // The channels' keys: the description's own, in time order, or the camera's first ones.
    for (int c = 0; c < kChannelCount; ++c) {
      std::vector<Key> expected = d.keys[c].empty() ? keys[c] : d.keys[c];
      // The description keeps its keys in written order. Repeated times are refused, so the order
      // after sorting is never in doubt.
      std::sort(expected.begin(), expected.end(), [](const Key& x, const Key& y) { return x.time < y.time; });
      const std::vector<Key> loaded = camera.keys(c);
      ASSERT_EQ(loaded.size(), expected.size()) << kChannels[c].name;
      for (std::size_t k = 0; k < loaded.size(); ++k) {
        EXPECT_EQ(bitsOf(loaded[k].time), bitsOf(expected[k].time));
        EXPECT_EQ(bitsOf(loaded[k].value), bitsOf(expected[k].value));
      }
    }
    // The pose, film and frames.
    EXPECT_EQ(bitsOf(b.filmWidth), bitsOf(d.filmWidth));
    EXPECT_EQ(bitsOf(b.filmHeight), bitsOf(d.filmHeight));
    // Settles whether both sides hold nine axis numbers or three angles, so the loop below can
    // index them alike.
    ASSERT_EQ(b.hasAxes, d.hasAxes);
    const std::vector<double> wasAngles = d.hasAxes ? std::vector<double>{d.right.x, d.right.y, d.right.z, d.up.x, d.up.y, d.up.z, d.forward.x, d.forward.y, d.forward.z}
                                                    : std::vector<double>{d.heading, d.pitch, d.bank};
    const std::vector<double> nowAngles = b.hasAxes ? std::vector<double>{b.right.x, b.right.y, b.right.z, b.up.x, b.up.y, b.up.z, b.forward.x, b.forward.y, b.forward.z}
                                                    : std::vector<double>{b.heading, b.pitch, b.bank};
    for (std::size_t k = 0; k < wasAngles.size(); ++k) EXPECT_EQ(bitsOf(nowAngles[k]), bitsOf(wasAngles[k]));
    ASSERT_EQ(b.hasPosition, d.hasPosition);
    // Without a position the pose is the target and distance, taken from the shot because the
    // description may have given neither.
    const std::vector<double> wasPlace = d.hasPosition ? std::vector<double>{d.position.x, d.position.y, d.position.z}
                                                       : std::vector<double>{shot.target.x, shot.target.y, shot.target.z, shot.distance};
    const std::vector<double> nowPlace = b.hasPosition ? std::vector<double>{b.position.x, b.position.y, b.position.z}
                                                       : std::vector<double>{b.target.x, b.target.y, b.target.z, b.distance};
    ASSERT_EQ(nowPlace.size(), wasPlace.size());
    for (std::size_t k = 0; k < wasPlace.size(); ++k) EXPECT_EQ(bitsOf(nowPlace[k]), bitsOf(wasPlace[k]));
    double start, end;
    // The shot stores the span already worked out, so the times read back are compared with
    // frameSpan's result and not with the description's own fields.
    frameSpan(d, &start, &end);
    EXPECT_EQ(b.frames, d.frames);
    EXPECT_EQ(bitsOf(b.startTime), bitsOf(start));
    EXPECT_EQ(bitsOf(b.endTime), bitsOf(end));
    // The pictures' settings.
    EXPECT_EQ(backPicture.scene, picture.scene);
    EXPECT_EQ(backPicture.axes.up, picture.axes.up);
    EXPECT_EQ(backPicture.axes.handedness, picture.axes.handedness);
    // The flags and the overlay are turned into ints so that one comparison covers these settings
    // and a failure prints both lists.
    EXPECT_EQ(std::vector<int>({backPicture.width, backPicture.height, backPicture.samples, backPicture.occlusion,
                                backPicture.shadows, backPicture.alpha, static_cast<int>(backPicture.overlay), backPicture.sheet, backPicture.tile}),
              std::vector<int>({picture.width, picture.height, picture.samples, picture.occlusion, picture.shadows,
                                picture.alpha, static_cast<int>(picture.overlay), picture.sheet, picture.tile}));
  }
  std::remove(file.c_str());
  // Without this, a generator whose descriptions were nearly all refused would pass while testing
  // almost nothing; more than half of the 300 must get through.
  EXPECT_GT(taken, 150) << "the random descriptions are mostly ones the reader takes";
}

}  // namespace
}  // namespace velqua::render
