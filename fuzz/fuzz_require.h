// The fuzz targets' one way to fail: a property the code under test must keep, broken, is a
// crash for the fuzzer, with what broke on standard error.
#pragma once

#include <cstdio>
#include <cstdlib>

#define VELQUA_FUZZ_REQUIRE(condition, what)             \
  do {                                                   \
    if (!(condition)) {                                  \
      std::fprintf(stderr, "velqua fuzz: %s\n", what);   \
      std::abort();                                      \
    }                                                    \
  } while (0)
