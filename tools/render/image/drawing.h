// Line drawings of the preview overlay's runs: the page they are drawn on (its size, scale and
// line weights), the runs joined into lines, and the file written whole or not at all. The SVG
// and DXF writers share these.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "render.h"

namespace velqua::render {

// Millimetres of a CSS pixel (96 an inch): a drawing in pixels printed at its own size.
constexpr double kMillimetresPerCssPixel = 25.4 / 96.0;

struct DrawingPage {
  int width = 0, height = 0;  // the picture's pixels, which the runs are given in
  double modelPerPixel = 0;   // model units (metres) that a pixel spans
  double paperPerModel = 0;   // the print scale, paper over model (1:10 is 0.1); 0: in pixels
  double lineWidth = 0.5;     // of visible lines, in millimetres
  double hiddenWidth = 0.25;  // of hidden lines
  std::string title;          // what is drawn
  std::string description;    // the model, the projection and the program

  bool inMillimetres() const { return paperPerModel > 0; }
  // Millimetres on paper of one picture pixel: at the scale, or as a CSS pixel.
  double millimetresPerPixel() const;
  // Drawing units of one pixel: millimetres at a scale, else pixels.
  double unitsPerPixel() const { return inMillimetres() ? millimetresPerPixel() : 1.0; }
  // A line width or dash length in millimetres, in drawing units.
  double units(double millimetres) const {
    return inMillimetres() ? millimetres : millimetres / kMillimetresPerCssPixel;
  }
  // The scale as a drawing states it: "1:10", "2:1", or for a drawing in pixels the scale it
  // has printed at 96 pixels an inch, "about 1:37.8".
  std::string scaleText() const;
};

// The print scale "A:B" (paper, then model, each a positive number); false when it is not one.
bool parseScale(const std::string& text, double* paperPerModel);

// ISO 128's line families: the hidden lines' width (in millimetres) that goes with a visible one,
// half of it in the standard's series; false for a width not in the series.
bool hiddenLineWidth(double visible, double* hidden);

// A line of joined runs in pixel coordinates; a closed one ends where it began, the first point
// not repeated.
struct DrawnLine {
  std::vector<std::pair<double, double>> points;
  bool closed = false;
};

// The runs of one kind (seen or hidden) joined into lines where their ends meet in the picture
// (to a hundredth of a pixel): where two ends meet, and where more meet, the two of the outline
// if just two are. Each line's points are its runs' ends, points that round alike taken once.
std::vector<DrawnLine> joinedLines(const std::vector<EdgeRun>& runs, bool seen);

// Writes the text to path whole or not at all. Throws RenderError (Failed::kOutput) naming the file.
void writeDrawingFile(const std::string& path, const std::string& text);

}  // namespace velqua::render
