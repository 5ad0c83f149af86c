/*
 * Runs the registered benchmarks through whatever reporter makeReporter() returns.
 */
#include "bench_main.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::unique_ptr<benchmark::BenchmarkReporter> reporter = velqua::bench::makeReporter();
  // The run only borrows the reporter; main owns it.
  benchmark::RunSpecifiedBenchmarks(reporter.get());
  benchmark::Shutdown();
  return 0;
}
