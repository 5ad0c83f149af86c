#include "tangent.h"

#include <cmath>

namespace velqua {

double tangent(double x) { return std::tan(x); }

}  // namespace velqua
