// The failure the renderer's stages report: a one-line text naming what and where, and the kind
// of thing that failed, which the front end tells its user and ends on.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velqua::render {

enum class Failed {
  kInput,        // a camera description, model or camera file unreadable, malformed or unusable
  kModule,       // the module file cannot be loaded or does not serve the camera
  kOutput,       // a picture, drawing or camera file cannot be written
  kOutputPlace,  // an output asked for where none can go: an input, another output, a folder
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

// A failure's one printable line, tagged with how it failed: what failed in a stage, or the
// exit code in the front end.
template <typename Tag>
class TaggedFailure : public std::runtime_error {
 public:
  TaggedFailure(Tag tag, const std::string& text) : std::runtime_error(printable(text)), tag_(tag) {}
  Tag tag() const { return tag_; }

 private:
  Tag tag_;
};

// A stage's failure: its line and what failed.
using RenderError = TaggedFailure<Failed>;

}  // namespace velqua::render
