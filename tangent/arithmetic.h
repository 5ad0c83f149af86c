// Which arithmetic velqua::tangent runs: fused multiply-adds where the processor has them and
// the operating system saves the registers they use, plain doubles elsewhere. Both are proven
// correctly rounded, so the choice never changes a result, only the time. It is made on the
// first call, race-free: every thread that makes it makes the same one.
#pragma once

namespace velqua::tangent_detail {

// CPUID says the processor has FMA, LZCNT and BMI2 and the operating system has enabled XSAVE,
// and XGETBV says it saves the SSE and AVX registers across context switches.
bool processorHasFusedMultiplyAdd();

// True when the tangent runs the fused arithmetic now (choosing it if not yet chosen).
bool fusedArithmeticInUse();

// For tests and tools: runs the fused arithmetic (true) or the plain one (false) from now on,
// whatever the processor would choose; false, with nothing changed, when the fused one is
// asked for and the processor lacks it. Not for use while other threads call the tangent.
bool useArithmetic(bool fused);

// Back to the processor's own choice.
void useProcessorsArithmetic();

}  // namespace velqua::tangent_detail
