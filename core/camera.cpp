#include "camera.h"

#include <cmath>

#include "velqua/tangent.h"

namespace velqua {
namespace {

// One origin component: the camera position, then film position and shift along right and up.
double originComponent(double p, double r, double u, double a, double b, double c, double d) {
  return (((p + r * a) + u * b) + r * c) + u * d;
}

// One direction component: heading leans toward the right axis, pitch away from the up axis.
double directionComponent(double f, double r, double u, double th, double tv) {
  return (f + r * th) - u * tv;
}

}  // namespace

int evaluateRay(const CameraInstance* camera, double x, double y, RayResult* ray,
                const CameraFrame* frame) {
  // Tilt factors first: nothing else is live across the two calls.
  const double th = tiltLean(camera->hTilt);
  const double tv = tiltLean(camera->vTilt);

  const double s = camera->filmSize;
  const double w = frame->filmWidth;
  const double h = frame->filmHeight;

  // Film position and shifts in world units.
  const double a = (x / h) * s;
  const double b = (y / h) * s;
  const double c = ((w / h) * s) * camera->hShift;
  const double d = s * camera->vShift;

  const Vec3& p = frame->cameraPosition;
  const Vec3 r = scaledAxis(frame->rightAxis);
  const Vec3 u = scaledAxis(frame->upAxis);
  const Vec3 f = scaledAxis(frame->forwardAxis);

  ray->rayOrigin = Vec3{originComponent(p.x, r.x, u.x, a, b, c, d),
                        originComponent(p.y, r.y, u.y, a, b, c, d),
                        originComponent(p.z, r.z, u.z, a, b, c, d)};
  ray->rayDirection = Vec3{directionComponent(f.x, r.x, u.x, th, tv),
                           directionComponent(f.y, r.y, u.y, th, tv),
                           directionComponent(f.z, r.z, u.z, th, tv)};
  ray->filmNormal = frame->forwardAxis;
  return 1;
}

int buildPreviewProjection(const CameraInstance* camera, ProjectionMatrix* matrix,
                           const CameraFrame* frame) {
  const double w = frame->filmWidth;
  const double h = frame->filmHeight;

  // World units per film unit, and its reciprocal as the film scale.
  const double q = camera->filmSize / h;
  const double th = tiltLean(camera->hTilt);
  const double tv = tiltLean(camera->vTilt);
  const double e = 1.0 / q;

  double* m = matrix->element;
  m[0] = e;
  m[1] = 0.0;
  m[2] = 0.0;
  m[3] = 0.0;

  m[4] = 0.0;
  m[5] = e;
  m[6] = 0.0;
  m[7] = 0.0;

  m[8] = th / q;
  m[9] = -(tv / q);
  m[10] = kPreviewDepth;
  m[11] = 0.0;

  m[12] = -(camera->hShift * w);
  m[13] = -(h * camera->vShift);
  m[14] = -kPreviewDepth;
  m[15] = 1.0;
  return 1;
}

}  // namespace velqua
