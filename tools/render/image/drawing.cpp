#include "drawing.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output_file.h"
#include "render_error.h"

namespace velqua::render {

double DrawingPage::millimetresPerPixel() const {
  return inMillimetres() ? modelPerPixel * 1000.0 * paperPerModel : kMillimetresPerCssPixel;
}

namespace {

// A ratio's side to six digits.
std::string ratioSide(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

std::string DrawingPage::scaleText() const {
  const double ratio = inMillimetres() ? paperPerModel : kMillimetresPerCssPixel / (1000.0 * modelPerPixel);
  std::string text = ratio >= 1 ? ratioSide(ratio) + ":1" : "1:" + ratioSide(1.0 / ratio);
  return inMillimetres() ? text : "about " + text;
}

bool parseScale(const std::string& text, double* paperPerModel) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  double side[2];
  const std::string parts[2] = {text.substr(0, colon), text.substr(colon + 1)};
  for (int k = 0; k < 2; ++k) {
    const std::string& p = parts[k];
    // Digits and a point alone: no sign, blank or exponent.
    if (p.empty() || p.find_first_not_of("0123456789.") != std::string::npos) return false;
    char* end = nullptr;
    side[k] = std::strtod(p.c_str(), &end);
    if (*end != '\0' || !(side[k] > 0) || !std::isfinite(side[k])) return false;
  }
  *paperPerModel = side[0] / side[1];
  return *paperPerModel > 0 && std::isfinite(*paperPerModel);
}

bool hiddenLineWidth(double visible, double* hidden) {
  static const double kFamilies[][2] = {{0.25, 0.13}, {0.35, 0.18}, {0.5, 0.25}, {0.7, 0.35},
                                        {1.0, 0.5}, {1.4, 0.7}, {2.0, 1.0}};
  for (const auto& f : kFamilies) {
    if (std::fabs(f[0] - visible) < 1e-9) {
      *hidden = f[1];
      return true;
    }
  }
  return false;
}

namespace {

// A point's place, to a hundredth of a pixel: ends at one place meet.
using Place = std::pair<long long, long long>;
Place placeOf(const std::pair<double, double>& p) {
  return Place{std::llround(p.first * 100.0), std::llround(p.second * 100.0)};
}

constexpr std::size_t kNoLink = static_cast<std::size_t>(-1);

// Which end each end joins (kNoLink for none), from the ends sorted by their place: two ends
// at a place join, and where more meet, the two of the outline if just two of them are. An end
// is 2k (the start of the k-th run in `kind`) or 2k + 1 (its end).
std::vector<std::size_t> endLinks(const std::vector<std::pair<Place, std::size_t>>& ends,
                                  const std::vector<EdgeRun>& runs, const std::vector<std::size_t>& kind) {
  std::vector<std::size_t> link(ends.size(), kNoLink);
  for (std::size_t k = 0; k < ends.size();) {
    std::size_t last = k + 1;
    while (last < ends.size() && ends[last].first == ends[k].first) ++last;
    std::vector<std::size_t> meeting;
    if (last - k == 2) {
      meeting = {ends[k].second, ends[k + 1].second};
    } else {
      for (std::size_t j = k; j < last; ++j) {
        if (runs[kind[ends[j].second / 2]].outline) meeting.push_back(ends[j].second);
      }
    }
    // Two ends of one run meeting make it a loop of its own, not a joint.
    if (meeting.size() == 2 && meeting[0] / 2 != meeting[1] / 2) {
      link[meeting[0]] = meeting[1];
      link[meeting[1]] = meeting[0];
    }
    k = last;
  }
  return link;
}

}  // namespace

std::vector<DrawnLine> joinedLines(const std::vector<EdgeRun>& runs, bool seen) {
  // The runs of the kind that reach from one place to another (those within one place draw
  // nothing, and would stand between the runs that meet there).
  std::vector<std::size_t> kind;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const EdgeRun& r = runs[i];
    if (r.seen == seen && placeOf({r.x0, r.y0}) != placeOf({r.x1, r.y1})) kind.push_back(i);
  }
  // Every end (2k the start of the kind's k-th run, 2k + 1 its end) by its place.
  auto point = [&](std::size_t end) {
    const EdgeRun& r = runs[kind[end / 2]];
    return end % 2 ? std::make_pair(r.x1, r.y1) : std::make_pair(r.x0, r.y0);
  };
  std::vector<std::pair<Place, std::size_t>> ends;
  ends.reserve(2 * kind.size());
  for (std::size_t e = 0; e < 2 * kind.size(); ++e) ends.emplace_back(placeOf(point(e)), e);
  std::sort(ends.begin(), ends.end());
  const std::vector<std::size_t> link = endLinks(ends, runs, kind);
  std::vector<char> used(kind.size(), 0);
  // Follows the line on from an end, appending the far end of each run it takes; returns the end
  // where it stops (the one it reached last).
  auto follow = [&](std::size_t end, std::vector<std::pair<double, double>>& out) {
    while (link[end] != kNoLink && !used[link[end] / 2]) {
      const std::size_t next = link[end];
      used[next / 2] = 1;
      out.push_back(point(next ^ 1));
      end = next ^ 1;
    }
    return end;
  };
  std::vector<DrawnLine> lines;
  std::vector<std::pair<double, double>> back;
  for (std::size_t k = 0; k < kind.size(); ++k) {
    if (used[k]) continue;
    used[k] = 1;
    back.clear();
    const std::size_t first = follow(2 * k, back);
    DrawnLine line;
    line.points.assign(back.rbegin(), back.rend());
    line.points.push_back(point(2 * k));
    line.points.push_back(point(2 * k + 1));
    const std::size_t last = follow(2 * k + 1, line.points);
    // Points that round alike are one; a closed line's last point is its first.
    std::vector<std::pair<double, double>> kept;
    for (const auto& p : line.points) {
      if (kept.empty() || placeOf(p) != placeOf(kept.back())) kept.push_back(p);
    }
    line.closed = link[last] == first && kept.size() > 3 && placeOf(kept.front()) == placeOf(kept.back());
    if (line.closed) kept.pop_back();
    line.points = std::move(kept);
    if (line.points.size() < 2) continue;
    lines.push_back(std::move(line));
  }
  return lines;
}

void writeDrawingFile(const std::string& path, const std::string& text) {
  const std::string temporary = temporaryNameFor(path);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) throw RenderError(Failed::kOutput, path + ": cannot write (" + std::strerror(errno) + ")");
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    const std::string why = std::strerror(errno);
    std::remove(temporary.c_str());
    throw RenderError(Failed::kOutput, path + ": cannot write (" + why + ")");
  }
  commitTemporary(temporary, path);
}

}  // namespace velqua::render
