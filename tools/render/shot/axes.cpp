#include "axes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "render_error.h"
#include "vector_math.h"

namespace velqua::render {
namespace {

// The steepest lean of the rays a drawing may ask, as the tangent of a tilt: 89.994 degrees.
constexpr double kSteepest = 1e4;


[[noreturn]] void refuse(const std::string& what) { throw Refusal(what); }

// One camera of the drawing: its axes and tilt factors.
struct Frame {
  Vec3 right, up, forward;
  double th, tv;  // tan(HTilt), tan(VTilt)
};

// The rotation whose axes axesFromAngles gives back.
void anglesOf(const Frame& f, AxesCamera* camera) {
  const Vec3& F = f.forward;
  const double level = std::hypot(F.x, F.z);
  camera->pitch = std::atan2(-F.y, level);
  if (level < 1e-12) {
    // Looking straight up or down only heading plus bank counts: all of it goes to heading.
    camera->pitch = F.y < 0 ? kPi / 2 : -kPi / 2;
    camera->heading = std::atan2(-f.right.z, f.right.x);
    camera->bank = 0.0;
    return;
  }
  camera->heading = std::atan2(F.x, F.z);
  const double sh = std::sin(camera->heading), ch = std::cos(camera->heading);
  const double sp = std::sin(camera->pitch), cp = std::cos(camera->pitch);
  // Bank turns the unbanked right axis toward minus the unbanked up axis.
  const Vec3 r0{ch, 0.0, -sh};
  const Vec3 u0{sh * sp, cp, ch * sp};
  camera->bank = std::atan2(-dot(f.right, u0), dot(f.right, r0));
}

// The picture of the model's axes by a camera (heading, pitch, bank, tan(HTilt), tan(VTilt))
// less the drawing at scale k: six numbers, all zero for the camera of the drawing.
using Unknowns = std::array<double, 6>;  // the five above and k

std::array<double, 6> misfit(const Unknowns& u, const Vec3 (&model)[3], const double (&ax)[3],
                             const double (&ay)[3]) {
  Vec3 right, up, forward;
  axesFromAngles(u[0], u[1], u[2], right, up, forward);
  std::array<double, 6> r{};
  for (int i = 0; i < 3; ++i) {
    const double f = dot(model[i], forward);
    r[2 * i] = (dot(model[i], right) - u[3] * f) - u[5] * ax[i];
    r[2 * i + 1] = (dot(model[i], up) + u[4] * f) - u[5] * ay[i];
  }
  return r;
}

double size(const std::array<double, 6>& r) {
  double sum = 0;
  for (double x : r) sum += x * x;
  return sum;
}

// Newton's steps on the misfit from the closed form's camera, each kept only while it makes the
// misfit smaller: near drawings on one line the closed form's rounding grows, the picture's
// does not.
void polish(Unknowns& u, const Vec3 (&model)[3], const double (&ax)[3], const double (&ay)[3]) {
  std::array<double, 6> r = misfit(u, model, ax, ay);
  for (int step = 0; step < 4 && size(r) > 0; ++step) {
    // The Jacobian by central differences, then J d = -r by elimination with row pivots.
    double m[6][7];
    for (int j = 0; j < 6; ++j) {
      const double h = 1e-7 * std::fmax(1.0, std::fabs(u[j]));
      Unknowns up = u, down = u;
      up[j] += h;
      down[j] -= h;
      const std::array<double, 6> a = misfit(up, model, ax, ay), b = misfit(down, model, ax, ay);
      for (int i = 0; i < 6; ++i) m[i][j] = (a[i] - b[i]) / (2.0 * h);
    }
    for (int i = 0; i < 6; ++i) m[i][6] = -r[i];
    for (int c = 0; c < 6; ++c) {
      int pivot = c;
      for (int i = c + 1; i < 6; ++i) {
        if (std::fabs(m[i][c]) > std::fabs(m[pivot][c])) pivot = i;
      }
      // Singular looking straight up or down, where heading and bank are one freedom.
      if (!(std::fabs(m[pivot][c]) > 1e-12)) return;
      for (int j = 0; j < 7; ++j) std::swap(m[c][j], m[pivot][j]);
      for (int i = c + 1; i < 6; ++i) {
        const double k = m[i][c] / m[c][c];
        for (int j = c; j < 7; ++j) m[i][j] -= k * m[c][j];
      }
    }
    Unknowns next = u;
    for (int c = 5; c >= 0; --c) {
      double x = m[c][6];
      for (int j = c + 1; j < 6; ++j) x -= m[c][j] * (next[j] - u[j]);
      next[c] = u[c] + x / m[c][c];
    }
    // A scale below zero would draw the drawing turned half round.
    if (!(next[5] > 0)) return;
    const std::array<double, 6> nextMisfit = misfit(next, model, ax, ay);
    if (!(size(nextMisfit) < size(r))) return;
    u = next;
    r = nextMisfit;
  }
}

// The drawn axes at unit longest length, and the model's axes in the host's; refuses a drawing
// no camera draws.
struct DrawnAxes {
  double ax[3], ay[3];
  Vec3 model[3];
};

DrawnAxes drawnAxes(const AxesDrawing& drawing, const ModelAxes& axes) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(drawing.angle[i]) || !std::isfinite(drawing.length[i])) {
      refuse("the angles and lengths must be finite numbers");
    }
    if (drawing.length[i] < 0) refuse("a length cannot be negative");
  }
  const double longest = std::max({drawing.length[0], drawing.length[1], drawing.length[2]});
  if (!(longest > 0)) refuse("at least one axis needs a length above 0");

  DrawnAxes drawn;
  double* ax = drawn.ax;
  double* ay = drawn.ay;
  for (int i = 0; i < 3; ++i) {
    const double a = drawing.angle[i] * (kPi / 180.0);
    const double l = drawing.length[i] / longest;
    ax[i] = l * std::cos(a);
    ay[i] = l * std::sin(a);
    drawn.model[i] = toHostAxes(axes, i == 0, i == 1, i == 2);
  }
  const double spread = std::max({std::fabs(ax[0] * ay[1] - ay[0] * ax[1]),
                                  std::fabs(ax[1] * ay[2] - ay[1] * ax[2]),
                                  std::fabs(ax[0] * ay[2] - ay[0] * ax[2])});
  if (!(spread > 1e-9)) refuse("the three axes are drawn on one line, which no camera sees");
  return drawn;
}

// The camera's frame in closed form, its scale s, and the modulus that says whether it tilts
// (zero: no tilts).
struct ClosedForm {
  Frame frame;
  double s;
  double modulus;
};

ClosedForm closedForm(const DrawnAxes& drawn) {
  const Vec3* model = drawn.model;
  // The picture is (q1.w, q2.w) / s for world vectors w: q1 = s (R - th F), q2 = s (U + tv F).
  Vec3 q1{0, 0, 0}, q2{0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    q1 = add(q1, scale(model[i], drawn.ax[i]));
    q2 = add(q2, scale(model[i], drawn.ay[i]));
  }
  const double g11 = dot(q1, q1), g12 = dot(q1, q2), g22 = dot(q2, q2);
  const Vec3 normal = cross(q1, q2);
  const double gram = dot(normal, normal);  // g11 g22 - g12^2
  const Vec3 side = unit(normal);

  // R and U are q1 and q2 less their parts along F, scaled by 1/s: orthogonal and of one length
  // when a = q1.F and b = q2.F give a^2 - b^2 = g11 - g22 and ab = g12, so a + ib is a square
  // root of (g11 - g22) + 2i g12; s^2 is then the Gram matrix's smaller eigenvalue.
  const double d = g11 - g22, e = 2.0 * g12;
  // Within rounding of a drawing without tilts, none: the root would make rounding tilts.
  const double modulus = std::hypot(d, e) > 1e-13 * (g11 + g22) ? std::hypot(d, e) : 0.0;
  const double root = modulus > 0 ? std::sqrt(0.5 * (modulus + std::fabs(d))) : 0.0;
  const double other = root > 0 ? std::fabs(e) / (2.0 * root) : 0.0;
  const double a = d >= 0 ? root : other;
  const double b = std::copysign(d >= 0 ? other : root, e);
  const double s = std::sqrt(gram / (0.5 * (g11 + g22 + modulus)));

  // The two square roots: F's part in the plane of q1 and q2 fixed by (a, b), the rest along
  // their normal, on the side that makes the axes turn as the host's do.
  Frame best{};
  double bestFace = -1.0;
  for (const double sign : {1.0, -1.0}) {
    const double fa = sign * a, fb = sign * b;
    const double c1 = (g22 * fa - g12 * fb) / gram, c2 = (g11 * fb - g12 * fa) / gram;
    const Vec3 inPlane = add(scale(q1, c1), scale(q2, c2));
    const double across = std::sqrt(std::max(0.0, 1.0 - dot(inPlane, inPlane)));
    Frame f;
    f.forward = unit(add(inPlane, scale(side, across)));
    const double along1 = dot(q1, f.forward), along2 = dot(q2, f.forward);
    f.right = scale(add(q1, scale(f.forward, -along1)), 1.0 / s);
    f.up = scale(add(q2, scale(f.forward, -along2)), 1.0 / s);
    // A drawing without tilts keeps none: only rounding would lean its rays.
    f.th = modulus > 0 ? -along1 / s : 0.0;
    f.tv = modulus > 0 ? along2 / s : 0.0;
    // The film nearest a face of the model: the forward axis nearest one of the model's.
    double face = 0.0;
    for (int i = 0; i < 3; ++i) face = std::max(face, std::fabs(dot(f.forward, model[i])));
    if (face > bestFace + 1e-12) best = f, bestFace = face;
  }
  return ClosedForm{best, s, modulus};
}

}  // namespace

AxesCamera solveAxes(const AxesDrawing& drawing, const ModelAxes& axes) {
  const DrawnAxes drawn = drawnAxes(drawing, axes);
  const ClosedForm closed = closedForm(drawn);
  const Frame& best = closed.frame;

  AxesCamera camera;
  anglesOf(best, &camera);
  Unknowns u{camera.heading, camera.pitch, camera.bank, best.th, best.tv, 1.0 / closed.s};
  if (closed.modulus > 0) polish(u, drawn.model, drawn.ax, drawn.ay);
  // Near one line the rays lean so flat along the film that neither this solution nor the
  // module's arithmetic (which loses digits as the tilts' tangents grow) draws the axes as
  // asked: such a drawing is refused rather than drawn otherwise.
  // (A value that is not a number fails every comparison, and is refused too.)
  bool exact = std::fabs(u[3]) <= kSteepest && std::fabs(u[4]) <= kSteepest;
  for (const double x : misfit(u, drawn.model, drawn.ax, drawn.ay)) exact = exact && std::fabs(x) <= 1e-13 * u[5];
  if (!exact) refuse("the three axes are drawn too near one line for a camera to draw them exactly");
  camera.heading = u[0], camera.pitch = u[1], camera.bank = u[2];
  camera.hTilt = std::atan(u[3]);
  camera.vTilt = std::atan(u[4]);
  return camera;
}

std::array<double, 3> axonometricLengths(const std::array<double, 3>& angle) {
  // Without tilts the picture's two rows are orthogonal and of one length: the squared lengths
  // weight the doubled angles' unit vectors to a sum of zero.
  double square[3];
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    square[i] = std::sin(2.0 * (angle[k] - angle[j]) * (kPi / 180.0));
  }
  const double sign = square[0] + square[1] + square[2] < 0 ? -1.0 : 1.0;
  std::array<double, 3> length{};
  for (int i = 0; i < 3; ++i) {
    if (!(sign * square[i] > 0)) refuse("no camera without tilts draws the axes at these angles");
    length[i] = std::sqrt(sign * square[i]);
  }
  const double longest = std::max({length[0], length[1], length[2]});
  for (double& l : length) l /= longest;
  return length;
}

void applyAxes(const AxesDrawing& drawing, CameraDescription& d, const ModelAxes& axes) {
  const AxesCamera camera = solveAxes(drawing, axes);
  d.hasPosition = false;
  d.hasAxes = false;
  d.heading = camera.heading;
  d.pitch = camera.pitch;
  d.bank = camera.bank;
  d.keys[index(Channel::kHTilt)] = {Key{0.0, camera.hTilt}};
  d.keys[index(Channel::kVTilt)] = {Key{0.0, camera.vTilt}};
}

}  // namespace velqua::render
