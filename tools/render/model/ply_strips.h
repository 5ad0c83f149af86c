// PLY files of triangle strips (a "tristrips" element, as range scanners wrote them), which
// assimp reads as a single triangle: read here, with their faces, in the file's own axes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "camera_records.h"

namespace velqua::render {

// A PLY file's vertices as the file gives them and its triangles, wound as the file winds
// them: every face's, then every strip's (n indices give n - 2 triangles, turning their
// winding each time so that they all face one way; -1 starts a new strip; a triangle that
// repeats a vertex, as strips join, covers nothing and is left out).
struct PlyMesh {
  std::vector<Vec3> positions;
  std::vector<std::uint32_t> triangles;
};

// Whether a PLY header (the file's first bytes) declares triangle strips.
bool plyHasStrips(std::string_view head);

// Reads a PLY file, ASCII or binary of either byte order. Throws RenderError (Failed::kInput)
// naming the file for one that is not wholly there or names vertices it does not have.
PlyMesh readPlyStrips(std::string_view bytes, const std::string& name);

}  // namespace velqua::render
