// What a user sees of their own model, checked against an independent renderer: model.obj, and
// model.glb (Blender's glTF export of it), read with default options and seen through
// velqua-render's orthographic views, must cover what Blender's own OBJ import and orthographic
// camera cover in the same views (the masks in tests/render/silhouettes/, made by make_masks.py
// there). A mirrored depth, a filled-in
// concave face or a shifted pixel grid each costs far more than the 0.1% allowed.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "png_reader.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDir = VELQUA_SILHOUETTE_DIR;
constexpr int kWidth = 480, kHeight = 360;

struct View {
  std::string name, heading, pitch;
};

std::vector<View> views() {
  std::vector<View> list;
  std::ifstream in(kDir / "views.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    View v;
    if (words >> v.name >> v.heading >> v.pitch) list.push_back(v);
  }
  return list;
}

// An 8-bit grey mask, row by row from the top.
std::vector<std::uint8_t> readMask(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<std::uint8_t> pixels;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
  image.format = PNG_FORMAT_GRAY;
  pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
  if (image.width != kWidth || image.height != kHeight) pixels.clear();
  return pixels;
}

class Silhouette : public velqua::test::TempFolderTest {};

TEST_F(Silhouette, ModelCoversWhatBlenderSeesInEveryView) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a picture test: the renderer's memory is checked by the other render tests";
#endif
  const std::vector<View> list = views();
  ASSERT_GE(list.size(), 5u);
  for (const char* model : {"model.obj", "model.glb"}) {
    for (const View& v : list) {
      SCOPED_TRACE(std::string(model) + ", " + v.name);
      const fs::path picture = dir_ / (v.name + ".png");
      const std::string command =
          "'" VELQUA_RENDER_PROGRAM "' --model '" + (kDir / model).string() +
          "' --preset orthographic --heading " + v.heading + " --pitch " + v.pitch +
          " --target 0.1 0 0 --distance 20 --film-size 4.4 --size 480 360 --alpha --no-overlay"
          " --samples 16 --occlusion 0 --no-shadows -o '" + picture.string() + "' >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      const velqua::render::Image ours = velqua::render::readPng(picture.string());
      const std::vector<std::uint8_t> theirs = readMask(kDir / ("mask_" + v.name + ".png"));
      ASSERT_EQ(ours.width, kWidth);
      ASSERT_EQ(ours.height, kHeight);
      ASSERT_EQ(ours.alpha.size(), theirs.size());
      // Pixels more than half covered, in both and in either.
      long both = 0, either = 0, oursArea = 0, theirArea = 0;
      for (std::size_t i = 0; i < theirs.size(); ++i) {
        const bool a = ours.alpha[i] >= 128, b = theirs[i] >= 128;
        both += a && b;
        either += a || b;
        oursArea += a;
        theirArea += b;
      }
      ASSERT_GT(either, 0);
      const double iou = static_cast<double>(both) / either;
      EXPECT_GE(iou, 0.999) << "ours covers " << oursArea << " pixels, Blender " << theirArea;
    }
  }
}

}  // namespace
