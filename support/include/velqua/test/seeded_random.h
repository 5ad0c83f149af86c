// The one seeded source of random cases: splitmix64, whose sequence depends only on the seed,
// so a seed gives the same cases in every build. The awkward doubles (random_doubles.h), the
// camera tests' generator and the validator's build their cases on it.
#pragma once

#include <cstdint>

namespace velqua::test {

class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }

  // Uniform in [0, n) (by remainder); 0 when n is 0.
  std::uint64_t below(std::uint64_t n) { return n ? next() % n : 0; }

  // Uniform in [0, 1), built from 53 random bits.
  double zeroToOne() { return static_cast<double>(next() >> 11) * 0x1p-53; }

  // Uniform in [-1, 1), built from 53 random bits.
  double minusOneToOne() { return static_cast<double>(next() >> 11) * 0x1p-52 - 1.0; }

 private:
  std::uint64_t state_;
};

}  // namespace velqua::test
