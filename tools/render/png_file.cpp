/*
 * Writes and reads 8-bit RGB pictures through libpng. An error inside libpng goes to onError(),
 * which saves the text in the caller's PngErrors and jumps back to the setjmp in writeTo() or
 * readFrom(); these free the libpng structures and return false, and the public functions turn
 * that into a RenderError. A picture is written to a temporary file first and committed under its
 * real name only when it is complete.
 */
#include "png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "output_file.h"
#include "render_error.h"

namespace velqua::render {

namespace {

// libpng reports errors by longjmp; the handlers keep the text for the message.
struct PngErrors {
  // The preset text serves when libpng's structures cannot be created and no message was stored.
  char text[256] = "libpng error";
};

// libpng requires that an error handler does not return, hence the jump. The message is copied
// first, cut to fit the buffer if it is long.
void onError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->text, sizeof errors->text, "%s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Writes the picture to an open file; false with the reason on failure. No C++ object with a
// destructor lives across the setjmp.
bool writeTo(std::FILE* file, const Image& image, PngErrors* errors) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, errors, onError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A jump from any later libpng call lands here with a nonzero result. The info pointer is not
  // changed after setjmp, so its value can still be relied on for the clean-up.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    // Rows are packed without padding: at a width of 100, row 2 starts at byte 600. The cast makes
    // the product a size_t before it can overflow an int.
    png_write_row(png, &image.rgb[static_cast<std::size_t>(y) * image.width * 3]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void writePng(const std::string& path, const Image& image) {
  // The size check also keeps the row pointers in writeTo() within the buffer.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
    throw RenderError(kExitOutput, path + ": no picture to write");
  }
  const std::string temporary = temporaryNameFor(path);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    throw RenderError(kExitOutput, path + ": cannot write (" + std::strerror(errno) + ")");
  }
  PngErrors errors;
  const bool written = writeTo(file, image, &errors);
  // Buffered bytes may fail to reach the disk only now, so success in libpng alone is not enough.
  // Flush and close run whatever came before, and the file is closed before it is removed or
  // committed.
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  const bool closed = std::fclose(file) == 0;
  if (!written || !flushed || !closed) {
    std::remove(temporary.c_str());
    throw RenderError(kExitOutput, path + ": cannot write (" +
                                       (written ? std::string(std::strerror(errno)) : errors.text) +
                                       ")");
  }
  commitTemporary(temporary, path);
}

namespace {

bool readFrom(std::FILE* file, Image* image, PngErrors* errors) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, errors, onError, onWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB) {
    // png_error() does not return: it takes the same path through onError() as libpng's own
    // errors.
    png_error(png, "not an 8-bit RGB picture");
  }
  const auto width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  // The picture belongs to the caller, so its buffer is not lost when a later row fails and jumps
  // back.
  image->rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, &image->rgb[static_cast<std::size_t>(y) * width * 3], nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Image readPng(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw RenderError(kExitInput, path + ": cannot open");
  Image image;
  PngErrors errors;
  const bool read = readFrom(file, &image, &errors);
  // Closed before the result is looked at, so that both outcomes release the file.
  std::fclose(file);
  if (!read) throw RenderError(kExitInput, path + ": " + errors.text);
  return image;
}

}  // namespace velqua::render
