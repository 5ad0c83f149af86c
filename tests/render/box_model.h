// A box 1 wide, 2 deep and 3 high, as the model files of the tests write it: its corners and
// quads, and the same as an ASCII STL, z up or y up.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velqua::test {

// The box's corners as a right-handed file with z up gives them: x across, y from front (-y)
// to back, z up. Its quads wind counter-clockwise seen from outside.
inline constexpr double kCorners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0},
                                          {0, 0, 3}, {1, 0, 3}, {1, 2, 3}, {0, 2, 3}};
inline constexpr int kQuads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                     {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};

// The same corners read as y up (the front toward +z): the box is then 2 high and 3 deep.
struct Corner {
  double x, y, z;
};
inline Corner cornerOf(int i, bool zUp) {
  const double* c = kCorners[i];
  // A y-up file holding the z-up box upright: (x, z, -y).
  return zUp ? Corner{c[0], c[1], c[2]} : Corner{c[0], c[2], -c[1]};
}

inline std::string join(const std::vector<double>& v, const char* separator) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v[i]);
    s += (i ? separator : "") + std::string(text);
  }
  return s;
}

inline std::vector<double> positions(bool zUp) {
  std::vector<double> p;
  for (int i = 0; i < 8; ++i) {
    const Corner c = cornerOf(i, zUp);
    p.insert(p.end(), {c.x, c.y, c.z});
  }
  return p;
}

inline std::string stlText(bool zUp) {
  std::string s = "solid box\n";
  for (const auto& q : kQuads) {
    for (int t = 0; t < 2; ++t) {
      s += " facet normal 0 0 0\n  outer loop\n";
      for (int k : {q[0], q[1 + t], q[2 + t]}) {
        const Corner c = cornerOf(k, zUp);
        s += "   vertex " + join({c.x, c.y, c.z}, " ") + "\n";
      }
      s += "  endloop\n endfacet\n";
    }
  }
  return s + "endsolid box\n";
}

}  // namespace velqua::test
