// The readers of the files a user hands velqua-render besides the model: the saved shot's text
// after the module's bytes, and the camera description. What they take comes back exactly; a
// value no render could use is refused with the file and the line that holds it.
#include <gtest/gtest.h>

#include <string>

#include "camera_description.h"
#include "render_error.h"
#include "shot.h"

namespace velqua::render {
namespace {

// The error a reader gives for a text, or "" when it reads.
template <typename Read>
std::string errorOf(Read read) {
  try {
    read();
  } catch (const RenderError& e) {
    EXPECT_EQ(e.code(), kExitInput);
    return e.what();
  }
  return "";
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
  Shot shot;
  PictureSettings picture;
  readShotText(kShot, "cam.vcam", shot, picture);
  EXPECT_EQ(picture.scene, "/m/box.stl");
  EXPECT_EQ(picture.axes.up, UpAxis::kZ);
  EXPECT_EQ(picture.axes.handedness, Handedness::kLeft);
  EXPECT_EQ(shot.description.heading, 0.25);
  EXPECT_EQ(shot.description.target.z, -2.0);
  EXPECT_EQ(shot.description.distance, 10.0);
  // Written again, the text is the same: the shot records every choice it read.
  shot.target = shot.description.target;
  shot.distance = shot.description.distance;
  EXPECT_EQ(shotText(shot, picture), kShot);

  // A shot saved before models had axes: "scene obj", no model-axes line.
  std::string old = kShot;
  old.replace(old.find("scene model /m/box.stl\nmodel-axes z left\n"), 41, "scene obj /m/box.obj\n");
  Shot oldShot;
  PictureSettings oldPicture;
  readShotText(old, "old.vcam", oldShot, oldPicture);
  EXPECT_EQ(oldPicture.scene, "/m/box.obj");
  EXPECT_EQ(oldPicture.axes.up, UpAxis::kY);
  EXPECT_EQ(oldPicture.axes.handedness, Handedness::kRight);
}

TEST(ShotReader, ValuesThatAreNotFiniteOrMalformedNameTheFileAndLine) {
  struct Case {
    const char* line;  // replaces the line starting with its first word
    const char* message;
  };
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
    const std::string word = std::string("\n") + std::string(c.line).substr(0, std::string(c.line).find(' ') + 1);
    const std::size_t at = text.find(word) + 1;
    text.replace(at, text.find('\n', at) - at, c.line);
    Shot shot;
    PictureSettings picture;
    EXPECT_EQ(errorOf([&] { readShotText(text, "cam.vcam", shot, picture); }).find(c.message), 0u);
  }
}

TEST(DescriptionReader, AByteOrderMarkIsNoPartOfTheFirstWord) {
  CameraDescription d;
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
    CameraDescription d;
    EXPECT_EQ(errorOf([&] { readDescriptionText(c.text, "camera.txt", d); }), c.message);
  }
  // Times each finite, but too far apart for the frames between them.
  for (const char* text : {"time -1e308 1e308\nframes 3\n", "frames 2\nkey HShift -1e308 0\nkey HShift 1e308 0\n",
                           "time -1e30 1e308\nframes 3\n"}) {
    SCOPED_TRACE(text);
    CameraDescription d;
    readDescriptionText(text, "camera.txt", d);
    EXPECT_EQ(errorOf([&] { validateDescription(d); }), "camera: the first and the last frame's times lie too far apart");
  }
  // A preset's keys are replaced, not repeated; a later source replaces a channel's keys.
  CameraDescription d;
  readDescriptionText("preset cabinet\nkey HTilt 0 -10\n", "camera.txt", d);
  readDescriptionText("key HTilt 0 -20\nkey HTilt 1 -30\n", "more.txt", d);
  ASSERT_EQ(d.keys[3].size(), 2u);
}

TEST(DescriptionReader, ManyKeysInFallingTimeOrderAllRead) {
  std::string text;
  const int n = 1 << 16;
  for (int k = n; k > 0; --k) text += "key HShift " + std::to_string(k) + " 0.25\n";
  CameraDescription d;
  readDescriptionText(text, "camera.txt", d);
  ASSERT_EQ(d.keys[1].size(), static_cast<std::size_t>(n));
  EXPECT_EQ(d.keys[1].front().time, n);
  EXPECT_EQ(d.keys[1].back().time, 1.0);
}

}  // namespace
}  // namespace velqua::render
