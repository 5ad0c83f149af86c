// A double's bit pattern and back, for tests and the tangent's tools (no test framework needed).
#pragma once

#include <cstdint>
#include <cstring>

namespace velqua::test {

inline std::uint64_t bitsOf(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline double fromBits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

}  // namespace velqua::test
