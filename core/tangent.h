// The tangent the camera mathematics uses for its tilts.
#pragma once

namespace velqua {

// tan(x) of an angle in radians.
double tangent(double x);

}  // namespace velqua
