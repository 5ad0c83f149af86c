// Embree's acceleration structure over a scene, which the ray-cast render queries from every
// thread, and the reach of the rays it follows.
#pragma once

#include <memory>

#include "camera_records.h"
#include "scene.h"

struct RTCSceneTy;  // the ray tracing kernels' scene (embree3/rtcore_scene.h)

namespace velqua::render {

// The largest coordinate a scene or a camera ray's origin may have: Embree follows single
// precision rays whose origin and direction stay within about 1.8e18, and this leaves room for
// the film's reach and the distances along the rays.
constexpr double kLargestCoordinate = 1e15;
// The largest coordinate of a single precision ray's origin or direction that Embree follows.
constexpr float kEmbreeReach = 1e18f;

// Embree's acceleration structure over a scene; queries are safe from any number of threads.
// A ray that is not finite or reaches beyond what Embree follows misses.
class RayScene {
 public:
  // Throws RenderError (Failed::kInput) for a scene beyond kLargestCoordinate, or one the kernels
  // refuse.
  explicit RayScene(const Scene& scene, const ProgressFunction& progress = nullptr);
  ~RayScene();
  RayScene(const RayScene&) = delete;
  RayScene& operator=(const RayScene&) = delete;

  bool intersect(const float origin[3], const float direction[3], float tfar, Hit* hit) const;
  // The nearest hit, at any distance, of a ray given in double precision: its origin moved up
  // along it to the scene's bounds before it is taken at single precision, so that a camera
  // standing far back sees the scene as sharply as one close by.
  bool intersect(const RayResult& ray, Hit* hit) const;
  bool occluded(const float origin[3], const float direction[3], float tnear, float tfar) const;

  // For rays traced in packets (ray_packets.h): the kernels' scene; a camera ray as the kernels
  // take it, its origin moved up to the scene's bounds (entry along the ray), false where it
  // misses them or reaches beyond what they follow; and whether they take a ray at all.
  RTCSceneTy* kernelScene() const;
  bool kernelRay(const RayResult& ray, float origin[3], float direction[3], double* entry) const;
  // The box that kernelRay moves origins up to: the scene's bounds, a little widened.
  void kernelBounds(Vec3* lo, Vec3* hi) const;
  static bool takes(const float origin[3], const float direction[3], float tnear, float tfar);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velqua::render
