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

// The preview matrix: element k at byte 8 * k, row r column c at element 4 * r + c.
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
