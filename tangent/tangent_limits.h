// The limits where the tangent changes its path, each defined once for every stage and tool.
#pragma once

#include <cstdint>

namespace velqua::tangent_detail {

constexpr std::uint64_t kSignBit = 0x8000000000000000u;

// Below this, x itself is tan(x) rounded: 0 < tan(x) - x < |x| 2^-55.5, under half an ulp
// (tan_proofs.py in tangent/tools/tan_check, check tiny). The
// tangent returns x before any arithmetic, zeros and subnormals included, whatever a host's
// flush-to-zero modes would make of it.
constexpr double kTiny = 0x1p-27;
// The largest finite double: past it, inf and NaN give NaN.
constexpr double kLargest = 0x1.fffffffffffffp+1023;

// In the quick and exact paths, up to the double nearest pi/4, x is its own reduced argument.
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;

// Up to this, the first stage takes x as its own reduced argument, from the table; beyond it,
// up to pi less this, as the cotangent of pi/2 - x (the double nearest 1.2 and pi - 1.2).
constexpr double kDirectLimit = 0x1.3333333333333p+0;
constexpr double kPiLessDirect = 0x1.f10c3755526fdp+0;

// Below this, Cody-Waite reduction (by pi, in three pieces, in the first stage; by pi/2, in
// four pieces, in the quick path); above, the digits of 2/pi.
constexpr double kCodyWaiteLimit = 0x1p20;

}  // namespace velqua::tangent_detail
