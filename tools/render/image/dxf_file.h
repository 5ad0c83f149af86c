// Line drawings as DXF files (release 12, which every CAD program reads): the preview overlay's
// lines as polylines on layers VISIBLE and HIDDEN, the hidden ones in ISO 128's dashed line type,
// in millimetres at a print scale or in the picture's pixels.
#pragma once

#include <string>
#include <vector>

#include "drawing.h"
#include "render.h"

namespace velqua::render {

// The DXF text of a drawing: the title, description and scale as comments, the units, extent and
// scale's factor for measured lengths in the header, the line types and layers, then each line
// one polyline of its layer's width, y up.
std::string dxfDrawing(const std::vector<EdgeRun>& runs, const DrawingPage& page);

}  // namespace velqua::render
