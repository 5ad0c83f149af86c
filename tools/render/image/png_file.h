// Pictures as PNG files, written whole or not at all.
#pragma once

#include <string>

#include "render.h"

namespace velqua::render {

// Writes an 8-bit PNG: RGB, or RGBA when the picture has an alpha channel. Throws RenderError
// (Failed::kOutput) naming the file.
void writePng(const std::string& path, const Image& image);

}  // namespace velqua::render
