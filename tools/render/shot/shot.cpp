#include "shot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <limits>
#include <string>

#include "camera.h"
#include "render.h"
#include "render_error.h"
#include "scene.h"
#include "vector_math.h"

namespace velqua::render {

const char* defaultDescription() {
  return "film 36 24\n"
         "heading 0\n"
         "pitch 0\n"
         "frames 4\n"
         "key HTilt 0 0\n"
         "key HTilt 3 -35.26\n"
         "key VTilt 0 0\n"
         "key VTilt 3 35.26\n";
}

const char* stillDescription() { return "film 36 24\npreset cavalier\nframes 1\n"; }

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

void orientation(const CameraDescription& d, CameraFrame& frame) {
  if (d.hasAxes) {
    frame.rightAxis = d.right;
    frame.upAxis = d.up;
    frame.forwardAxis = d.forward;
  } else {
    axesFromAngles(d.heading, d.pitch, d.bank, frame.rightAxis, frame.upAxis, frame.forwardAxis);
  }
}

std::string frameName(int frame, double time) {
  char text[64];
  std::snprintf(text, sizeof text, "frame %d (time %g)", frame, time);
  return text;
}

}  // namespace

namespace {

// The film-plane extent of the scene seen along one frame's rays, relative to the ray through
// the target or, for a camera that stands at a fixed position, to its centre ray.
struct Extent {
  double uLo, uHi, vLo, vHi;
  bool any;
};

// Each frame's extent about `centre`, of the points in front of a camera at a fixed position
// (the rays start on its film plane), the rays leaning by the tilts the camera's channels give.
std::vector<Extent> frameExtents(const CameraDescription& d, const Scene& scene, const ModuleCamera& camera,
                                 const CameraFrame& frame, const Vec3& centre) {
  std::vector<Extent> extents(static_cast<std::size_t>(d.frames), Extent{0, 0, 0, 0, false});
  // Every vertex of a small scene; an even spread of a million over all frames of a large one.
  const std::size_t step = std::max<std::size_t>(
      1, scene.vertices.size() * static_cast<std::size_t>(d.frames) / 1000000);
  for (int f = 0; f < d.frames; ++f) {
    const double t = frameTime(d, f);
    const double th = tiltLean(camera.channelValue(index(Channel::kHTilt), t));
    const double tv = tiltLean(camera.channelValue(index(Channel::kVTilt), t));
    Extent& e = extents[static_cast<std::size_t>(f)];
    for (std::size_t i = 0; i < scene.vertices.size(); i += step) {
      const Vec3& p = scene.vertices[i];
      const Vec3 r{p.x - centre.x, p.y - centre.y, p.z - centre.z};
      const double depth = dot(r, frame.forwardAxis);
      if (d.hasPosition && depth < 0) continue;
      const double u = dot(r, frame.rightAxis) - depth * th;
      const double v = dot(r, frame.upAxis) + depth * tv;
      e.uLo = e.any ? std::min(e.uLo, u) : u, e.uHi = e.any ? std::max(e.uHi, u) : u;
      e.vLo = e.any ? std::min(e.vLo, v) : v, e.vHi = e.any ? std::max(e.vHi, v) : v;
      e.any = true;
    }
  }
  return extents;
}

// The extent over all frames (any false, and all zero, when no frame sees a point).
Extent unionOf(const std::vector<Extent>& extents) {
  Extent all{0, 0, 0, 0, false};
  for (const Extent& e : extents) {
    if (!e.any) continue;
    all.uLo = all.any ? std::min(all.uLo, e.uLo) : e.uLo, all.uHi = all.any ? std::max(all.uHi, e.uHi) : e.uHi;
    all.vLo = all.any ? std::min(all.vLo, e.vLo) : e.vLo, all.vHi = all.any ? std::max(all.vHi, e.vHi) : e.vHi;
    all.any = true;
  }
  return all;
}

// The screen height that holds every frame's extent on the film as the frame's shifts move it,
// and, for a target free to move, where within the film plane it moves to (uc, vc: the middle
// of the extent over all frames, on entry).
double fittedScreenHeight(const CameraDescription& d, const ModuleCamera& camera, const std::vector<Extent>& extents,
                          bool freeTarget, double& uc, double& vc) {
  // Each frame's shifts, as fractions of the film's width and height, the way the target's ray
  // moves across the film (the film moves the other way).
  std::vector<double> hs(extents.size()), vs(extents.size());
  for (int f = 0; f < d.frames; ++f) {
    const double t = frameTime(d, f);
    hs[static_cast<std::size_t>(f)] = -camera.channelValue(index(Channel::kHShift), t);
    vs[static_cast<std::size_t>(f)] = -camera.channelValue(index(Channel::kVShift), t);
  }
  const auto shifted = [&](const std::vector<double>& shifts) {
    return freeTarget && std::any_of(shifts.begin(), shifts.end(), [](double v) { return v != 0; });
  };
  const bool hShifted = shifted(hs), vShifted = shifted(vs);
  // A frame's film, shifted by s of its side w, spans -(0.5 + s) w to (0.5 - s) w about the
  // target's ray. About a fixed target: the least side whose shifted film reaches both ends of
  // that frame's extent.
  auto reach = [](double lo, double hi, double shift) {
    double need = 0;
    if (hi > 0 && shift < 0.5) need = std::max(need, hi / (0.5 - shift));
    if (lo < 0 && shift > -0.5) need = std::max(need, -lo / (0.5 + shift));
    return need;
  };
  // About a target free to move by t: t - (0.5 + s_f) w <= lo_f and t + (0.5 - s_f) w >= hi_f
  // for every frame f, which some t meets when hi_f - lo_g <= w (1 - s_f + s_g) for every two
  // frames: the least such side, however near half the film or beyond the shift (frames whose
  // shifts lie more than a film apart cannot both hold the model, and are left to crop).
  auto leastSide = [&](double Extent::*lo, double Extent::*hi, const std::vector<double>& s) {
    double need = 0;
    for (std::size_t f = 0; f < extents.size(); ++f) {
      if (!extents[f].any) continue;
      for (std::size_t g = 0; g < extents.size(); ++g) {
        const double room = 1.0 - s[f] + s[g];
        if (extents[g].any && room > 0) need = std::max(need, (extents[f].*hi - extents[g].*lo) / room);
      }
    }
    return need;
  };
  // The middle of the targets that a side w leaves free.
  auto place = [&](double Extent::*lo, double Extent::*hi, const std::vector<double>& s, double w) {
    double lower = 0, upper = 0;
    bool first = true;
    for (std::size_t f = 0; f < extents.size(); ++f) {
      if (!extents[f].any) continue;
      const double l = extents[f].*hi - (0.5 - s[f]) * w, u = extents[f].*lo + (0.5 + s[f]) * w;
      lower = first ? l : std::max(lower, l), upper = first ? u : std::min(upper, u);
      first = false;
    }
    return 0.5 * (lower + upper);
  };
  const double aspect = d.filmWidth / d.filmHeight;
  double height = 0;
  if (hShifted) height = std::max(height, leastSide(&Extent::uLo, &Extent::uHi, hs) / aspect);
  if (vShifted) height = std::max(height, leastSide(&Extent::vLo, &Extent::vHi, vs));
  for (int f = 0; f < d.frames; ++f) {
    const Extent& e = extents[static_cast<std::size_t>(f)];
    if (!e.any) continue;
    const std::size_t k = static_cast<std::size_t>(f);
    if (!hShifted) height = std::max(height, reach(e.uLo - uc, e.uHi - uc, hs[k]) / aspect);
    if (!vShifted) height = std::max(height, reach(e.vLo - vc, e.vHi - vc, vs[k]));
  }
  const double filmSize = height > 0 && std::isfinite(1.08 * height) ? 1.08 * height : 1.0;
  if (hShifted) uc = place(&Extent::uLo, &Extent::uHi, hs, filmSize * aspect);
  if (vShifted) vc = place(&Extent::vLo, &Extent::vHi, vs, filmSize);
  return filmSize;
}

}  // namespace

std::optional<Key> frameShot(Shot& shot, const Scene& scene, const ModuleCamera& camera, bool fitFilmSize) {
  const CameraDescription& d = shot.description;
  shot.target = d.hasTarget ? d.target : scene.centre();
  shot.distance = d.distance;
  if (!(shot.distance > 0)) {
    const Vec3 c = scene.centre();
    const Vec3 away{shot.target.x - c.x, shot.target.y - c.y, shot.target.z - c.z};
    shot.distance = 2.0 * scene.radius() + std::sqrt(dot(away, away)) + 1.0;
  }
  if (!fitFilmSize && (d.hasTarget || d.hasPosition)) return std::nullopt;

  // The film-plane extent of the scene seen along the rays of each frame.
  CameraFrame frame{};
  orientation(d, frame);
  const std::vector<Extent> extents = frameExtents(d, scene, camera, frame, d.hasPosition ? d.position : shot.target);
  const Extent all = unionOf(extents);
  // The film stays centred on the camera or on a given target; otherwise the target moves
  // within the film plane to the middle of the extent over all frames, or, where the screen
  // height is fitted and a shift moves the film, to where the shifted film takes the model.
  const bool freeTarget = !d.hasPosition && !d.hasTarget;
  double uc = 0, vc = 0;
  if (freeTarget) uc = 0.5 * (all.uLo + all.uHi), vc = 0.5 * (all.vLo + all.vHi);
  std::optional<Key> filmSize;
  if (fitFilmSize) filmSize = Key{frameTime(d, 0), fittedScreenHeight(d, camera, extents, freeTarget, uc, vc)};
  if (freeTarget) {
    shot.target = Vec3{shot.target.x + uc * frame.rightAxis.x + vc * frame.upAxis.x,
                       shot.target.y + uc * frame.rightAxis.y + vc * frame.upAxis.y,
                       shot.target.z + uc * frame.rightAxis.z + vc * frame.upAxis.z};
  }
  return filmSize;
}

void planShot(Shot& shot, const Scene& scene, ModuleCamera& camera, bool fitFilmSize) {
  const std::optional<Key> filmSize = frameShot(shot, scene, camera, fitFilmSize);
  if (!filmSize) return;
  shot.description.keys[index(Channel::kFilmSize)] = {*filmSize};
  camera.setKeys(index(Channel::kFilmSize), {*filmSize});
}

void takeLoadedKeys(const ModuleCamera& camera, CameraDescription& description) {
  for (int c = 0; c < kChannelCount; ++c) {
    if (description.keys[c].empty()) description.keys[c] = camera.keys(c);
  }
}

void setChannelKeys(const Shot& shot, ModuleCamera& camera) {
  const CameraDescription& d = shot.description;
  for (int c = 0; c < kChannelCount; ++c) {
    if (!d.keys[c].empty()) camera.setKeys(c, d.keys[c]);
  }
}

std::vector<FramePose> poseFrames(const Shot& shot, ModuleCamera& camera) {
  const CameraDescription& d = shot.description;
  const Vec3& target = shot.target;
  const double distance = shot.distance;
  std::vector<FramePose> poses;
  for (int f = 0; f < d.frames; ++f) {
    FramePose pose{frameTime(d, f), CameraFrame{}};
    const std::string where = frameName(f, pose.time);

    // The values the module will see at this frame.
    const double filmSize = camera.channelValue(index(Channel::kFilmSize), pose.time);
    if (!std::isfinite(filmSize) || !(filmSize > 0)) {
      char value[32];
      std::snprintf(value, sizeof value, "%g", filmSize);
      throw RenderError(Failed::kInput, where + ": FilmSize is " + value +
                                        "; the screen height must be a positive number");
    }
    for (int c = index(Channel::kFilmSize) + 1; c < kChannelCount; ++c) {
      const double v = camera.channelValue(c, pose.time);
      if (!std::isfinite(v)) {
        throw RenderError(Failed::kInput, where + ": " + kChannels[c].name + " is not a finite number");
      }
      if (inDegrees(c) && !(std::fabs(v) < kHalfPi)) {
        throw RenderError(Failed::kInput, where + ": " + kChannels[c].name +
                                          " must lie between -90 and 90 degrees");
      }
    }

    CameraFrame& frame = pose.frame;
    orientation(d, frame);
    frame.filmWidth = d.filmWidth;
    frame.filmHeight = d.filmHeight;
    if (d.hasPosition) {
      frame.cameraPosition = d.position;
    } else {
      // Stand back from the target along this frame's rays, so the target stays on the ray of
      // film position (0, 0).
      camera.refreshAt(pose.time);
      RayResult ray;
      camera.evaluateRay(0.0, 0.0, frame, &ray);
      const Vec3& dir = ray.rayDirection;
      frame.cameraPosition = Vec3{target.x - distance * dir.x, target.y - distance * dir.y,
                                  target.z - distance * dir.z};
    }
    poses.push_back(pose);
  }
  return poses;
}

namespace {

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// Which sides of the film a film-space box lies beyond.
std::string sides(double xLo, double xHi, double yLo, double yHi, double w, double h) {
  std::string horizontal = xLo > 0.5 * w ? "to the right" : xHi < -0.5 * w ? "to the left" : "";
  std::string vertical = yLo > 0.5 * h ? "above" : yHi < -0.5 * h ? "below" : "";
  if (!horizontal.empty() && !vertical.empty()) return vertical + " and " + horizontal;
  return horizontal.empty() ? vertical : horizontal;
}

}  // namespace

namespace {

using Remedy = FrameFinding::Remedy;

FrameFinding found(std::string text, Remedy remedy = Remedy::kNone) {
  FrameFinding finding;
  finding.text = std::move(text);
  finding.remedy = remedy;
  return finding;
}

FrameRefusal refusal(std::string text, Remedy remedy = Remedy::kNone) {
  return FrameRefusal(found(std::move(text), remedy), false);
}

// Refuses a frame whose rays, from the film's corners and centre, start beyond the ray
// tracer's reach.
void checkReach(const ModuleCamera& camera, const FramePose& pose, int f) {
  const CameraFrame& frame = pose.frame;
  double reach = 0;
  bool aimed = true;
  for (int k = 0; k < 5; ++k) {
    const double fx = k == 4 ? 0.0 : ((k & 1) ? 0.5 : -0.5) * frame.filmWidth;
    const double fy = k == 4 ? 0.0 : ((k & 2) ? 0.5 : -0.5) * frame.filmHeight;
    RayResult ray;
    camera.evaluateRay(fx, fy, frame, &ray);
    const Vec3& o = ray.rayOrigin;
    const Vec3& dir = ray.rayDirection;
    reach = std::max({reach, std::fabs(o.x), std::fabs(o.y), std::fabs(o.z)});
    if (std::isnan(o.x + o.y + o.z)) reach = std::numeric_limits<double>::infinity();
    aimed = aimed && std::isfinite(dir.x + dir.y + dir.z) && dot(dir, dir) > 0;
  }
  if (!(reach <= kLargestCoordinate) || !aimed) {
    throw FrameRefusal(found(frameName(f, pose.time) + ": the camera's rays start " +
                             (aimed ? "up to " + number(reach) : std::string("nowhere")) +
                             " from the origin, beyond the " + number(kLargestCoordinate) +
                             " the ray tracer follows; a smaller screen height, shift, distance, "
                             "position or target brings them in"),
                       true);
  }
}

// Whether a coarse grid of the module's own rays over the film meets the scene: any hit and
// the frame shows something.
bool probeHits(const ModuleCamera& camera, const RayScene& rays, const CameraFrame& frame) {
  constexpr int kProbe = 64;
  bool hit = false;
  for (int j = 0; j < kProbe && !hit; ++j) {
    for (int i = 0; i < kProbe && !hit; ++i) {
      RayResult ray;
      camera.evaluateRay(((i + 0.5) / kProbe - 0.5) * frame.filmWidth,
                         (0.5 - (j + 0.5) / kProbe) * frame.filmHeight, frame, &ray);
      Hit h;
      hit = rays.intersect(ray, &h);
    }
  }
  return hit;
}

// Where the model lies for a frame's rays: each point's film position (the ray through it) and
// its depth along the viewing direction from the film plane, where the rays start.
struct FilmView {
  bool spans = false;  // the film and the rays span space; nothing else is set without
  Vec3 forward{0, 0, 0};
  double nearest = -std::numeric_limits<double>::infinity(), farthest = 0;
  double xLo = 0, xHi = 0, yLo = 0, yHi = 0;
  bool front = false, inside = false;
  bool cropped[4] = {false, false, false, false};  // left, right, top, bottom
};

FilmView filmView(const Scene& scene, const ModuleCamera& camera, const CameraFrame& frame) {
  FilmView view;
  RayResult r0, rx, ry;
  camera.evaluateRay(0.0, 0.0, frame, &r0);
  camera.evaluateRay(1.0, 0.0, frame, &rx);
  camera.evaluateRay(0.0, 1.0, frame, &ry);
  const Vec3 ex{rx.rayOrigin.x - r0.rayOrigin.x, rx.rayOrigin.y - r0.rayOrigin.y, rx.rayOrigin.z - r0.rayOrigin.z};
  const Vec3 ey{ry.rayOrigin.x - r0.rayOrigin.x, ry.rayOrigin.y - r0.rayOrigin.y, ry.rayOrigin.z - r0.rayOrigin.z};
  const Vec3& dir = r0.rayDirection;
  const double det = det3(ex, ey, dir);
  const double fl = std::sqrt(dot(frame.forwardAxis, frame.forwardAxis));
  const Vec3 forward{frame.forwardAxis.x / fl, frame.forwardAxis.y / fl, frame.forwardAxis.z / fl};
  view.forward = forward;
  view.spans = std::fabs(det) > 0 && std::isfinite(det) && fl > 0;
  if (!view.spans) return view;
  const std::size_t step = std::max<std::size_t>(1, scene.vertices.size() / 200000);
  for (std::size_t i = 0; i < scene.vertices.size(); i += step) {
    const Vec3& p = scene.vertices[i];
    const Vec3 q{p.x - r0.rayOrigin.x, p.y - r0.rayOrigin.y, p.z - r0.rayOrigin.z};
    const double depth = dot(q, forward);
    view.nearest = std::max(view.nearest, depth);
    view.farthest = std::min(view.farthest, depth);
    if (det3(ex, ey, q) / det < 0) continue;  // behind the film plane
    const double x = det3(q, ey, dir) / det, y = det3(ex, q, dir) / det;
    const bool front = view.front;
    view.xLo = front ? std::min(view.xLo, x) : x, view.xHi = front ? std::max(view.xHi, x) : x;
    view.yLo = front ? std::min(view.yLo, y) : y, view.yHi = front ? std::max(view.yHi, y) : y;
    view.front = true;
    view.inside = view.inside || (std::fabs(x) <= 0.5 * frame.filmWidth && std::fabs(y) <= 0.5 * frame.filmHeight);
    const double edgeX = 0.5 * frame.filmWidth * (1.0 + 1e-9), edgeY = 0.5 * frame.filmHeight * (1.0 + 1e-9);
    bool* cropped = view.cropped;
    cropped[0] = cropped[0] || x < -edgeX, cropped[1] = cropped[1] || x > edgeX;
    cropped[2] = cropped[2] || y > edgeY, cropped[3] = cropped[3] || y < -edgeY;
  }
  return view;
}

// The film's span, and the model's, in film units, as the findings give them.
std::string spans(const FilmView& v, const CameraFrame& frame) {
  return "it spans film x " + number(v.xLo) + " to " + number(v.xHi) + " and y " + number(v.yLo) + " to " +
         number(v.yHi) + ", the film x " + number(-0.5 * frame.filmWidth) + " to " + number(0.5 * frame.filmWidth) +
         " and y " + number(-0.5 * frame.filmHeight) + " to " + number(0.5 * frame.filmHeight);
}

// Of a frame that shows the model: where the film cuts it off, if it does.
std::optional<FrameFinding> cropOf(const std::string& where, const FilmView& view, const CameraFrame& frame) {
  static const char* const kSides[4] = {"left", "right", "top", "bottom"};
  std::vector<std::string> named;
  for (int k = 0; k < 4; ++k) {
    if (view.cropped[k]) named.push_back(kSides[k]);
  }
  std::string text;
  for (std::size_t k = 0; k < named.size(); ++k) {
    text += (k == 0 ? "" : k + 1 == named.size() ? " and " : ", ") + named[k];
  }
  if (named.size() == 4) {
    return found(where + ": the film lies inside the model's outline: the model runs past every edge of the picture",
                 Remedy::kLargerFilm);
  }
  if (named.empty()) return std::nullopt;
  return found(where + ": the picture crops the model at the " + text + ": " + spans(view, frame));
}

// Refuses a frame whose grid of rays meets nothing, saying why: the model behind the camera (how
// far, and where a camera would stand clear of it), flat and seen edge-on, outside the film, or
// around it, between the rays. Returns for a model smaller than the grid's spacing on the film.
void refuseUnseen(const std::string& where, const FilmView& view, const CameraFrame& frame, const Shot& shot,
                  const Scene& scene) {
  if (!view.front) {
    const double back = -view.farthest + 0.1 * scene.radius() + 1.0;
    const Vec3& at = frame.cameraPosition;
    const Vec3& forward = view.forward;
    // A suggested coordinate, with rounding noise next to the others' size shown as 0.
    const double size = std::fabs(at.x) + std::fabs(at.y) + std::fabs(at.z) + back;
    auto coordinate = [&](double v) { return number(std::fabs(v) < 1e-9 * size ? 0.0 : v); };
    const bool fixed = shot.description.hasPosition;
    FrameFinding finding = found(where + ": the model lies behind the camera, " + number(-view.nearest) + " to " +
                                     number(-view.farthest) +
                                     " units behind its film plane along the viewing direction (the rays start on "
                                     "the film plane)",
                                 fixed ? Remedy::kMoveBack : Remedy::kLongerDistance);
    if (fixed) {
      finding.by = number(-view.farthest);
      finding.position = coordinate(at.x - back * forward.x) + " " + coordinate(at.y - back * forward.y) + " " +
                         coordinate(at.z - back * forward.z);
    } else {
      finding.by = number(shot.distance - view.farthest);
    }
    throw FrameRefusal(std::move(finding), false);
  }
  const double extent = std::max(view.xHi - view.xLo, view.yHi - view.yLo);
  if (!(view.xHi - view.xLo > 1e-9 * extent) || !(view.yHi - view.yLo > 1e-9 * extent)) {
    throw refusal(where + ": the model is flat and seen edge-on: its faces run along the rays, so no ray meets them",
                  Remedy::kTurn);
  }
  const std::string side = sides(view.xLo, view.xHi, view.yLo, view.yHi, frame.filmWidth, frame.filmHeight);
  if (!side.empty()) {
    throw refusal(where + ": the model lies outside the film, " + side + ": " + spans(view, frame), Remedy::kBringIn);
  }
  if (view.inside) return;
  throw refusal(where + ": the camera sees nothing of the scene: the model lies around the film, between its rays");
}

}  // namespace

std::vector<FrameFinding> checkFramesSeeTheScene(const Shot& shot, const Scene& scene,
                                                 const RayScene& rays, ModuleCamera& camera,
                                                 const std::vector<FramePose>& poses,
                                                 const std::vector<int>& frames) {
  std::vector<FrameFinding> crops;
  for (int f : frames) {
    const FramePose& pose = poses[static_cast<std::size_t>(f)];
    camera.refreshAt(pose.time);
    checkReach(camera, pose, f);
    const bool hit = probeHits(camera, rays, pose.frame);
    const FilmView view = filmView(scene, camera, pose.frame);
    const std::string where = frameName(f, pose.time);
    if (hit && !view.spans) continue;
    if (!view.spans) {
      throw refusal(where + ": the camera sees nothing of the scene (its film or its rays span no space)");
    }
    if (!hit) {
      refuseUnseen(where, view, pose.frame, shot, scene);
      continue;
    }
    if (std::optional<FrameFinding> crop = cropOf(where, view, pose.frame)) crops.push_back(std::move(*crop));
  }
  // The first frame that crops, and how many more do.
  if (crops.empty()) return {};
  crops.front().moreFrames = static_cast<int>(crops.size()) - 1;
  return {crops.front()};
}

namespace {

constexpr char kShotTag[] = "velqua-shot 1";

std::string exact(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

std::string exact(const Vec3& v) { return exact(v.x) + " " + exact(v.y) + " " + exact(v.z); }

}  // namespace

std::string shotText(const Shot& shot, const PictureSettings& picture) {
  const CameraDescription& d = shot.description;
  std::string t = std::string("\n") + kShotTag + "\n";
  if (picture.scene.empty()) {
    t += "scene demo\n";
  } else {
    t += "scene model " + picture.scene + "\n";
    t += std::string("model-axes ") + upAxisName(picture.axes.up) + " " +
         handednessName(picture.axes.handedness) + "\n";
  }
  t += "film " + exact(d.filmWidth) + " " + exact(d.filmHeight) + "\n";
  if (d.hasAxes) {
    t += "axes " + exact(d.right) + " " + exact(d.up) + " " + exact(d.forward) + "\n";
  } else {
    t += "angles " + exact(d.heading) + " " + exact(d.pitch) + " " + exact(d.bank) + "\n";
  }
  if (d.hasPosition) {
    t += "position " + exact(d.position) + "\n";
  } else {
    t += "target " + exact(shot.target) + " " + exact(shot.distance) + "\n";
  }
  double start, end;
  frameSpan(d, &start, &end);
  t += "frames " + std::to_string(d.frames) + " " + exact(start) + " " + exact(end) + "\n";
  t += "picture " + std::to_string(picture.width) + " " + std::to_string(picture.height) + " " +
       std::to_string(picture.samples) + " " + std::to_string(picture.occlusion) + " " +
       std::to_string(picture.shadows) + " " + std::to_string(picture.alpha) + " " +
       std::to_string(static_cast<int>(picture.overlay)) + " " + std::to_string(picture.sheet) + " " +
       std::to_string(picture.tile) + "\n";
  t += "end\n";
  return t;
}

namespace {

// A fault of a saved shot's line (counted from the tag's line), naming the file.
RenderError shotFault(const std::string& path, int lineNumber, const std::string& what) {
  return RenderError(Failed::kInput, path + ": shot line " + std::to_string(lineNumber) + ": " + what);
}

// One line of a saved shot: its first word, then the rest read as that word asks.
class ShotLine {
 public:
  ShotLine(const std::string& line, const std::string& path, int number)
      : words_(line), path_(path), number_(number) {
    words_ >> word_;
  }
  const std::string& word() const { return word_; }
  std::istringstream& words() { return words_; }
  RenderError bad(const std::string& what) const { return shotFault(path_, number_, what); }

  // Exactly count finite numbers.
  std::vector<double> numbers(int count) {
    std::vector<double> v;
    for (std::string w; static_cast<int>(v.size()) < count && words_ >> w;) {
      char* end = nullptr;
      const double x = std::strtod(w.c_str(), &end);
      if (*end != '\0' || !std::isfinite(x)) throw bad("the shot's '" + word_ + "' holds '" + w + "'");
      v.push_back(x);
    }
    std::string more;
    if (static_cast<int>(v.size()) != count || words_ >> more) throw bad("the shot's '" + word_ + "' is malformed");
    return v;
  }

 private:
  std::istringstream words_;
  std::string word_;
  const std::string& path_;
  int number_;
};

Vec3 vec(const std::vector<double>& v, int at) { return Vec3{v[at], v[at + 1], v[at + 2]}; }

// "scene demo", or "scene model PATH" (a shot saved before other formats: "scene obj PATH").
void readSceneLine(ShotLine& line, PictureSettings& picture) {
  std::string kind;
  line.words() >> kind;
  std::string rest;
  std::getline(line.words(), rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  if (kind == "demo" && rest.empty()) picture.scene.clear();
  else if ((kind == "model" || kind == "obj") && !rest.empty()) picture.scene = rest;
  else throw line.bad("the shot's 'scene' is malformed");
}

void readModelAxesLine(ShotLine& line, PictureSettings& picture) {
  std::string up, handedness, more;
  if (!(line.words() >> up >> handedness) || line.words() >> more || !parseUpAxis(up, &picture.axes.up) ||
      !parseHandedness(handedness, &picture.axes.handedness)) {
    throw line.bad("the shot's 'model-axes' is malformed (an up axis y or z, a handedness right or left)");
  }
}

void readPictureLine(ShotLine& line, PictureSettings& picture) {
  const auto v = line.numbers(9);
  for (double x : v) {
    if (x != std::floor(x) || x < 0 || x > kLargestPictureSide) throw line.bad("the shot's 'picture' is malformed");
  }
  picture.width = static_cast<int>(v[0]);
  picture.height = static_cast<int>(v[1]);
  picture.samples = static_cast<int>(v[2]);
  picture.occlusion = static_cast<int>(v[3]);
  picture.shadows = v[4] != 0;
  picture.alpha = v[5] != 0;
  picture.overlay = static_cast<Overlay>(static_cast<int>(v[6]));
  picture.sheet = v[7] != 0;
  picture.tile = static_cast<int>(v[8]);
  if (picture.width < kSmallestPictureSide || (picture.height != 0 && picture.height < kSmallestPictureSide) || picture.samples < 1 ||
      picture.samples > 16 || picture.occlusion > 64 || v[6] > 2 || picture.tile < 16) {
    throw line.bad("the shot's 'picture' holds a value out of range");
  }
}

// The film, the pose and the frames; false for a word that is none of them. Sets *framed on
// the frames' line.
bool readPoseLine(ShotLine& line, CameraDescription& d, bool* framed) {
  const std::string& word = line.word();
  if (word == "film") {
    const auto v = line.numbers(2);
    d.filmWidth = v[0], d.filmHeight = v[1];
  } else if (word == "axes") {
    const auto v = line.numbers(9);
    d.right = vec(v, 0), d.up = vec(v, 3), d.forward = vec(v, 6);
    d.hasAxes = true;
  } else if (word == "angles") {
    const auto v = line.numbers(3);
    d.heading = v[0], d.pitch = v[1], d.bank = v[2];
    d.hasAxes = false;
  } else if (word == "position") {
    d.position = vec(line.numbers(3), 0);
    d.hasPosition = true;
  } else if (word == "target") {
    const auto v = line.numbers(4);
    d.target = vec(v, 0);
    d.distance = v[3];
    d.hasTarget = true;
    d.hasPosition = false;
  } else if (word == "frames") {
    const auto v = line.numbers(3);
    if (!(v[0] >= 1 && v[0] <= 10000 && v[0] == std::floor(v[0]))) throw line.bad("the shot's frame count is malformed");
    d.frames = static_cast<int>(v[0]);
    d.startTime = v[1], d.endTime = v[2];
    d.hasTimes = true;
    *framed = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void readShotText(const std::string& text, const std::string& path, Shot& shot,
                  PictureSettings& picture) {
  if (text.compare(0, 1 + sizeof kShotTag - 1, std::string("\n") + kShotTag) != 0) {
    throw RenderError(Failed::kInput, path + ": not a camera file (data follows the camera)");
  }
  // Lines count from the tag's, the first after the module's bytes.
  std::istringstream lines(text.substr(1 + sizeof kShotTag - 1));
  bool ended = false, framed = false;
  std::string lineText;
  std::getline(lines, lineText);  // the rest of the tag's line
  if (!lineText.empty()) throw shotFault(path, 1, "not a camera file (data follows the camera)");
  for (int lineNumber = 2; std::getline(lines, lineText); ++lineNumber) {
    ShotLine line(lineText, path, lineNumber);
    const std::string& word = line.word();
    if (word.empty()) continue;
    if (ended) throw line.bad("not a camera file (data follows the shot)");
    if (word == "end") ended = true;
    else if (word == "scene") readSceneLine(line, picture);
    else if (word == "model-axes") readModelAxesLine(line, picture);
    else if (word == "picture") readPictureLine(line, picture);
    else if (!readPoseLine(line, shot.description, &framed)) throw line.bad("the shot holds an unknown word '" + word + "'");
  }
  if (!ended || !framed || text.back() != '\n') {
    throw RenderError(Failed::kInput, path + ": camera file cut short (in the shot)");
  }
}

}  // namespace velqua::render
