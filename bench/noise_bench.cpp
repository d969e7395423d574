// Calls per second of the noise field, the innermost loop of every textured picture.
#include "texture/noise.h"

#include <benchmark/benchmark.h>

namespace {

// The constructor does the work, so one function-local static of this type sets up the noise once,
// before the first timing loop, however often the library calls the benchmarks.
struct Tables {
    Tables() { orv::initialize_noise(); }
};

void points(benchmark::State& state, double (*field)(double, double, double)) {
    static Tables tables;
    double x = 0.1, y = 0.2, z = 0.3, sum = 0.0;
    for (auto _ : state) {
        sum += field(x, y, z);
        // Unequal steps keep the points off any lattice axis. Nothing wraps them, so x is about
        // 370.1 after 1000 iterations.
        x += 0.37;
        y += 0.11;
        z -= 0.23;
    }
    // The sum depends on each result, so using it here keeps the compiler from dropping the calls.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_noise(benchmark::State& state) {
    points(state, [](double x, double y, double z) { return orv::noise(x, y, z); });
}

void BM_dnoise(benchmark::State& state) {
    points(state, [](double x, double y, double z) { return orv::dnoise(x, y, z).x; });
}

void BM_turbulence(benchmark::State& state) {
    points(state, [](double x, double y, double z) { return orv::turbulence(x, y, z); });
}

void BM_dturbulence(benchmark::State& state) {
    points(state, [](double x, double y, double z) { return orv::dturbulence(x, y, z).x; });
}

} // namespace

BENCHMARK(BM_noise);
BENCHMARK(BM_dnoise);
BENCHMARK(BM_turbulence);
BENCHMARK(BM_dturbulence);
BENCHMARK_MAIN();
