// Whether the processor and the operating system support the tangent's fused arithmetic.
#include <cpuid.h>

#include <cstdint>

#include "arithmetic.h"

namespace velqua::tangent_detail {

bool processorHasFusedMultiplyAdd() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  constexpr unsigned kFma = 1u << 12, kOsXsave = 1u << 27, kAvx = 1u << 28;
  if ((ecx & (kFma | kOsXsave | kAvx)) != (kFma | kOsXsave | kAvx)) return false;
  // LZCNT (ABM), which the wide reduction counts its leading zeros with: on a processor
  // without it the instruction runs as BSR and gives another count. Every processor with FMA
  // has it.
  constexpr unsigned kLzcnt = 1u << 5;
  if (!__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) || !(ecx & kLzcnt)) return false;
  // BMI2 (MULX, SHLX, SHRX), which the reduced stages are compiled for. Every processor with
  // FMA has it but AMD's before Excavator, which run the plain arithmetic.
  constexpr unsigned kBmi2 = 1u << 8;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) || !(ebx & kBmi2)) return false;
  // XCR0: bit 1 the SSE state, bit 2 the AVX state (the upper halves of the YMM registers).
  std::uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 0x6u) == 0x6u;
}

}  // namespace velqua::tangent_detail
