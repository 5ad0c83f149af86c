// The three records the host hands to the camera mathematics, laid out byte for byte as the
// host reads and writes them. They hold only doubles, so the layout is the same on the 32-bit
// Windows target and natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velqua {

struct Vec3 {
  double x;
  double y;
  double z;
};

// The host's camera record, read only. Bytes the camera never reads are kept opaque.
struct CameraFrame {
  unsigned char hostHeader[8];
  Vec3 cameraPosition;
  Vec3 rightAxis;    // film horizontal
  Vec3 upAxis;       // film vertical
  Vec3 forwardAxis;  // viewing direction
  unsigned char hostMiddle[0xB0 - 0x68];
  double filmWidth;  // film units
  double filmHeight;
};

// One ray, written whole by every ray evaluation.
struct RayResult {
  Vec3 rayOrigin;
  Vec3 rayDirection;  // not normalised
  Vec3 filmNormal;    // the frame's forward axis as it is
};

// The preview matrix, film from camera: element k at byte 8 * k, row r column c at element
// 4 * r + c. A camera-space point, the row vector (x, y, z, 1) in world units with x along the
// right axis and y along the up axis from the camera position and z against the viewing
// direction (negative in front of the camera), times the matrix gives (x', y', z', 1): x' and
// y' the film position in the frame's film units, the one a ray evaluation takes; z' = K z - K
// a depth term (K the preview depth, 64500 / 64499); w' always 1, a parallel projection. The
// axes count as unit and orthogonal: neither the camera's position nor its axes enter here.
//
// The tilt terms' signs. With W and H the film's width and height and q = filmSize / H world
// units per film unit, the ray of film position (fx, fy) starts at the camera-space point
// (q (fx + W hShift), q (fy + H vShift), 0) and, for each unit it runs forward, leans
// tan(hTilt) along x and -tan(vTilt) along y: its point a distance t forward has z = -t and is
// moved by t tan(hTilt) and -t tan(vTilt). Row 2 times z takes that back: element 8 is
// +tan(hTilt) / q, element 9 is -tan(vTilt) / q, and every point of the ray lands on (fx, fy).
// Were z counted along the viewing direction, the same terms would add the lean a second time
// and the preview would lean twice as far as the rays.
struct ProjectionMatrix {
  double element[16];
};

static_assert(offsetof(CameraFrame, cameraPosition) == 0x08, "cameraPosition offset");
static_assert(offsetof(CameraFrame, rightAxis) == 0x20, "rightAxis offset");
static_assert(offsetof(CameraFrame, upAxis) == 0x38, "upAxis offset");
static_assert(offsetof(CameraFrame, forwardAxis) == 0x50, "forwardAxis offset");
static_assert(offsetof(CameraFrame, filmWidth) == 0xB0, "filmWidth offset");
static_assert(offsetof(CameraFrame, filmHeight) == 0xB8, "filmHeight offset");
static_assert(sizeof(CameraFrame) == 0xC0, "CameraFrame covers every byte read");

static_assert(sizeof(Vec3) == 24, "Vec3 is three packed doubles");
static_assert(offsetof(RayResult, rayOrigin) == 0x00, "rayOrigin offset");
static_assert(offsetof(RayResult, rayDirection) == 0x18, "rayDirection offset");
static_assert(offsetof(RayResult, filmNormal) == 0x30, "filmNormal offset");
static_assert(sizeof(RayResult) == 72, "RayResult is nine doubles");

static_assert(sizeof(ProjectionMatrix) == 128, "ProjectionMatrix is sixteen doubles");

}  // namespace velqua
