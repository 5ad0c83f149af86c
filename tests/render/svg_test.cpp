// Line drawings: the SVG that `-o NAME.svg` writes is well-formed, joins runs that meet end to
// end into one path, and draws its lines where the PNG's overlay draws them, no more, no less.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "png_reader.h"
#include "render_program.h"
#include "svg_paths.h"
#include "svg_file.h"

namespace velqua::render {
namespace {

namespace fs = std::filesystem;

using test::layer;
using test::parsePaths;
using test::Point;
using test::Polyline;

// A run between two points.
EdgeRun run(double x0, double y0, double x1, double y1, bool seen = true, bool outline = false) {
  return EdgeRun{x0, y0, x1, y1, seen, outline};
}

// The path data of a layer, in the file's order.
std::vector<std::string> pathData(const std::string& svg) {
  std::vector<std::string> found;
  for (std::size_t at = 0; (at = svg.find("<path d=\"", at)) != std::string::npos;) {
    at += 9;
    found.push_back(svg.substr(at, svg.find('"', at) - at));
  }
  return found;
}

TEST(SvgDrawing, RunsThatMeetEndToEndAreOnePath) {
  struct Case {
    const char* name;
    std::vector<EdgeRun> runs;
    std::vector<std::string> visible, hidden;  // path data, in the file's order
  };
  const Case kCases[] = {
      {"a chain given out of order and turned about",
       {run(2, 0, 3, 1), run(1, 0, 0, 0), run(2, 0, 1, 0)}, {"M0 0L1 0L2 0L3 1"}, {}},
      {"a closed loop", {run(0, 0, 4, 0), run(4, 0, 4, 4), run(4, 4, 0, 0)}, {"M4 0L4 4L0 0Z"}, {}},
      {"ends a thousandth of a pixel apart meet", {run(0, 0, 1, 0), run(1.001, 0, 2, 1)}, {"M0 0L1 0L2 1"}, {}},
      {"three meeting at a point stay apart",
       {run(0, 0, 1, 1), run(1, 1, 2, 0), run(1, 1, 1, 3)}, {"M0 0L1 1", "M1 1L2 0", "M1 1L1 3"}, {}},
      {"where three meet, the two of the outline go on",
       {run(0, 0, 1, 1, true, true), run(1, 1, 1, 3), run(1, 1, 2, 0, true, true)}, {"M0 0L1 1L2 0", "M1 1L1 3"}, {}},
      {"runs stopping short of each other stay apart",
       {run(0, 0, 1.5, 0), run(2.25, 0, 3, 0)}, {"M0 0L1.5 0", "M2.25 0L3 0"}, {}},
      {"a seen and a hidden run at one point stay apart, each on its layer",
       {run(0, 0, 1, 0), run(1, 0, 2, 0, false)}, {"M0 0L1 0"}, {"M1 0L2 0"}},
      {"a run shorter than the rounding is left out", {run(5, 5, 5.001, 5.002)}, {}, {}},
  };
  DrawingPage page;
  page.width = 10, page.height = 8, page.modelPerPixel = 0.01;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string svg = svgDrawing(c.runs, page);
    EXPECT_EQ(pathData(layer(svg, "visible")), c.visible);
    EXPECT_EQ(pathData(layer(svg, "hidden")), c.hidden);
  }
}

// A closed, bumpy torus of 50 x 37 quads: 3,700 triangles.
std::string torusObj() {
  std::ostringstream obj;
  const int n = 50, m = 37;
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      const double u = 2 * pi * i / n, v = 2 * pi * j / m;
      const double r = 0.8 * (1 + 0.12 * std::sin(5 * u) * std::cos(3 * v));
      obj << "v " << (2 + r * std::cos(v)) * std::cos(u) << ' ' << r * std::sin(v) << ' '
          << (2 + r * std::cos(v)) * std::sin(u) << '\n';
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      const int a = i * m + j + 1, b = (i + 1) % n * m + j + 1, c = (i + 1) % n * m + (j + 1) % m + 1,
                d = i * m + (j + 1) % m + 1;
      obj << "f " << a << ' ' << b << ' ' << c << "\nf " << a << ' ' << c << ' ' << d << '\n';
    }
  }
  return obj.str();
}

class SvgCommand : public velqua::test::RenderProgramTest {
 protected:
  void SetUp() override {
    RenderProgramTest::SetUp();
    write("torus.obj", torusObj());
  }
};

TEST_F(SvgCommand, LinesLieOnTheOverlayOfThePictureAndCoverIt) {
  const std::string kModel = "--obj torus.obj --width 320 --samples 1 --occlusion 0 --no-shadows ";
  const struct {
    const char* projection;
    const char* overlay;
    double pieces;  // at least so many segments a path on average
  } kCases[] = {{"--preset cabinet", "", 3.0},
                // Every crease of 20 degrees, seen and hidden in turns: shorter lines.
                {"--axes -20 1 95 0.9 215 0.6", "--overlay all", 1.5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.projection) + " " + c.overlay);
    const std::string shot = kModel + c.projection;
    ASSERT_EQ(run(shot + " " + c.overlay + " -o lines.svg"), 0) << read("stderr.txt");
    ASSERT_EQ(run(shot + " " + c.overlay + " -o drawn.png"), 0) << read("stderr.txt");
    ASSERT_EQ(run(shot + " --no-overlay -o plain.png"), 0) << read("stderr.txt");
    const Image drawn = readPng((dir_ / "drawn.png").string());
    const Image plain = readPng((dir_ / "plain.png").string());
    const int w = drawn.width, h = drawn.height;

    // A file a browser and a vector editor open: the picture's size and coordinates.
    const std::string svg = read("lines.svg");
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" ", 0), 0u);
    const std::string size = "width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
                             "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\"";
    EXPECT_NE(svg.find(size), std::string::npos) << svg.substr(0, 200);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_LT(svg.size(), 200u * 1024u);

    // Pixels the overlay changed.
    std::vector<char> overlay(static_cast<std::size_t>(w) * h, 0);
    for (std::size_t p = 0; p < overlay.size(); ++p) {
      for (int k = 0; k < 3; ++k) overlay[p] |= drawn.rgb[3 * p + k] != plain.rgb[3 * p + k];
    }
    auto overlayNear = [&](double x, double y) {
      const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int qx = px + dx, qy = py + dy;
          if (qx >= 0 && qy >= 0 && qx < w && qy < h && overlay[static_cast<std::size_t>(qy) * w + qx]) return true;
        }
      }
      return false;
    };

    // Every point along every line lies within a pixel of the overlay.
    const std::vector<Polyline> paths = parsePaths(svg);
    std::size_t segments = 0, off = 0, inside = 0;
    std::vector<char> nearLine(overlay.size(), 0);
    for (const Polyline& line : paths) {
      for (std::size_t k = 0; k + 1 < line.size(); ++k) {
        ++segments;
        const Point a = line[k], b = line[k + 1];
        const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.25)));
        for (int s = 0; s <= steps; ++s) {
          const double x = a.x + (b.x - a.x) * s / steps, y = a.y + (b.y - a.y) * s / steps;
          if (x < 0 || y < 0 || x >= w || y >= h) continue;
          ++inside;
          if (!overlayNear(x, y)) ++off;
          // The pixels the line passes near, for the other way round.
          for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
              const int qx = static_cast<int>(std::floor(x)) + dx, qy = static_cast<int>(std::floor(y)) + dy;
              if (qx >= 0 && qy >= 0 && qx < w && qy < h &&
                  std::hypot(qx + 0.5 - x, qy + 0.5 - y) <= 1.6) {
                nearLine[static_cast<std::size_t>(qy) * w + qx] = 1;
              }
            }
          }
        }
      }
    }
    EXPECT_GT(inside, 1000u);
    EXPECT_EQ(off, 0u) << "of " << inside << " points along the lines";
    // Every overlay pixel lies near a line of the drawing.
    std::size_t overlaid = 0, missed = 0;
    for (std::size_t p = 0; p < overlay.size(); ++p) {
      overlaid += overlay[p];
      missed += overlay[p] && !nearLine[p];
    }
    EXPECT_EQ(missed, 0u) << "of " << overlaid << " overlay pixels";
    // Lines, not pieces: runs joined end to end.
    EXPECT_GT(static_cast<double>(segments), c.pieces * paths.size());
  }
}

TEST_F(SvgCommand, DrawingsRefuseWhatTheyCannotHold) {
  const std::string kModel = "--obj torus.obj --width 64 ";
  EXPECT_EQ(run(kModel + "--no-overlay -o lines.svg"), 2);
  EXPECT_NE(read("stderr.txt").find("leave out --no-overlay"), std::string::npos);
  EXPECT_EQ(run(kModel + "--sheet -o lines.svg"), 2);
  EXPECT_FALSE(fs::exists(dir_ / "lines.svg"));
}

// A cube one metre on a side, from (0, 0, 0) to (1, 1, 1).
constexpr char kMetreCube[] =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// The widest reach across x of a layer's lines.
double widthOf(const std::vector<Polyline>& lines) {
  double lo = 1e300, hi = -1e300;
  for (const Polyline& line : lines) {
    for (const Point& p : line) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
  }
  return hi - lo;
}

TEST_F(SvgCommand, AScaleDrawsInMillimetresOnNamedLayersWithStandardLines) {
  write("cube.obj", kMetreCube);
  const std::string kView = "--model cube.obj --preset orthographic --overlay all --size 400 300 ";
  const struct {
    const char* options;
    double cubeWidth;             // millimetres on paper
    const char* visible, *hidden; // stroke widths
    const char* dashes;           // ISO 128: twelve and three line widths
    const char* scale;            // as the description says it
  } kCases[] = {
      {"--scale 1:10", 100, "0.5", "0.25", "3 0.75", "Scale 1:10,"},
      {"--scale 2:1 --line-width 0.7", 2000, "0.7", "0.35", "4.2 1.05", "Scale 2:1,"},
      {"--scale 1:2.5 --line-width 0.35", 400, "0.35", "0.18", "2.16 0.54", "Scale 1:2.5,"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(run(kView + c.options + " -o cube.svg"), 0) << stderr_;
    const std::string svg = read("cube.svg");
    // The page in millimetres, its view box the same numbers.
    const std::size_t w = svg.find("width=\""), h = svg.find("height=\"");
    ASSERT_NE(w, std::string::npos);
    const double pageW = std::strtod(svg.c_str() + w + 7, nullptr), pageH = std::strtod(svg.c_str() + h + 8, nullptr);
    EXPECT_EQ(svg.compare(svg.find('"', w + 7) - 2, 2, "mm"), 0);
    char box[96];
    std::snprintf(box, sizeof box, "viewBox=\"0 0 %g %g\"", pageW, pageH);
    EXPECT_NE(svg.find(box), std::string::npos) << box;
    EXPECT_NEAR(pageH / pageW, 0.75, 1e-4);
    EXPECT_NEAR(widthOf(parsePaths(layer(svg, "visible"))), c.cubeWidth, 0.002 * c.cubeWidth);
    // Inkscape's layers, black lines of the family's widths, hidden ones dashed, no opacity.
    const std::string visible = layer(svg, "visible"), hidden = layer(svg, "hidden");
    EXPECT_NE(visible.find("inkscape:groupmode=\"layer\" inkscape:label=\"Visible\""), std::string::npos);
    EXPECT_NE(hidden.find("inkscape:groupmode=\"layer\" inkscape:label=\"Hidden\""), std::string::npos);
    EXPECT_NE(svg.find("xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\""), std::string::npos);
    EXPECT_NE(visible.find(std::string("stroke=\"#000000\" stroke-width=\"") + c.visible + "\""), std::string::npos);
    EXPECT_NE(hidden.find(std::string("stroke=\"#000000\" stroke-width=\"") + c.hidden + "\" stroke-dasharray=\"" + c.dashes + "\""),
              std::string::npos) << hidden.substr(0, 300);
    EXPECT_EQ(visible.find("dasharray"), std::string::npos);
    EXPECT_EQ(svg.find("opacity"), std::string::npos);
    // What is drawn, how and by what.
    const std::string desc = svg.substr(svg.find("<desc>"), svg.find("</desc>") - svg.find("<desc>"));
    for (const char* said : {"cube.obj", "--preset orthographic", "Screen Height", "Horizontal Shift",
                             "Vertical Shift", "Heading", "Pitch", c.scale, "Drawn by velqua-render "}) {
      EXPECT_NE(desc.find(said), std::string::npos) << said << " in " << desc;
    }
    EXPECT_NE(svg.find("<title>cube.obj, frame 0</title>"), std::string::npos);
  }
  // Without a scale: pixels as the picture's, and the ratio to the model still told.
  ASSERT_EQ(run(kView + "-o cube.svg"), 0) << stderr_;
  const std::string svg = read("cube.svg");
  EXPECT_NE(svg.find("width=\"400\" height=\"300\" viewBox=\"0 0 400 300\""), std::string::npos);
  EXPECT_NE(svg.find("Scale about 1:"), std::string::npos);
  EXPECT_NE(svg.find("mm of the model"), std::string::npos);
}

TEST_F(SvgCommand, ScalesAndLineWidthsThatAreNoneAreRefused) {
  write("cube.obj", kMetreCube);
  for (const char* bad : {"--scale 10", "--scale 1-10", "--scale 0:1", "--scale 1:0", "--scale -1:10",
                          "--scale ' 1:10'", "--scale 1:1e3", "--scale 1:inf", "--line-width 0.6",
                          "--line-width 0.5mm"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(run(std::string("--model cube.obj ") + bad + " -o cube.svg"), 2);
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
    EXPECT_FALSE(fs::exists(dir_ / "cube.svg"));
  }
  EXPECT_EQ(run("--model cube.obj --scale 1:10 -o cube.png"), 2);
  EXPECT_NE(stderr_.find("--scale is for line drawings"), std::string::npos) << stderr_;
}

// DXF: the same drawing, read back by an independent reader (ezdxf): its audit finds nothing
// wrong, the layers carry their line types, the header its units and scale, and the cube
// measures what the scale makes it.
TEST_F(SvgCommand, DxfDrawingsReadBackWithTheirLayersUnitsAndScale) {
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-ezdxf is not installed";
  write("cube.obj", kMetreCube);
  ASSERT_EQ(run("--model cube.obj --preset isometric --overlay all --size 400 300 --scale 1:10 -o cube.dxf"), 0) << stderr_;
  ASSERT_EQ(run("--model cube.obj --preset orthographic --overlay all --size 400 300 --scale 1:10 -o front.dxf"), 0) << stderr_;
  write("read.py",
        "import sys, ezdxf\n"
        "for name in sys.argv[1:]:\n"
        "    doc = ezdxf.readfile(name)\n"
        "    audit = doc.audit()\n"
        "    print(name, 'errors', len(audit.errors), 'fixes', len(audit.fixes))\n"
        "    print(name, 'units', doc.header.get('$INSUNITS'), 'factor', doc.header.get('$DIMLFAC'))\n"
        "    for layer in ('VISIBLE', 'HIDDEN'):\n"
        "        lines = doc.modelspace().query('POLYLINE[layer==\"%s\"]' % layer)\n"
        "        xs = [v.dxf.location.x for p in lines for v in p.vertices]\n"
        "        print(name, layer, doc.layers.get(layer).dxf.linetype, len(lines), '%.3f' % (max(xs) - min(xs) if xs else 0))\n");
  const std::string command = "cd '" + dir_.string() + "' && /usr/bin/python3 read.py cube.dxf front.dxf >read.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read("read.txt");
  // The isometric cube: its outline and the three edges inside it seen (four lines), the three
  // hidden ones reaching across it too; front on, one closed outline 100 mm wide, and no hidden line off the seen ones.
  EXPECT_EQ(read("read.txt"),
            "cube.dxf errors 0 fixes 0\n"
            "cube.dxf units 4 factor 10.0\n"
            "cube.dxf VISIBLE CONTINUOUS 4 141.421\n"
            "cube.dxf HIDDEN HIDDEN 3 141.421\n"
            "front.dxf errors 0 fixes 0\n"
            "front.dxf units 4 factor 10.0\n"
            "front.dxf VISIBLE CONTINUOUS 1 100.000\n"
            "front.dxf HIDDEN HIDDEN 0 0.000\n");
  // ISO 128's dashed line for 0.25 mm: dashes of 3 mm, gaps of 0.75 mm.
  const std::string dxf = read("front.dxf");
  EXPECT_NE(dxf.find("\n49\n3.000000\n49\n-0.750000\n"), std::string::npos);
}

}  // namespace
}  // namespace velqua::render
