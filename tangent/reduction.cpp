// The multi-word reduction by the digits of 2/pi, for the exact path and the quick path.
#include "reduction.h"

#include <cstdint>

namespace velqua::tangent_detail {
namespace {

using namespace tangent_tables;

// Words of 2/pi read beyond the precision at first: room for the integer bits of the product
// with the significand (53) and for up to 105 leading zero bits of the reduced argument.
constexpr int kExtraWords = 6;

bool bitAt(const std::uint32_t* q, int bit) { return (q[bit >> 5] >> (bit & 31)) & 1u; }

// The 32 bits of q whose highest is bit `top` (top >= 31).
std::uint32_t wordAt(const std::uint32_t* q, int top) {
  const int low = top - 31;
  const std::uint64_t pair =
      (static_cast<std::uint64_t>(q[(low >> 5) + 1]) << 32) | q[low >> 5];
  return static_cast<std::uint32_t>(pair >> (low & 31));
}

}  // namespace

// The bound: the product q is short by less than 2^53 units of its last bit (the digits of 2/pi
// left out), and the words taken start at q's highest bit below the point only when 32 n + 55
// bits lie below it, so the error stays under a quarter unit of the n-th fraction word. Held
// by the exact path's tests: Tangent.HardCasesRoundAsMpfrDoes (tangent/tests/tangent_test.cpp),
// TangentMpfr.RandomArguments (exact path alone) and velqua_tan_check (the exact path alone on
// every argument, the near multiples of pi/2 included).
bool reduce(double absX, int n, Reduction* out) {
  // absX = m 2^e with m an integer of 53 bits.
  const std::uint64_t b = bitsOf(absX);
  const std::uint64_t m = (b & 0x000FFFFFFFFFFFFFu) | 0x0010000000000000u;
  const int e = static_cast<int>(b >> 52) - 1075;

  // Words of 2/pi before w0 contribute even integers to m 2^e 2/pi, which tan ignores.
  const int w0 = e > 0 ? (e - 1) / 32 : 0;
  const std::uint32_t m0 = static_cast<std::uint32_t>(m);
  const std::uint32_t m1 = static_cast<std::uint32_t>(m >> 32);

  // The double closest to a multiple of pi/2, 6381956970095103 2^797, leaves 2^-60.9, so the
  // first count of words suffices; a closer one would read more (its distance: tan_proofs.py,
  // check reduction-constants).
  for (int words = n + kExtraWords; w0 + words <= kTwoOverPiWords; words += 4) {
    // q = m times the words w0 .. w0 + words - 1, least significant word first.
    std::uint32_t q[kTwoOverPiWords + 3] = {};
    std::uint64_t carry = 0;
    for (int i = 0; i < words; ++i) {
      const std::uint64_t t =
          static_cast<std::uint64_t>(kTwoOverPi[w0 + words - 1 - i]) * m0 + q[i] + carry;
      q[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    q[words] = static_cast<std::uint32_t>(carry);
    carry = 0;
    for (int i = 0; i < words; ++i) {
      const std::uint64_t t =
          static_cast<std::uint64_t>(kTwoOverPi[w0 + words - 1 - i]) * m1 + q[i + 1] + carry;
      q[i + 1] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    q[words + 1] = static_cast<std::uint32_t>(carry);

    // Bit `point` of q has the weight 1; the digits of 2/pi left out make q short by less
    // than 2^53 units of its last bit.
    const int point = 32 * (w0 + words) - e;
    const bool integerOdd = bitAt(q, point);
    const bool roundUp = bitAt(q, point - 1);
    if (roundUp) {  // r = fraction - 1: negate q, whose low bits are then 1 - fraction
      std::uint32_t borrow = 0;
      for (int i = 0; i < words + 2; ++i) {
        const std::uint64_t t = 0u - static_cast<std::uint64_t>(q[i]) - borrow;
        q[i] = static_cast<std::uint32_t>(t);
        borrow = static_cast<std::uint32_t>(t >> 63);
      }
    }

    // The highest set bit below the point. The error, 2^53 units of the last bit, must stay
    // under a quarter unit of the n-th fraction word.
    int top = point - 1;
    while (top >= 0 && !bitAt(q, top)) --top;
    if (top < 32 * n + 55) continue;
    out->oddMultiple = integerOdd != roundUp;
    out->negative = roundUp;
    out->shift = point - 1 - top;
    out->fraction = Fixed{};
    for (int k = 1; k <= n; ++k) out->fraction.word[k] = wordAt(q, top - 32 * (k - 1));
    return true;
  }
  return false;
}

}  // namespace velqua::tangent_detail
