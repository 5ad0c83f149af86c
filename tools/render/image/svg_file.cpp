/*
 * Builds an SVG drawing as one string, with lengths in millimetres or pixels as the page says.
 * Each kind of line, hidden or visible, is joined into longer lines, scaled, rounded to text and
 * written as paths inside its own group. Coordinates are compared after rounding, so what counts
 * as a repeated point depends on the printed precision.
 */
#include "svg_file.h"

#include <cstdio>

namespace velqua::render {
namespace {

// A number to `decimals` places, without trailing zeros.
std::string number(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  std::string s = text;
  // Only zeros after a decimal point may go: 12.50 becomes 12.5 and 3.00 becomes 3, but a 100
  // printed without decimals must stay 100.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative such as -0.001 prints as -0.00 at two places and is trimmed to -0.
  if (s == "-0") s = "0";
  return s;
}

// Text with XML's five special characters written as entities.
std::string escaped(const std::string& text) {
  std::string out;
  // Each character is read once from the input, so the ampersand of an entity just written is not
  // escaped again.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The paths of one kind's lines, in drawing units: hundredths of a pixel, or thousandths of a
// millimetre.
std::string pathsOf(const std::vector<EdgeRun>& runs, bool seen, const DrawingPage& page) {
  const double unit = page.unitsPerPixel();
  const int decimals = page.inMillimetres() ? 3 : 2;
  std::string d;
  for (const DrawnLine& line : joinedLines(runs, seen)) {
    std::string path, last;
    int count = 0;
    for (const auto& p : line.points) {
      const std::string at = number(p.first * unit, decimals) + " " + number(p.second * unit, decimals);
      // Points that print alike add nothing: at one unit a pixel, 1.001 and 1.004 are both "1".
      if (at == last) continue;
      path += (count++ == 0 ? "M" : "L") + at;
      last = at;
    }
    // A line that rounding shrank to a single point has no segment to draw.
    if (count < 2) continue;
    if (line.closed) path += "Z";
    d += "<path d=\"" + path + "\"/>\n";
  }
  return d;
}

}  // namespace

std::string svgDrawing(const std::vector<EdgeRun>& runs, const DrawingPage& page) {
  std::string w, h, units;
  if (page.inMillimetres()) {
    // The viewBox repeats these numbers without the unit, so one drawing unit is one millimetre.
    w = number(page.width * page.unitsPerPixel(), 3), h = number(page.height * page.unitsPerPixel(), 3);
    units = "mm";
  } else {
    w = std::to_string(page.width), h = std::to_string(page.height);
  }
  // ISO 128's hidden line: dashes of twelve line widths, gaps of three.
  const double visible = page.units(page.lineWidth), hidden = page.units(page.hiddenWidth);
  std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                  "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"" + w + units +
                  "\" height=\"" + h + units + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
  t += "<title>" + escaped(page.title) + "</title>\n<desc>" + escaped(page.description) + "</desc>\n";
  // SVG paints in document order, so the hidden group comes first and visible lines cover it. A
  // hidden width of 0.25 gives dashes of 3 and gaps of 0.75; butt caps keep the gaps at that
  // length, where round ones would eat into them.
  t += "<g id=\"hidden\" inkscape:groupmode=\"layer\" inkscape:label=\"Hidden\" fill=\"none\" "
       "stroke=\"#000000\" stroke-width=\"" + number(hidden, 4) + "\" stroke-dasharray=\"" +
       number(12 * hidden, 4) + " " + number(3 * hidden, 4) +
       "\" stroke-linecap=\"butt\" stroke-linejoin=\"round\">\n" + pathsOf(runs, false, page) + "</g>\n";
  t += "<g id=\"visible\" inkscape:groupmode=\"layer\" inkscape:label=\"Visible\" fill=\"none\" "
       "stroke=\"#000000\" stroke-width=\"" + number(visible, 4) +
       "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n" + pathsOf(runs, true, page) + "</g>\n</svg>\n";
  return t;
}

}  // namespace velqua::render
