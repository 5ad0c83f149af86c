// A double's or a float's bit pattern and back, for tests, the validator and the tangent's tools
// (no test framework needed). Always inline: on 32-bit x86 a double or float returned from a
// call passes through an x87 register, which turns a signalling NaN quiet.
#pragma once

#include <cstdint>
#include <cstring>

namespace velqua::test {

// The bytes of one value read as another type of the same size.
template <typename To, typename From>
inline __attribute__((always_inline)) To sameBytesAs(From v) {
  static_assert(sizeof(To) == sizeof(From), "a bit pattern keeps its size");
  To out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

inline __attribute__((always_inline)) std::uint64_t bitsOf(double v) { return sameBytesAs<std::uint64_t>(v); }
inline __attribute__((always_inline)) double fromBits(std::uint64_t b) { return sameBytesAs<double>(b); }
inline __attribute__((always_inline)) std::uint32_t bitsOf(float v) { return sameBytesAs<std::uint32_t>(v); }
inline __attribute__((always_inline)) float floatFromBits(std::uint32_t b) { return sameBytesAs<float>(b); }

}  // namespace velqua::test
