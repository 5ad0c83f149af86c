// The Wavefront OBJ and MTL reader behind loadObjScene, with entries that read text already in
// memory (the fuzz targets and tests use them).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scene.h"

namespace velqua::render {

// The text of a material file at a path, or false when there is no file there.
using MaterialFiles = std::function<bool(const std::string& path, std::string* text)>;

// Reads OBJ text as loadObjScene reads a file named `path`; the material files it names are
// looked for beside `path` through `materials`.
Scene readObjText(std::string_view text, const std::string& path, const ModelAxes& axes,
                  const MaterialFiles& materials, const ProgressFunction& progress = nullptr);

// Material names to diffuse colours.
using MaterialTable = std::map<std::string, Material, std::less<>>;

// Adds the materials of one material file's text (the last of a name wins).
void readMaterialText(std::string_view text, MaterialTable& out);

}  // namespace velqua::render
