// The shot's camera description as the options give it, over a loaded shot's and the files'.
#pragma once

#include <string>

#include "options.h"
#include "shot.h"

namespace velqua::render {

// A value as a user types it: at most four decimals, no trailing zeros.
std::string typed(double v);

// The shot: the default animation for the demo alone, a still for a model alone; then the
// preset, the oblique tilts, the description file and the options, each over the one before.
// An exact picture size gives the film its aspect; a height alone gives the picture its width.
// Sets *filmFromFile when a file's film stands (*filmFromFile says whether the loaded shot gave
// one), *reachFromFile when a file's film, pose, screen height or shift does. A fault of what
// the files give is theirs (an input fault); one the options make, a usage fault.
void describeShot(const Options& options, bool loaded, bool exactSize, Shot& shot, PictureSettings& picture,
                  bool* filmFromFile, bool* reachFromFile);

}  // namespace velqua::render
