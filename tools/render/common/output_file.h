// Outputs written whole or not at all: into a temporary name beside the target, renamed over
// it only once complete.
#pragma once

#include <string>

namespace velqua::render {

// A temporary name in the same folder as path.
std::string temporaryNameFor(const std::string& path);

// Renames a finished temporary file over path; removes it and throws RenderError
// (Failed::kOutput) on failure.
void commitTemporary(const std::string& temporary, const std::string& path);

}  // namespace velqua::render
