// Hidden-line drawings against exact outlines: solids the test makes itself (a cube, a stepped
// block, a cylinder, a rounded square prism, a block with a through-hole), drawn by velqua-render
// as SVG in plan, elevation and isometric views, and compared with the analytic lines of each
// view: every drawn line near an expected one of its kind (precision), every expected line drawn
// (recall), each line once, and a closed outline one closed path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "render_program.h"
#include "svg_paths.h"

namespace velqua::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- The solids, as OBJ text

struct Vertex {
  double x, y, z;
};

std::string objOf(const std::vector<Vertex>& v, const std::vector<std::vector<int>>& faces) {
  std::ostringstream obj;
  obj.precision(12);
  for (const Vertex& p : v) obj << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  for (const std::vector<int>& f : faces) {
    obj << 'f';
    for (int i : f) obj << ' ' << i + 1;
    obj << '\n';
  }
  return obj.str();
}

// A profile (counter-clockwise in its plane) swept straight from depth -d to d; place(p, q, t)
// puts profile point (p, q) at depth t.
std::string prism(const std::vector<std::pair<double, double>>& profile, double d,
                  const std::function<Vertex(double, double, double)>& place) {
  const int n = static_cast<int>(profile.size());
  std::vector<Vertex> v;
  for (double t : {-d, d}) {
    for (const auto& p : profile) v.push_back(place(p.first, p.second, t));
  }
  std::vector<std::vector<int>> faces;
  std::vector<int> near, far;
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    faces.push_back({i, j, n + j, n + i});
    near.push_back(n - 1 - i);
    far.push_back(n + i);
  }
  faces.push_back(near);
  faces.push_back(far);
  return objOf(v, faces);
}

Vertex xyz(double p, double q, double t) { return Vertex{p, q, t}; }  // profile in x, y
Vertex xzy(double p, double q, double t) { return Vertex{p, t, -q}; }  // profile in x, z

// A square of half side a with corners rounded to radius r, `steps` segments a quarter.
std::vector<std::pair<double, double>> roundedSquare(double a, double r, int steps) {
  std::vector<std::pair<double, double>> p;
  for (int corner = 0; corner < 4; ++corner) {
    const double cx = (corner == 0 || corner == 3) ? a - r : r - a, cy = corner < 2 ? a - r : r - a;
    for (int k = 0; k <= steps; ++k) {
      const double t = (corner * 90.0 + 90.0 * k / steps) * kPi / 180.0;
      p.emplace_back(cx + r * std::cos(t), cy + r * std::sin(t));
    }
  }
  return p;
}

std::vector<std::pair<double, double>> circle(double r, int n) {
  std::vector<std::pair<double, double>> p;
  for (int k = 0; k < n; ++k) p.emplace_back(r * std::cos(2 * kPi * k / n), r * std::sin(2 * kPi * k / n));
  return p;
}

// A block x, z in [-1, 1], y in [0, 1] with a round hole of radius r down through it along y:
// the hole's n corners (n a multiple of 4) face the square's, corner for corner, so that the
// top and bottom are rings of flat quads.
std::string holedBlock(double r, int n) {
  std::vector<Vertex> v;
  for (double y : {0.0, 1.0}) {
    for (int ring = 0; ring < 2; ++ring) {
      for (int k = 0; k < n; ++k) {
        const double t = -kPi / 4 + 2 * kPi * k / n, c = std::cos(t), s = std::sin(t);
        const double m = ring == 0 ? 1.0 / std::max(std::fabs(c), std::fabs(s)) : r;
        v.push_back(Vertex{m * c, y, m * s});
      }
    }
  }
  auto at = [&](int top, int ring, int k) { return (top * 2 + ring) * n + (k % n); };
  std::vector<std::vector<int>> faces;
  for (int k = 0; k < n; ++k) {
    faces.push_back({at(1, 0, k), at(1, 1, k), at(1, 1, k + 1), at(1, 0, k + 1)});
    faces.push_back({at(0, 0, k), at(0, 0, k + 1), at(0, 1, k + 1), at(0, 1, k)});
    faces.push_back({at(0, 0, k), at(1, 0, k), at(1, 0, k + 1), at(0, 0, k + 1)});
    faces.push_back({at(0, 1, k), at(0, 1, k + 1), at(1, 1, k + 1), at(1, 1, k)});
  }
  return objOf(v, faces);
}

// ---- The expected lines, in the view's own plane (u across, v up), to scale

struct Segment {
  double u0, v0, u1, v1;
};
struct Expected {
  std::vector<Segment> visible, hidden;
};

void addLoop(std::vector<Segment>& to, const std::vector<std::pair<double, double>>& loop) {
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const auto& a = loop[k];
    const auto& b = loop[(k + 1) % loop.size()];
    to.push_back(Segment{a.first, a.second, b.first, b.second});
  }
}
std::vector<std::pair<double, double>> rectangle(double u0, double v0, double u1, double v1) {
  return {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
}
// The exact outline of a rounded square: its arcs finely.
std::vector<std::pair<double, double>> exactRoundedSquare(double a, double r) { return roundedSquare(a, r, 256); }

// ---- The drawing, measured

struct Drawn {
  std::vector<Polyline> visible, hidden;
};

double distanceToSegment(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, ll = dx * dx + dy * dy;
  const double t = ll > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / ll, 0.0, 1.0) : 0.0;
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// Points every quarter pixel along segments.
template <class F>
void along(double ax, double ay, double bx, double by, const F& f) {
  const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(bx - ax, by - ay) / 0.25)));
  for (int s = 0; s <= steps; ++s) f(ax + (bx - ax) * s / steps, ay + (by - ay) * s / steps);
}

struct Score {
  double precision = 1, recall = 1;
  double drawnLength = 0, expectedLength = 0;
};

// Precision and recall within 1.5 pixels, the expected lines put on the picture by
// pixel = centre + scale (u, -v).
Score score(const std::vector<Polyline>& drawn, const std::vector<Segment>& expected, double cx,
            double cy, double scale) {
  std::vector<Segment> px;
  for (const Segment& s : expected) px.push_back(Segment{cx + scale * s.u0, cy - scale * s.v0, cx + scale * s.u1, cy - scale * s.v1});
  auto nearExpected = [&](double x, double y) {
    return std::any_of(px.begin(), px.end(), [&](const Segment& s) { return distanceToSegment(x, y, s.u0, s.v0, s.u1, s.v1) <= 1.5; });
  };
  auto nearDrawn = [&](double x, double y) {
    for (const Polyline& line : drawn) {
      for (std::size_t k = 0; k + 1 < line.size(); ++k) {
        if (distanceToSegment(x, y, line[k].x, line[k].y, line[k + 1].x, line[k + 1].y) <= 1.5) return true;
      }
    }
    return false;
  };
  Score out;
  long points = 0, good = 0;
  for (const Polyline& line : drawn) {
    for (std::size_t k = 0; k + 1 < line.size(); ++k) {
      out.drawnLength += std::hypot(line[k + 1].x - line[k].x, line[k + 1].y - line[k].y);
      along(line[k].x, line[k].y, line[k + 1].x, line[k + 1].y, [&](double x, double y) { ++points, good += nearExpected(x, y); });
    }
  }
  if (points > 0) out.precision = static_cast<double>(good) / points;
  points = good = 0;
  for (const Segment& s : px) {
    out.expectedLength += std::hypot(s.u1 - s.u0, s.v1 - s.v0);
    along(s.u0, s.v0, s.u1, s.v1, [&](double x, double y) { ++points, good += nearDrawn(x, y); });
  }
  if (points > 0) out.recall = static_cast<double>(good) / points;
  return out;
}

struct ViewCase {
  const char* name;
  const char* model;       // file the test writes
  const char* view;        // options that choose the view
  Expected expected;       // in the view's plane
  int visiblePaths;        // the visible lines as so many paths
  int closedPaths;         // of which so many closed
};

class HiddenLines : public RenderProgramTest {};

TEST_F(HiddenLines, DrawingsMatchTheExactLinesOfEachView) {
  // The stepped block: a slab x in [-1, 1], y in [0, 0.5] under a ridge x in [-0.5, 0.5] up to
  // y = 1, both z in [-1, 1]. Its risers are seen edge-on from above and from the side.
  const std::vector<std::pair<double, double>> kStep = {{-1, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5},
                                                        {0.5, 1}, {-0.5, 1}, {-0.5, 0.5}, {-1, 0.5}};
  write("cube.obj", prism(rectangle(-1, -1, 1, 1), 1, xyz));
  write("step.obj", prism(kStep, 1, xyz));
  write("cylinder.obj", prism(circle(0.6, 64), 0.6, xzy));
  write("rounded.obj", prism(roundedSquare(1, 0.3, 12), 0.75, xzy));
  write("holed.obj", holedBlock(0.4, 64));

  // The cube in isometric: a hexagon of unit radius, a vertex up (hexagon[k] at 90 + 60k
  // degrees); the near corner's three edges seen, the far corner's hidden.
  std::vector<std::pair<double, double>> hexagon;
  for (int k = 0; k < 6; ++k) hexagon.emplace_back(std::cos((90 + 60 * k) * kPi / 180), std::sin((90 + 60 * k) * kPi / 180));
  Expected cube;
  addLoop(cube.visible, hexagon);
  // Seen from above: the near corner's edges go down and to the upper corners.
  for (int k : {1, 3, 5}) cube.visible.push_back(Segment{0, 0, hexagon[k].first, hexagon[k].second});
  for (int k : {0, 2, 4}) cube.hidden.push_back(Segment{0, 0, hexagon[k].first, hexagon[k].second});

  Expected stepFront, stepTop, stepSide;
  addLoop(stepFront.visible, kStep);
  addLoop(stepTop.visible, rectangle(-1, -1, 1, 1));
  stepTop.visible.push_back(Segment{-0.5, -1, -0.5, 1});
  stepTop.visible.push_back(Segment{0.5, -1, 0.5, 1});
  addLoop(stepSide.visible, rectangle(-1, 0, 1, 1));
  stepSide.visible.push_back(Segment{-1, 0.5, 1, 0.5});

  Expected cylinderFront, cylinderTop;
  addLoop(cylinderFront.visible, rectangle(-0.6, -0.6, 0.6, 0.6));
  addLoop(cylinderTop.visible, circle(0.6, 720));

  Expected roundedFront, roundedTop;
  addLoop(roundedFront.visible, rectangle(-1, -0.75, 1, 0.75));
  addLoop(roundedTop.visible, exactRoundedSquare(1, 0.3));

  Expected holedFront, holedTop;
  addLoop(holedFront.visible, rectangle(-1, 0, 1, 1));
  holedFront.hidden = {Segment{-0.4, 0, -0.4, 1}, Segment{0.4, 0, 0.4, 1}};
  addLoop(holedTop.visible, rectangle(-1, -1, 1, 1));
  addLoop(holedTop.visible, circle(0.4, 720));

  // Isometric views of the solids round about y: seen from (1, 1, 1), right along (1, 0, -1),
  // up along (-1, 2, -1). (The solids are the same mirrored in x and in z, so which way round
  // the preset looks does not matter.)
  auto iso = [](double x, double y, double z) {
    return std::make_pair((x - z) / std::sqrt(2.0), (2 * y - x - z) / std::sqrt(6.0));
  };
  auto isoSegment = [&](double x0, double y0, double z0, double x1, double y1, double z1) {
    const auto a = iso(x0, y0, z0), b = iso(x1, y1, z1);
    return Segment{a.first, a.second, b.first, b.second};
  };
  // A circle about the y axis at height y, from angle t0 to t1 (x = r cos t, z = r sin t).
  auto isoArc = [&](std::vector<Segment>& to, double r, double y, double t0, double t1) {
    const int n = 360;
    for (int k = 0; k < n; ++k) {
      const double a = t0 + (t1 - t0) * k / n, b = t0 + (t1 - t0) * (k + 1) / n;
      to.push_back(isoSegment(r * std::cos(a), y, r * std::sin(a), r * std::cos(b), y, r * std::sin(b)));
    }
  };
  // The box's twelve edges: those at the far low corner hidden, the rest seen.
  auto isoBox = [&](Expected& to, double a, double y0, double y1) {
    for (int i = 0; i < 8; ++i) {
      for (int axis = 0; axis < 3; ++axis) {
        if (i & (1 << axis)) continue;
        const int j = i | (1 << axis);
        const double p[2][3] = {{i & 1 ? a : -a, i & 2 ? y1 : y0, i & 4 ? a : -a},
                                {j & 1 ? a : -a, j & 2 ? y1 : y0, j & 4 ? a : -a}};
        (i == 0 ? to.hidden : to.visible).push_back(isoSegment(p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2]));
      }
    }
  };
  // The hole's limbs, where the rays graze its wall, are hidden below its rim, and so is all of
  // its lower rim: 0.8 across, it shows no more than 0.57 of its depth of 1. The cylinder's are
  // its outline, its lower rim seen on the near half: one closed path with the upper rim's far
  // half, the near half a line of its own.
  const double kLimb = kPi / 4;
  Expected holedIso;
  isoBox(holedIso, 1, 0, 1);
  isoArc(holedIso.visible, 0.4, 1, 0, 2 * kPi);
  isoArc(holedIso.hidden, 0.4, 0, 0, 2 * kPi);
  for (const double t : {-kLimb, kPi - kLimb}) {
    holedIso.hidden.push_back(isoSegment(0.4 * std::cos(t), 0, 0.4 * std::sin(t), 0.4 * std::cos(t), 1, 0.4 * std::sin(t)));
  }
  Expected cylinderIso;
  isoArc(cylinderIso.visible, 0.6, 0.6, 0, 2 * kPi);
  isoArc(cylinderIso.visible, 0.6, -0.6, -kLimb, kPi - kLimb);
  isoArc(cylinderIso.hidden, 0.6, -0.6, kPi - kLimb, 2 * kPi - kLimb);
  for (const double t : {-kLimb, kPi - kLimb}) {
    cylinderIso.visible.push_back(isoSegment(0.6 * std::cos(t), -0.6, 0.6 * std::sin(t), 0.6 * std::cos(t), 0.6, 0.6 * std::sin(t)));
  }

  const char* kFront = "--preset orthographic";
  const char* kTop = "--preset orthographic --pitch 90";
  const char* kSide = "--preset orthographic --heading 90";
  const ViewCase kCases[] = {
      {"cube, isometric", "cube.obj", "--preset isometric", cube, 4, 1},
      {"stepped block, front", "step.obj", kFront, stepFront, 1, 1},
      {"stepped block, plan", "step.obj", kTop, stepTop, 3, 1},
      {"stepped block, side", "step.obj", kSide, stepSide, 2, 1},
      {"cylinder, front", "cylinder.obj", kFront, cylinderFront, 1, 1},
      {"cylinder, plan", "cylinder.obj", kTop, cylinderTop, 1, 1},
      {"rounded prism, front", "rounded.obj", kFront, roundedFront, 1, 1},
      {"rounded prism, side", "rounded.obj", kSide, roundedFront, 1, 1},
      {"rounded prism, plan", "rounded.obj", kTop, roundedTop, 1, 1},
      {"holed block, front", "holed.obj", kFront, holedFront, 1, 1},
      {"holed block, plan", "holed.obj", kTop, holedTop, 2, 2},
      {"holed block, isometric", "holed.obj", "--preset isometric", holedIso, 5, 2},
      {"cylinder, isometric", "cylinder.obj", "--preset isometric", cylinderIso, 2, 1},
  };
  for (const ViewCase& c : kCases) {
    for (const char* overlay : {"--overlay all", "--overlay visible"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + overlay);
      ASSERT_EQ(run(std::string("--model ") + c.model + " " + c.view + " " + overlay + " --size 400 300 -o d.svg"), 0) << stderr_;
      const std::string svg = read("d.svg");
      const std::vector<Polyline> visible = parsePaths(layer(svg, "visible"));
      const std::vector<Polyline> hidden = parsePaths(layer(svg, "hidden"));
      ASSERT_FALSE(visible.empty());
      // The view's scale and centre from the visible lines' extent, which is the solid's.
      double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300}, ulo = 1e300, uhi = -1e300, vlo = 1e300, vhi = -1e300;
      for (const Polyline& line : visible) {
        for (const Point& p : line) lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x), lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
      }
      for (const Segment& s : c.expected.visible) {
        ulo = std::min({ulo, s.u0, s.u1}), uhi = std::max({uhi, s.u0, s.u1});
        vlo = std::min({vlo, s.v0, s.v1}), vhi = std::max({vhi, s.v0, s.v1});
      }
      const double scale = (hi[1] - lo[1]) / (vhi - vlo);
      EXPECT_NEAR((hi[0] - lo[0]) / (uhi - ulo), scale, 0.01 * scale) << "the view's aspect";
      const double cx = (lo[0] + hi[0]) / 2 - scale * (ulo + uhi) / 2, cy = (lo[1] + hi[1]) / 2 + scale * (vlo + vhi) / 2;

      const Score seen = score(visible, c.expected.visible, cx, cy, scale);
      EXPECT_GE(seen.precision, 0.995);
      EXPECT_GE(seen.recall, 0.995);
      // Each line once: no more drawn than there is to draw (the ends' round caps aside).
      EXPECT_LE(seen.drawnLength, 1.01 * seen.expectedLength + 2.0);
      if (std::string(overlay) == "--overlay all") {
        const Score dashed = score(hidden, c.expected.hidden, cx, cy, scale);
        EXPECT_GE(dashed.precision, 0.99);
        EXPECT_GE(dashed.recall, 0.99);
        EXPECT_LE(dashed.drawnLength, 1.01 * dashed.expectedLength + 2.0);
      } else {
        EXPECT_TRUE(hidden.empty());
      }
      // A closed outline is one closed path; the lines meeting it apart.
      EXPECT_EQ(static_cast<int>(visible.size()), c.visiblePaths);
      EXPECT_EQ(std::count_if(visible.begin(), visible.end(), [](const Polyline& line) {
                  return line.front().x == line.back().x && line.front().y == line.back().y;
                }),
                c.closedPaths);
    }
  }
}

}  // namespace
}  // namespace velqua::test
