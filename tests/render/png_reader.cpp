/*
 * Decodes a PNG through libpng into separate colour and alpha planes. readPng owns the file handle
 * and turns a failed open or decode into a RenderError, while readFrom does the decoding and
 * reports failure by returning false. Between them the packed pixels travel in a RawImage, whose
 * byte count alone tells readPng whether there was alpha.
 */
#include "png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "png_errors.h"
#include "render_error.h"

namespace velqua::render {

namespace {

// The rows as the file holds them, three or four bytes a pixel; split by the caller.
struct RawImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> raw;
};

bool readFrom(std::FILE* file, RawImage* image, PngErrors* errors) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, errors, onPngError, onPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A libpng error further down jumps back here with a nonzero value, so this one branch frees the
  // structs for them all.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  if (png_get_bit_depth(png, info) != 8 || (type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA)) {
    // Does not return, so the code below can count on three or four channels of one byte.
    png_error(png, "not an 8-bit RGB or RGBA picture");
  }
  const auto width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  const int channels = type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  image->raw.resize(pixels * channels);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, &image->raw[static_cast<std::size_t>(y) * width * channels], nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Image readPng(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw RenderError(Failed::kInput, path + ": cannot open");
  RawImage raw;
  PngErrors errors;
  const bool read = readFrom(file, &raw, &errors);
  // Closed before the result is looked at, so the throw below cannot leak the handle.
  std::fclose(file);
  if (!read) throw RenderError(Failed::kInput, path + ": " + errors.text);
  Image image;
  image.width = raw.width;
  image.height = raw.height;
  const std::size_t pixels = static_cast<std::size_t>(raw.width) * raw.height;
  // A 2 x 2 picture holds 16 bytes with alpha and 12 without.
  const bool alpha = raw.raw.size() == pixels * 4;
  image.rgb.resize(pixels * 3);
  if (alpha) image.alpha.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    std::memcpy(&image.rgb[3 * i], &raw.raw[i * (alpha ? 4 : 3)], 3);
    if (alpha) image.alpha[i] = raw.raw[4 * i + 3];
  }
  return image;
}

}  // namespace velqua::render
