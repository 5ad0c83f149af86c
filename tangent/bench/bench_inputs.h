// The tangent benchmarks' input sets: 65,536 random arguments each, the same on every run, in
// [-pi/2, pi/2], in [-1e6, 1e6], huge (2^20 to the largest doubles, every exponent alike) and
// the camera's usual tilts in [-0.7, 0.7].
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velqua::bench {

constexpr std::size_t kCount = 65536;
constexpr std::size_t kShortCount = 4096;

enum Set { kHalfPi, kMillion, kHuge, kTilt, kSets };
inline const char* const kSetNames[kSets] = {"[-pi/2, pi/2]", "[-1e6, 1e6]", "huge", "[-0.7, 0.7]"};

inline const std::vector<double>& inputs(Set set) {
  struct Sets {
    std::vector<double> in[kSets];
  };
  static const Sets sets = [] {
    Sets sets;
    std::vector<double>* in = sets.in;
    std::uint64_t s = 0x54414E42454E4348u;
    auto next = [&s] {
      s = s * 6364136223846793005u + 1442695040888963407u;
      return s;
    };
    auto unit = [&next] { return static_cast<double>(next() >> 11) * 0x1p-52 - 1.0; };
    for (std::size_t i = 0; i < kCount; ++i) {
      in[kHalfPi].push_back(unit() * 1.5707963267948966);
      in[kMillion].push_back(unit() * 1e6);
      const std::uint64_t exponent = 1043 + next() % (2046 - 1043 + 1);
      const std::uint64_t b = (exponent << 52) | (next() & 0x800FFFFFFFFFFFFFu);
      double v;
      std::memcpy(&v, &b, sizeof v);
      in[kHuge].push_back(v);
      in[kTilt].push_back(unit() * 0.7);
    }
    return sets;
  }();
  return sets.in[set];
}

}  // namespace velqua::bench
