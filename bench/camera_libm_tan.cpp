// The camera model's evaluateRay built a second time with the C library's tan in place of
// velqua::tangent, as velqua_camera_bench's comparison only: no module or tool links it. The
// copy's namespace is renamed so that both live in one program.
#include <cmath>

#define velqua velqua_with_libm_tan
#include "camera.cpp"
#undef velqua

namespace velqua_with_libm_tan {
double tangent(double x) { return std::tan(x); }
}  // namespace velqua_with_libm_tan

// The copy's evaluateRay on the bench's records, whose layout is the same.
int evaluateRayWithLibmTan(const void* camera, double x, double y, void* ray, const void* frame) {
  using namespace velqua_with_libm_tan;
  return evaluateRay(static_cast<const CameraInstance*>(camera), x, y, static_cast<RayResult*>(ray),
                     static_cast<const CameraFrame*>(frame));
}
