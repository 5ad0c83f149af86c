// The one kind of failure the renderer reports: a one-line text naming what and where, and the
// exit code the program ends with.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velqua::render {

enum ExitCode : int {
  kExitDone = 0,
  kExitFailure = 1,  // out of memory, or a library that fails without saying why
  kExitUsage = 2,    // unknown option or preset, bad option value, an output that is an input
  kExitInput = 3,    // camera description, model or camera file unreadable or malformed
  kExitModule = 4,   // the module file cannot be loaded or does not serve the camera
  kExitOutput = 5,   // a picture or camera file cannot be written
};

// A text as one printable line: a NUL byte, a line break or another control character (from a
// file's bytes or a file name) shown as \0, \n or \xHH. Backslashes stay as they are, so a text
// made printable once is unchanged the second time.
inline std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\0' || c == '\n' || c == '\r' || c == '\t') {
      out += c == '\0' ? "\\0" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

// A value a stage refuses, in words that name neither the option nor the file it came from, and
// with no exit code: the front end that passed the value words it for its user.
class Refusal : public std::runtime_error {
 public:
  explicit Refusal(const std::string& finding) : std::runtime_error(finding) {}
};

class RenderError : public std::runtime_error {
 public:
  RenderError(ExitCode code, const std::string& text) : std::runtime_error(printable(text)), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

}  // namespace velqua::render
