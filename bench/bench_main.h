// The benchmark programs' one main(), in the library velqua_bench_main: Google Benchmark's run
// with the program's own reporter, which prints the program's figures after the console table.
// A program that links the library defines makeReporter(); one with a main() of its own is
// left as it is (the library's main is then never linked in).
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

namespace velqua::bench {

std::unique_ptr<benchmark::BenchmarkReporter> makeReporter();

}  // namespace velqua::bench
