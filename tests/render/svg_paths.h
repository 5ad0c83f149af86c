// The lines of a drawing that velqua-render wrote as SVG: each layer's paths as polylines.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velqua::test {

struct Point {
  double x, y;
};
using Polyline = std::vector<Point>;

// The path data of every <path d="..."/> in the text: M and L points, Z closing the line on its
// first point.
inline std::vector<Polyline> parsePaths(const std::string& svg) {
  std::vector<Polyline> paths;
  for (std::size_t at = 0; (at = svg.find("<path d=\"", at)) != std::string::npos;) {
    at += 9;
    const std::string d = svg.substr(at, svg.find('"', at) - at);
    Polyline line;
    for (std::size_t k = 0; k < d.size();) {
      const char c = d[k++];
      if (c == 'Z') {
        line.push_back(line.front());
        continue;
      }
      EXPECT_TRUE(c == 'M' ? line.empty() : c == 'L') << d;
      char* end = nullptr;
      const double x = std::strtod(d.c_str() + k, &end);
      const double y = std::strtod(end, &end);
      k = static_cast<std::size_t>(end - d.c_str());
      line.push_back(Point{x, y});
    }
    paths.push_back(line);
  }
  return paths;
}

// The text of the layer with this id, up to its closing tag (empty if there is none).
inline std::string layer(const std::string& svg, const std::string& id) {
  const std::size_t at = svg.find("<g id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  return svg.substr(at, svg.find("</g>", at) - at);
}

}  // namespace velqua::test
