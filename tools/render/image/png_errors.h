// libpng's errors as text: libpng reports an error by longjmp, and these handlers keep its text
// for the message. Pass a PngErrors as the error pointer of a read or a write struct.
#pragma once

#include <png.h>

#include <cstdio>

namespace velqua::render {

struct PngErrors {
  char text[256] = "libpng error";
};

inline void onPngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->text, sizeof errors->text, "%s", message);
  png_longjmp(png, 1);
}

inline void onPngWarning(png_structp, png_const_charp) {}

}  // namespace velqua::render
