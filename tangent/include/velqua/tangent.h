// The tangent the camera mathematics uses for its tilts: correctly rounded, so the same bits on
// every machine and in every build.
#pragma once

namespace velqua {

// tan(x) of an angle in radians, rounded to nearest.
double tangent(double x);

}  // namespace velqua
