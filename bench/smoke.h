#pragma once
// The `bench` test label runs every benchmark once to show that it still runs and prints its
// figures; the figures of such a run mean nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>

inline benchmark::IterationCount BenchIterations(benchmark::IterationCount full) {
  return std::getenv("SANDRIFT_BENCH_SMOKE") ? 1 : full;
}
