// The project's shared floor: ../shared/bench/floor_bench.cpp (the naive per-sample work that a
// profile sample is held against: acos/atan2 angles, limited-tangent bicubic Hermite on a
// 37 x 73 table, linear falloff), compiled into this program so that it runs in the same
// session as the benchmarks it is compared with, interleaved with them. Its own main() is left
// out; it registers itself as floor_sample.
#include <benchmark/benchmark.h>

#undef BENCHMARK_MAIN
#define BENCHMARK_MAIN() static_assert(true, "the benchmark program has its own main")
#include JUPO_SHARED_FLOOR
