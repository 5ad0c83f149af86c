#include "svg_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "output_file.h"
#include "render_error.h"

namespace velqua::render {
namespace {

// A coordinate to a hundredth of a pixel, without trailing zeros.
std::string coordinate(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// One end of a run: the run and whether it is the run's start.
struct RunEnd {
  std::size_t run;
  bool start;
};

// The path data of the runs of one kind, joined into lines through the vertices where exactly
// two of them meet.
std::string pathsOf(const std::vector<EdgeRun>& runs, bool seen) {
  std::vector<std::size_t> kind;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].seen == seen) kind.push_back(i);
  }
  std::unordered_map<std::uint32_t, std::vector<RunEnd>> atVertex;
  for (std::size_t i : kind) {
    if (runs[i].from != kNoVertex) atVertex[runs[i].from].push_back(RunEnd{i, true});
    if (runs[i].to != kNoVertex) atVertex[runs[i].to].push_back(RunEnd{i, false});
  }
  // The other run at a vertex where a line passes straight through, if unused.
  std::vector<char> used(runs.size(), 0);
  auto next = [&](std::uint32_t vertex, std::size_t from, RunEnd* out) {
    if (vertex == kNoVertex) return false;
    const std::vector<RunEnd>& ends = atVertex[vertex];
    if (ends.size() != 2) return false;
    const RunEnd& other = ends[0].run == from ? ends[1] : ends[0];
    if (other.run == from || used[other.run]) return false;
    *out = other;
    return true;
  };

  // Follows the line on from a vertex, leaving the run `at`, marking and appending the far end
  // of each run it takes; returns the vertex where the line stops.
  auto follow = [&](std::uint32_t vertex, std::size_t at, std::vector<std::pair<double, double>>& out) {
    RunEnd step;
    while (next(vertex, at, &step)) {
      const EdgeRun& r = runs[step.run];
      used[step.run] = 1;
      out.emplace_back(step.start ? r.x1 : r.x0, step.start ? r.y1 : r.y0);
      vertex = step.start ? r.to : r.from;
      at = step.run;
    }
    return vertex;
  };
  std::string d;
  std::vector<std::pair<double, double>> points, back;
  for (std::size_t first : kind) {
    if (used[first]) continue;
    used[first] = 1;
    // Back from the first run's start, then on from its end.
    back.clear();
    const std::uint32_t startVertex = follow(runs[first].from, first, back);
    points.assign(back.rbegin(), back.rend());
    points.emplace_back(runs[first].x0, runs[first].y0);
    points.emplace_back(runs[first].x1, runs[first].y1);
    const std::uint32_t vertex = follow(runs[first].to, first, points);
    const bool closed = vertex != kNoVertex && vertex == startVertex && points.size() > 3;

    // Points that round alike are one.
    std::string line, last;
    int count = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
      if (closed && k + 1 == points.size()) break;
      const std::string p = coordinate(points[k].first) + " " + coordinate(points[k].second);
      if (p == last) continue;
      line += (count == 0 ? "M" : "L") + p;
      last = p;
      ++count;
    }
    if (count < 2) continue;
    if (closed) line += "Z";
    d += "<path d=\"" + line + "\"/>\n";
  }
  return d;
}

}  // namespace

std::string svgDrawing(const std::vector<EdgeRun>& runs, int width, int height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                  "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
  const std::string hidden = pathsOf(runs, false);
  if (!hidden.empty()) {
    t += "<g fill=\"none\" stroke=\"#14141c\" stroke-opacity=\"0.35\" stroke-width=\"1\" "
         "stroke-dasharray=\"4 3\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n" +
         hidden + "</g>\n";
  }
  t += "<g fill=\"none\" stroke=\"#14141c\" stroke-width=\"1.2\" stroke-linecap=\"round\" "
       "stroke-linejoin=\"round\">\n" + pathsOf(runs, true) + "</g>\n</svg>\n";
  return t;
}

void writeSvg(const std::string& path, const std::string& text) {
  const std::string temporary = temporaryNameFor(path);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) throw RenderError(kExitOutput, path + ": cannot write (" + std::strerror(errno) + ")");
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    const std::string why = std::strerror(errno);
    std::remove(temporary.c_str());
    throw RenderError(kExitOutput, path + ": cannot write (" + why + ")");
  }
  commitTemporary(temporary, path);
}

}  // namespace velqua::render
