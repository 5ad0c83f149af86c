// Line drawings as SVG files: the preview overlay's edges as vector paths, in the picture's own
// pixel coordinates, written whole or not at all.
#pragma once

#include <string>
#include <vector>

#include "render.h"

namespace velqua::render {

// The SVG text of a drawing of width x height pixels: one path for each line of runs that meet
// end to end at a mesh vertex where no third run of their kind meets, seen runs solid, hidden
// ones dashed and light.
std::string svgDrawing(const std::vector<EdgeRun>& runs, int width, int height);

// Writes that text to path. Throws RenderError (kExitOutput) naming the file.
void writeSvg(const std::string& path, const std::string& text);

}  // namespace velqua::render
