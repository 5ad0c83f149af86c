// What the renderer's tests and benchmarks ask of the stages beyond what the program does: a
// shot posed at its first frame, and the point of the scene each pixel's centre ray meets.
#pragma once

#include <cstdint>
#include <vector>

#include "camera_records.h"
#include "film.h"
#include "module_camera.h"
#include "ray_packets.h"
#include "ray_scene.h"
#include "scene.h"
#include "shot.h"

namespace velqua::render {

// The first frame of a shot, ready to render: the description's keys put on the camera's
// channels, the shot framed on the scene (the screen height fitted when fitFilmSize is set)
// and the camera refreshed at that frame's time.
inline FramePose poseFirstFrame(Shot& shot, const Scene& scene, ModuleCamera& camera, bool fitFilmSize) {
  setChannelKeys(shot, camera);
  planShot(shot, scene, camera, fitFilmSize);
  const FramePose pose = poseFrames(shot, camera).front();
  camera.refreshAt(pose.time);
  return pose;
}

// Caps the ray packets' instructions at level from now on, on every thread, so that a processor
// with wider ones runs the narrower paths too (kAvx512 puts the default back). True where the
// processor has the level's own instructions, so that the cap runs that level's paths.
bool limitPacketInstructions(PacketInstructions level);

// Where the centre ray of a pixel meets the scene (hit false where it misses).
struct PixelHit {
  bool hit;
  Vec3 position;
  std::uint32_t triangle;
};

// Every pixel's centre hit of a picture width x height, row by row, one ray at a time. The
// camera must be refreshed for the frame.
inline std::vector<PixelHit> centreHits(const RayScene& rays, const ModuleCamera& camera,
                                        const CameraFrame& frame, int width, int height) {
  std::vector<PixelHit> hits(static_cast<std::size_t>(width) * height);
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      RayResult ray;
      camera.evaluateRay(filmFromPixelX(frame, width, px + 0.5), filmFromPixelY(frame, height, py + 0.5), frame,
                         &ray);
      Hit h;
      PixelHit& out = hits[static_cast<std::size_t>(py) * width + px];
      out.hit = rays.intersect(ray, &h);
      out.triangle = out.hit ? h.triangle : 0;
      out.position = out.hit ? Vec3{ray.rayOrigin.x + h.t * ray.rayDirection.x,
                                    ray.rayOrigin.y + h.t * ray.rayDirection.y,
                                    ray.rayOrigin.z + h.t * ray.rayDirection.z}
                             : Vec3{0, 0, 0};
    }
  }
  return hits;
}

}  // namespace velqua::render
