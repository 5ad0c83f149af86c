/*
 * Turns a camera description into per-frame poses for the module. The target, distance and
 * optional screen height are settled once for the whole shot, then each frame gets its own time,
 * checked channel values and camera position. The tilts are read back through the camera rather
 * than from the description, so setChannelKeys has to run before frameShot, and poseFrames comes
 * last because it uses the target and distance that frameShot stores in the Shot.
 */
#include "shot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render_error.h"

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

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Given axes win over the angles and are used as they stand. Framing and posing both come through
// here, so they agree on the axes.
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

void frameShot(Shot& shot, const Scene& scene, ModuleCamera& camera, bool fitFilmSize) {
  const CameraDescription& d = shot.description;
  shot.target = d.hasTarget ? d.target : scene.centre();
  shot.distance = d.distance;
  // The negated test also catches NaN. Radius 5 and a target 3 from the centre give 14; the added
  // 1 keeps the distance positive for a scene of no size.
  if (!(shot.distance > 0)) {
    const Vec3 c = scene.centre();
    const Vec3 away{shot.target.x - c.x, shot.target.y - c.y, shot.target.z - c.z};
    shot.distance = 2.0 * scene.radius() + std::sqrt(dot(away, away)) + 1.0;
  }
  if (!fitFilmSize && d.hasTarget) return;

  // The film-plane extent of the scene seen along the rays of every frame,
  // relative to the ray through the target.
  CameraFrame frame{};
  orientation(d, frame);
  double uLo = 0, uHi = 0, vLo = 0, vHi = 0;
  bool first = true;
  for (int f = 0; f < d.frames; ++f) {
    const double t = frameTime(d, f);
    const double th = std::tan(camera.channelValue(3, t));
    const double tv = std::tan(camera.channelValue(4, t));
    // Every vertex of a small scene; an even spread of a million of a large one.
    const std::size_t step = std::max<std::size_t>(1, scene.vertices.size() / 1000000);
    // The step is a whole-number quotient, so it stays 1 below two million vertices; 2.5 million
    // give a step of 2 and 1.25 million visits.
    for (std::size_t i = 0; i < scene.vertices.size(); i += step) {
      const Vec3& p = scene.vertices[i];
      const Vec3 r{p.x - shot.target.x, p.y - shot.target.y, p.z - shot.target.z};
      const double depth = dot(r, frame.forwardAxis);
      // Tilted rays slide a point across the film in proportion to its depth: 2 behind the target,
      // with th = -0.707 and tv = 0.707, it lands 1.414 further right and up.
      const double u = dot(r, frame.rightAxis) - depth * th;
      const double v = dot(r, frame.upAxis) + depth * tv;
      // The first vertex starts the range, so the target's own 0 is not forced into it. An empty
      // scene leaves all four bounds at 0.
      uLo = first ? u : std::min(uLo, u), uHi = first ? u : std::max(uHi, u);
      vLo = first ? v : std::min(vLo, v), vHi = first ? v : std::max(vHi, v);
      first = false;
    }
  }
  if (!d.hasTarget) {
    // Move the target within the film plane to the middle of that extent.
    const double uc = 0.5 * (uLo + uHi), vc = 0.5 * (vLo + vHi);
    shot.target = Vec3{shot.target.x + uc * frame.rightAxis.x + vc * frame.upAxis.x,
                       shot.target.y + uc * frame.rightAxis.y + vc * frame.upAxis.y,
                       shot.target.z + uc * frame.rightAxis.z + vc * frame.upAxis.z};
  }
  if (fitFilmSize) {
    // The width is converted to the height that would show it: on a 36 by 24 film, an extent 9
    // wide and 4 high needs 6, keyed as 6.48 with the margin.
    const double height = std::max(vHi - vLo, (uHi - uLo) * d.filmHeight / d.filmWidth);
    // A flat or empty extent falls back to 1.0, since poseFrames refuses a FilmSize that is not
    // positive.
    camera.setKeys(0, {Key{frameTime(d, 0), height > 0 && std::isfinite(height) ? 1.08 * height : 1.0}});
  }
}

void setChannelKeys(const Shot& shot, ModuleCamera& camera) {
  const CameraDescription& d = shot.description;
  for (int c = 0; c < kChannelCount; ++c) {
    // A channel without keys in the description is left alone, so whatever it already holds stays.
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
    const double filmSize = camera.channelValue(0, pose.time);
    if (!std::isfinite(filmSize) || !(filmSize > 0)) {
      char value[32];
      std::snprintf(value, sizeof value, "%g", filmSize);
      throw RenderError(kExitInput, where + ": FilmSize is " + value +
                                        "; the screen height must be a positive number");
    }
    for (int c = 1; c < kChannelCount; ++c) {
      const double v = camera.channelValue(c, pose.time);
      if (!std::isfinite(v)) {
        throw RenderError(kExitInput, where + ": " + kChannels[c].name + " is not a finite number");
      }
      // Channel values are in radians, hence the limit of half pi; at a right angle the tangent
      // has no finite value.
      if (kChannels[c].degrees && !(std::fabs(v) < kHalfPi)) {
        throw RenderError(kExitInput, where + ": " + kChannels[c].name +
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

}  // namespace velqua::render
