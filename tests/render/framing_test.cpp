// The shot stage hands its results back as values: framing returns the screen height it fits,
// which planShot keys in the description and on the camera, and the visibility check says what
// it found with the kind of remedy, in words that name no option.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "camera_description.h"
#include "module_camera.h"
#include "scene.h"
#include "shot.h"

namespace velqua::render {
namespace {

constexpr int kFilmSize = index(Channel::kFilmSize);

TEST(Framing, TheFittedScreenHeightIsReturnedAndKeyedInTheDescription) {
  const Scene scene = boxScene(Vec3{-1, 0, -1}, Vec3{1, 2, 1});
  ModuleCamera camera(defaultModulePath(""));
  Shot shot;
  applyPreset("cabinet", shot.description);
  setChannelKeys(shot, camera);

  EXPECT_FALSE(frameShot(shot, scene, camera, false));
  const std::optional<Key> fitted = frameShot(shot, scene, camera, true);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->time, frameTime(shot.description, 0));
  // The box is 2 units high and wide on a 3:2 film: the screen height holds at least its height.
  EXPECT_GE(fitted->value, 2.0);
  EXPECT_TRUE(camera.keys(kFilmSize).empty()) << "framing keyed the camera itself";
  EXPECT_TRUE(shot.description.keys[kFilmSize].empty()) << "framing keyed the description itself";

  planShot(shot, scene, camera, true);
  ASSERT_EQ(shot.description.keys[kFilmSize].size(), 1u);
  EXPECT_EQ(shot.description.keys[kFilmSize][0].value, fitted->value);
  ASSERT_EQ(camera.keys(kFilmSize).size(), 1u);
  EXPECT_EQ(camera.keys(kFilmSize)[0].value, fitted->value);
}

TEST(Visibility, AFrameThatSeesNothingIsRefusedWithTheKindOfRemedy) {
  const Scene scene = boxScene(Vec3{-1, 0, -1}, Vec3{1, 2, 1});
  const RayScene rays(scene);
  using Remedy = FrameFinding::Remedy;
  struct Case {
    const char* name;
    const char* description;
    Remedy remedy;
    bool beyondReach;
    const char* finding;
  };
  const Case kCases[] = {
      {"behind a fixed camera", "position 0 1 -5\nheading 180\nkey FilmSize 0 3\n", Remedy::kMoveBack, false,
       "the model lies behind the camera"},
      {"beside the film", "target 100 1 0\nkey FilmSize 0 3\n", Remedy::kBringIn, false,
       "the model lies outside the film"},
      {"rays beyond reach", "key FilmSize 0 1e30\n", Remedy::kNone, true, "beyond the"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ModuleCamera camera(defaultModulePath(""));
    Shot shot;
    readDescriptionText(c.description, "test camera", shot.description);
    setChannelKeys(shot, camera);
    planShot(shot, scene, camera, false);
    const std::vector<FramePose> poses = poseFrames(shot, camera);
    try {
      checkFramesSeeTheScene(shot, scene, rays, camera, poses, {0});
      ADD_FAILURE() << "not refused";
    } catch (const FrameRefusal& r) {
      const FrameFinding& f = r.finding();
      EXPECT_EQ(f.remedy, c.remedy);
      EXPECT_EQ(r.beyondReach(), c.beyondReach);
      EXPECT_NE(f.text.find(c.finding), std::string::npos) << f.text;
      EXPECT_EQ(f.text.find("--"), std::string::npos) << f.text;
      if (c.remedy == Remedy::kMoveBack) {
        EXPECT_FALSE(f.by.empty() || f.position.empty());
      }
    }
  }
}

}  // namespace
}  // namespace velqua::render
