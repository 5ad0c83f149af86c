// Pictures read back from the PNG files velqua-render writes, for the tests to look at.
#pragma once

#include <string>

#include "render.h"

namespace velqua::render {

// Reads an 8-bit RGB or RGBA PNG as writePng writes it. Throws RenderError.
Image readPng(const std::string& path);

}  // namespace velqua::render
