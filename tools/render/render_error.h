// The one kind of failure the renderer reports: a one-line text naming what and where, and the
// exit code the program ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace velqua::render {

enum ExitCode : int {
  kExitUsage = 2,   // unknown option or preset, bad option value
  kExitInput = 3,   // camera description, OBJ scene or camera file unreadable or malformed
  kExitModule = 4,  // the module file cannot be loaded or does not serve the camera
  kExitOutput = 5,  // a picture or camera file cannot be written
};

class RenderError : public std::runtime_error {
 public:
  RenderError(ExitCode code, const std::string& text) : std::runtime_error(text), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

}  // namespace velqua::render
