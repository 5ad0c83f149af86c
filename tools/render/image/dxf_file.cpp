#include "dxf_file.h"

#include <cstdio>

namespace velqua::render {
namespace {

// One group: its code and value, each on a line of its own.
void group(std::string& out, int code, const std::string& value) {
  out += std::to_string(code) + "\n" + value + "\n";
}

std::string real(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

// A comment's text on one line: no line breaks inside it.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// The header: the drawing's version, its units and scale, and its extent, w x h.
void header(std::string& t, const DrawingPage& page, double w, double h) {
  group(t, 0, "SECTION");
  group(t, 2, "HEADER");
  group(t, 9, "$ACADVER");
  group(t, 1, "AC1009");
  // Millimetres (4) at a scale, else no unit; metric either way.
  group(t, 9, "$INSUNITS");
  group(t, 70, page.inMillimetres() ? "4" : "0");
  group(t, 9, "$MEASUREMENT");
  group(t, 70, "1");
  // Lengths measured on the drawing, times this, are the model's.
  group(t, 9, "$DIMLFAC");
  group(t, 40, real(page.inMillimetres() ? 1.0 / page.paperPerModel : 1.0));
  group(t, 9, "$LTSCALE");
  group(t, 40, real(1.0));
  group(t, 9, "$EXTMIN");
  group(t, 10, real(0)), group(t, 20, real(0)), group(t, 30, real(0));
  group(t, 9, "$EXTMAX");
  group(t, 10, real(w)), group(t, 20, real(h)), group(t, 30, real(0));
  group(t, 9, "$LIMMIN");
  group(t, 10, real(0)), group(t, 20, real(0));
  group(t, 9, "$LIMMAX");
  group(t, 10, real(w)), group(t, 20, real(h));
  group(t, 0, "ENDSEC");
}

// A line type: its name, how it reads, and its dashes (lengths drawn, gaps negative).
void lineType(std::string& t, const char* name, const char* reads, const std::vector<double>& dashes) {
  double total = 0;
  for (const double d : dashes) total += d < 0 ? -d : d;
  group(t, 0, "LTYPE");
  group(t, 2, name);
  group(t, 70, "0");
  group(t, 3, reads);
  group(t, 72, "65");
  group(t, 73, std::to_string(dashes.size()));
  group(t, 40, real(total));
  for (const double d : dashes) group(t, 49, real(d));
}

// The tables: the solid and the dashed line types, and a layer drawn in each.
void tables(std::string& t, double hidden) {
  group(t, 0, "SECTION");
  group(t, 2, "TABLES");
  group(t, 0, "TABLE");
  group(t, 2, "LTYPE");
  group(t, 70, "2");
  lineType(t, "CONTINUOUS", "Solid line", {});
  // ISO 128's dashed line: dashes of twelve line widths, gaps of three.
  lineType(t, "HIDDEN", "Hidden, ISO 128 dashed __ __ __", {12 * hidden, -3 * hidden});
  group(t, 0, "ENDTAB");
  group(t, 0, "TABLE");
  group(t, 2, "LAYER");
  group(t, 70, "2");
  for (const char* name : {"VISIBLE", "HIDDEN"}) {
    group(t, 0, "LAYER");
    group(t, 2, name);
    group(t, 70, "0");
    group(t, 62, "7");  // black on white paper, white on a dark screen
    group(t, 6, std::string(name) == "VISIBLE" ? "CONTINUOUS" : "HIDDEN");
  }
  group(t, 0, "ENDTAB");
  group(t, 0, "ENDSEC");
}

// One joined line as a polyline of the layer, its points in pixels turned into the drawing's
// units, y up from the bottom edge at h.
void polyline(std::string& t, const DrawnLine& line, const std::string& layer, const std::string& width,
              double unit, double h) {
  group(t, 0, "POLYLINE");
  group(t, 8, layer);
  group(t, 66, "1");
  group(t, 10, real(0)), group(t, 20, real(0)), group(t, 30, real(0));
  group(t, 70, line.closed ? "1" : "0");
  group(t, 40, width);
  group(t, 41, width);
  for (const auto& p : line.points) {
    group(t, 0, "VERTEX");
    group(t, 8, layer);
    group(t, 10, real(p.first * unit));
    group(t, 20, real(h - p.second * unit));
    group(t, 30, real(0));
  }
  group(t, 0, "SEQEND");
  group(t, 8, layer);
}

}  // namespace

std::string dxfDrawing(const std::vector<EdgeRun>& runs, const DrawingPage& page) {
  const double unit = page.unitsPerPixel();
  const double w = page.width * unit, h = page.height * unit;
  const double visible = page.units(page.lineWidth), hidden = page.units(page.hiddenWidth);
  std::string t;
  group(t, 999, oneLine(page.title));
  group(t, 999, oneLine(page.description));
  header(t, page, w, h);
  tables(t, hidden);

  group(t, 0, "SECTION");
  group(t, 2, "ENTITIES");
  for (const bool seen : {false, true}) {
    const std::string layer = seen ? "VISIBLE" : "HIDDEN";
    const std::string width = real(seen ? visible : hidden);
    for (const DrawnLine& line : joinedLines(runs, seen)) polyline(t, line, layer, width, unit, h);
  }
  group(t, 0, "ENDSEC");
  group(t, 0, "EOF");
  return t;
}

}  // namespace velqua::render
