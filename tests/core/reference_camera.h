// The camera's two formulas written out afresh, one line per formula in their written order
// and grouping, with the tangent from MPFR correctly rounded to a double: the oracle that the
// camera's rays and preview matrix are held to bit for bit. It shares nothing with the camera
// but the records' field names. Native tests only (MPFR is not built for the Windows target).
#pragma once

#include <mpfr.h>

#include <cmath>

#include "camera_instance.h"
#include "camera_records.h"

namespace velqua::test {

// tan(angle) rounded to nearest. A double's tangent is never subnormal unless the angle is,
// and then it is the angle itself, so MPFR's wider exponent range rounds no differently.
// Both numbers live on the stack: the reference runs hundreds of thousands of times.
inline double referenceTan(double angle) {
  MPFR_DECL_INIT(a, 53);
  MPFR_DECL_INIT(t, 53);
  mpfr_set_d(a, angle, MPFR_RNDN);
  mpfr_tan(t, a, MPFR_RNDN);
  return mpfr_get_d(t, MPFR_RNDN);
}

// The nine doubles of a ray and the sixteen of a preview matrix, in the host's memory order.
struct ReferenceRay {
  double origin[3];
  double direction[3];
  double normal[3];
};

struct ReferenceMatrix {
  double element[16];
};

inline ReferenceRay referenceRay(const CameraInstance& camera, double x, double y,
                                 const CameraFrame& frame) {
  const double S = camera.filmSize;
  const double W = frame.filmWidth;
  const double H = frame.filmHeight;
  const double P[3] = {frame.cameraPosition.x, frame.cameraPosition.y, frame.cameraPosition.z};
  const double R[3] = {frame.rightAxis.x, frame.rightAxis.y, frame.rightAxis.z};
  const double U[3] = {frame.upAxis.x, frame.upAxis.y, frame.upAxis.z};
  const double F[3] = {frame.forwardAxis.x, frame.forwardAxis.y, frame.forwardAxis.z};

  const double a = (x / H) * S;
  const double b = (y / H) * S;
  const double c = ((W / H) * S) * camera.hShift;
  const double d = S * camera.vShift;

  const double th = referenceTan(camera.hTilt);
  const double tv = referenceTan(camera.vTilt);

  const double LR = std::sqrt((R[0] * R[0] + R[1] * R[1]) + R[2] * R[2]);
  const double LU = std::sqrt((U[0] * U[0] + U[1] * U[1]) + U[2] * U[2]);
  const double LF = std::sqrt((F[0] * F[0] + F[1] * F[1]) + F[2] * F[2]);
  double Rs[3], Us[3], Fs[3];
  for (int k = 0; k < 3; ++k) {
    Rs[k] = R[k] * LR;
    Us[k] = U[k] * LU;
    Fs[k] = F[k] * LF;
  }

  ReferenceRay ray;
  for (int k = 0; k < 3; ++k) {
    ray.origin[k] = (((P[k] + Rs[k] * a) + Us[k] * b) + Rs[k] * c) + Us[k] * d;
    ray.direction[k] = (Fs[k] + Rs[k] * th) - Us[k] * tv;
    ray.normal[k] = F[k];
  }
  return ray;
}

inline ReferenceMatrix referenceMatrix(const CameraInstance& camera, const CameraFrame& frame) {
  const double S = camera.filmSize;
  const double W = frame.filmWidth;
  const double H = frame.filmHeight;
  const double K = 0x1.0001041DAC329p+0;  // the double nearest 64500 / 64499

  const double q = S / H;
  const double th = referenceTan(camera.hTilt);
  const double tv = referenceTan(camera.vTilt);
  const double e = 1 / q;

  return ReferenceMatrix{{
      e, 0, 0, 0,
      0, e, 0, 0,
      th / q, -(tv / q), K, 0,
      -(camera.hShift * W), -(H * camera.vShift), -K, 1,
  }};
}

}  // namespace velqua::test
