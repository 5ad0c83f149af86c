// Line drawings as SVG files: the preview overlay's lines as vector paths on two Inkscape
// layers, visible and hidden, in millimetres at a print scale or in the picture's own pixels.
#pragma once

#include <string>
#include <vector>

#include "drawing.h"
#include "render.h"

namespace velqua::render {

// The SVG text of a drawing: its title and description, then a layer of the hidden lines
// (dashed, thinner) under one of the visible lines (continuous), black, each line one path.
std::string svgDrawing(const std::vector<EdgeRun>& runs, const DrawingPage& page);

}  // namespace velqua::render
