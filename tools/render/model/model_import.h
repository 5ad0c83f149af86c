// A user's model in any of the formats velqua-render reads, chosen by the file's extension:
// Wavefront OBJ through our own reader, glTF 2.0, FBX, STL, PLY, COLLADA, 3DS and LightWave
// objects through assimp. Every format comes out as the OBJ reader's scene: triangles in the host's axes, a
// colour per mesh, the edges found.
#pragma once

#include <string>

#include "model_axes.h"
#include "scene.h"

namespace velqua::render {

enum class ModelFormat { kUnknown, kObj, kGltf, kFbx, kStl, kPly, kCollada, kThreeDs, kLightWave };

// The format a file's extension names (any case): OBJ for a file without one, as velqua-render
// read every model before it read other formats; kUnknown for any other extension.
ModelFormat modelFormatOf(const std::string& path);

// The up axis of a format's files when the user gives none: z for STL, as CAD programs write
// it and Blender reads it; y for the rest (those that say their own axes are turned first).
UpAxis defaultUpAxis(ModelFormat format);

// The extensions read, as a user reads them in a message: ".obj, .gltf, .glb, ...".
const char* modelExtensions();

// Reads a model file. A file declaring its own axes (glTF is y up by definition, a LightWave
// object left-handed with y up; COLLADA's <up_axis>, FBX's axis settings) is first turned
// upright, right-handed with y up; `axes` then says how the coordinates so far become the
// host's (OBJ, STL, PLY and 3DS declare nothing). The corners' shading normals are the file's
// where it gives them, else smooth ones (smoothNormals). Throws RenderError (Failed::kInput)
// naming the file for an unknown extension, a file that cannot be read, or a model with no
// triangles or with coordinates that are not finite. Assimp reads in a child process: a crash
// inside it is such a failure too.
Scene loadModelScene(const std::string& path, const ModelAxes& axes = ModelAxes{},
                     const ProgressFunction& progress = nullptr);

// A file of one of assimp's formats read as loadModelScene reads it, but in this process (for
// the fuzz target, which must see what happens inside).
Scene importModelScene(const std::string& path, const ModelAxes& axes = ModelAxes{},
                       const ProgressFunction& progress = nullptr);

}  // namespace velqua::render
