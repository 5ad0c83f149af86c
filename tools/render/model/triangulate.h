// A polygon of any shape cut into triangles that cover exactly what it covers: ear clipping in
// the plane that fits it best (Newell's normal), for concave, non-planar, collinear and
// repeated corners alike; a convex quad split from its first corner to its third.
#pragma once

#include <cstdint>
#include <vector>

#include "camera_records.h"

namespace velqua::render {

// What triangulate() did with a polygon.
enum class PolygonResult {
  kTriangles,   // cut by ear clipping
  kDegenerate,  // no area: fewer than three distinct corners, or all in one line
  kFanned,      // too large and too concave to clip in time: fanned from its first corner
};

// Scratch space that one thread reuses from polygon to polygon.
struct Triangulator {
  std::vector<double> u, v;            // the corners projected onto the best plane
  std::vector<std::uint32_t> prev, next;
  std::vector<std::uint32_t> reflex;   // corners that were not convex when last looked at
  std::vector<char> isReflex;
};

// Appends the triangles of the polygon whose corners are positions[corners[k]], each as three
// entries of `corners`, wound as the polygon is (its front where Newell's normal points).
PolygonResult triangulate(const std::vector<Vec3>& positions, const std::uint32_t* corners,
                          std::size_t count, Triangulator& scratch,
                          std::vector<std::uint32_t>& triangles);

}  // namespace velqua::render
