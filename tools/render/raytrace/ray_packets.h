// Rays traced sixteen at a time. The camera rays of a 4 x 4 tile of film samples, and the shadow
// rays from their hits toward one light, run side by side through the scene, and the kernels
// trace such a coherent packet far faster than its rays one after another. Every ray meets
// what it meets traced alone.
#pragma once

#include "camera_records.h"
#include "ray_scene.h"
#include "scene.h"

namespace velqua::render {

constexpr int kPacketRays = 16;

// The widest instructions the packets may take: AVX-512 (the default, as wide as the processor
// goes), AVX2 at most, or neither. A processor without some of them takes the next narrower.
enum class PacketInstructions { kAvx512, kAvx2, kPlain };

// Up to 16 camera rays as the kernels take them: taken[i], origin[i], direction[i] and entry[i]
// as rays.kernelRay(ray[i], origin[i], direction[i], &entry[i]) gives them, to the bit (the
// rest where taken[i] is false), worked out side by side.
void kernelRays(const RayScene& rays, const RayResult* ray, int count, float (*origin)[3], float (*direction)[3],
                double* entry, bool* taken);

// The nearest hits of up to 16 camera rays: found[i] and hits[i] as rays.intersect(ray[i],
// &hits[i]) gives them (hits[i] is left as it is where found[i] is false).
void intersectPacket(const RayScene& rays, const RayResult* ray, int count, Hit* hits, bool* found);

// Up to 16 rays from origin[i] along direction[i], between tnear and tfar: occluded[i] as
// rays.occluded(origin[i], direction[i], tnear, tfar) gives it. Coherent rays (side by side, as
// shadow rays toward one light are) are traced as such.
void occludedPacket(const RayScene& rays, const float (*origin)[3], const float (*direction)[3],
                    float tnear, float tfar, int count, bool coherent, bool* occluded);

}  // namespace velqua::render
