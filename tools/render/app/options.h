// The command line: the option table, the options as given, and what each option's values say
// of the picture, its files and its frames. Every refusal here is a usage fault (exit 2).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drawing.h"
#include "exit_code.h"
#include "shot.h"

namespace velqua::render {

// Refuses the command line: the one error line, with the usage exit code.
[[noreturn]] void usage(const std::string& what);

struct OptionForm {
  const char* name;     // long name; a short name ("-o") or another name is its `alias`
  const char* alias;
  int count;            // values that follow it
  const char* values;   // how the values read in the help
  const char* help;
  const char* word;     // the camera description's word it gives, or null
};

// What --help prints: the options, one a line, and the exit codes.
std::string helpText();

// A number as typed where one is asked for: no blanks around it, no plus sign.
bool numberText(const std::string& v);

// The options as given: each at most once, with its values.
class Options {
 public:
  // The arguments after the program's name; refuses an unknown option, one given twice, and
  // values missing or empty.
  explicit Options(const std::vector<std::string>& arguments);

  bool has(const char* name) const { return values_.count(name) != 0; }
  const std::string& value(const char* name, int k = 0) const { return values_.at(name)[k]; }
  const std::vector<std::string>& values(const char* name) const { return values_.at(name); }
  const std::vector<const OptionForm*>& order() const { return order_; }

  // A whole number from lo to hi, or the default when the option is absent.
  int integer(const char* name, int lo, int hi, const char* what, int fallback, int k = 0) const;
  // A finite number, the option's k-th value.
  double real(const char* name, int k, const char* what) const;

 private:
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<const OptionForm*> order_;
};

// The command line read, or refused with its line and exit code.
struct ParsedCommandLine {
  std::optional<Options> options;
  ExitCode code = kExitDone;
  std::string message;  // the refusal, when options is empty
};
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The frames to render: all of them, or those that --frame names.
std::vector<int> selectFrames(const Options& options, int frames);

// Where the pictures go, from -o: frames are prefix_0000.png, ..., a sheet prefix_sheet.png,
// unless -o named the one picture's file; line drawings for NAME.svg (or .dxf), x.svg for one
// frame, else x_0003.svg for frame 3.
struct OutputPath {
  std::string prefix;
  std::string file;      // NAME.png or NAME.svg as given, or empty
  bool drawing = false;  // NAME.svg or NAME.dxf
  bool dxf = false;      // NAME.dxf
};
OutputPath outputPath(const Options& options);

// Frame 3 of several: prefix_0003.png (or .svg); one frame to a named file: that file.
std::string framePath(const OutputPath& output, int frame, bool single);
std::string sheetPath(const OutputPath& output);

// The picture settings: a loaded shot's, then the options over them. Sets *exactSize when the
// options fix both sides of the picture (the film's aspect then follows).
void readPictureOptions(const Options& options, PictureSettings& picture, bool* exactSize);

// A drawing (SVG or DXF) is one frame's overlay lines a file: refuses --sheet and --no-overlay.
void checkDrawing(const OutputPath& output, const PictureSettings& picture);

// The page of a drawing: --scale and --line-width, refused for a picture.
DrawingPage drawingPage(const Options& options, bool drawing);

}  // namespace velqua::render
