// How the program ends: its exit codes, the code each kind of a stage's failure ends on, and the
// command line's own refusals, each with its code.
#pragma once

#include <stdexcept>
#include <string>

#include "render_error.h"

namespace velqua::render {

enum ExitCode : int {
  kExitDone = 0,
  kExitFailure = 1,  // out of memory, or a library that fails without saying why
  kExitUsage = 2,    // unknown option or preset, bad option value, an output that is an input
  kExitInput = 3,    // camera description, model or camera file unreadable or malformed
  kExitModule = 4,   // the module file cannot be loaded or does not serve the camera
  kExitOutput = 5,   // a picture or camera file cannot be written
};

// The exit code a stage's failure ends the program with. An output where none can go was
// asked for on the command line: a usage fault.
constexpr ExitCode exitCodeOf(Failed failed) {
  switch (failed) {
    case Failed::kInput: return kExitInput;
    case Failed::kModule: return kExitModule;
    case Failed::kOutput: return kExitOutput;
    case Failed::kOutputPlace: return kExitUsage;
  }
  return kExitFailure;
}

// A failure the command line words itself: the one error line and the exit code it ends on.
using CommandError = TaggedFailure<ExitCode>;

}  // namespace velqua::render
