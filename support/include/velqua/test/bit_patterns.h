// A double's or a float's bit pattern and back, for tests, the validator and the tangent's tools
// (no test framework needed). Always inline: on 32-bit x86 a double or float returned from a
// call passes through an x87 register, which turns a signalling NaN quiet.
#pragma once

#include <cstdint>
#include <cstring>

namespace velqua::test {

inline __attribute__((always_inline)) std::uint64_t bitsOf(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline __attribute__((always_inline)) double fromBits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

inline __attribute__((always_inline)) std::uint32_t bitsOf(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline __attribute__((always_inline)) float floatFromBits(std::uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

}  // namespace velqua::test
