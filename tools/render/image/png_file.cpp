/*
 * Encodes a picture as PNG into a temporary file and hands that file over for the target path only
 * once every byte is out. writePng checks the picture, opens the file and owns the row buffer and
 * error text, while writeTo makes the libpng calls. libpng reports errors by jumping back into
 * writeTo, which then returns false, and writePng turns that into an exception after closing and
 * removing the temporary.
 */
#include "png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output_file.h"
#include "png_errors.h"
#include "render_error.h"

namespace velqua::render {

namespace {

// Writes the picture to an open file; false with the reason on failure. No C++ object with a
// destructor lives across the setjmp: the caller owns the row buffer (four bytes a pixel).
bool writeTo(std::FILE* file, const Image& image, std::uint8_t* rowBuffer, PngErrors* errors) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, errors, onPngError, onPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 when first called; onPngError later jumps back here with 1, so the calls
  // below need no checks of their own.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  const bool alpha = !image.alpha.empty();
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    // Widened before multiplying, so a large picture does not overflow int.
    const std::size_t row = static_cast<std::size_t>(y) * image.width;
    if (!alpha) {
      png_write_row(png, &image.rgb[row * 3]);
      continue;
    }
    for (int x = 0; x < image.width; ++x) {
      // Colour and alpha are separate arrays, so each RGBA row is interleaved here.
      std::memcpy(&rowBuffer[4 * x], &image.rgb[(row + x) * 3], 3);
      rowBuffer[4 * x + 3] = image.alpha[row + x];
    }
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void writePng(const std::string& path, const Image& image) {
  // writeTo indexes without bounds checks and relies on these sizes: a 4x2 picture needs 24 colour
  // bytes and either 0 or 8 alpha bytes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3 ||
      (!image.alpha.empty() && image.alpha.size() != static_cast<std::size_t>(image.width) * image.height)) {
    throw RenderError(Failed::kOutput, path + ": no picture to write");
  }
  const std::string temporary = temporaryNameFor(path);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    throw RenderError(Failed::kOutput, path + ": cannot write (" + std::strerror(errno) + ")");
  }
  PngErrors errors;
  std::vector<std::uint8_t> rowBuffer(static_cast<std::size_t>(image.width) * 4);
  const bool written = writeTo(file, image, rowBuffer.data(), &errors);
  // Buffered bytes may fail to reach the disk only at the flush or the close, so both count as
  // part of writing.
  const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
  const bool closed = std::fclose(file) == 0;
  if (!written || !flushed || !closed) {
    std::remove(temporary.c_str());
    throw RenderError(Failed::kOutput, path + ": cannot write (" +
                                       (written ? std::string(std::strerror(errno)) : errors.text) +
                                       ")");
  }
  commitTemporary(temporary, path);
}

}  // namespace velqua::render
