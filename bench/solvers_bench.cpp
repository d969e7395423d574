// The cost of the closed-form solvers, of one quartic ray test and of
// rewriting a quartic by a transformation.
#include "core/float_mode.h"
#include "core/ray.h"
#include "core/transform.h"
#include "geometry/hit_queue.h"
#include "geometry/polynomial.h"
#include "geometry/quartic.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace orv;

// Enough different inputs that the branches are not learnt by heart.
constexpr std::size_t INPUTS = 256;

// Polynomials with the given real roots and, when pairs > 0, pairs of complex
// roots, highest power first.
template <std::size_t N>
std::vector<std::array<double, N>> polynomials(int real_roots, int complex_pairs) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> place(-10.0, 10.0), size(0.5, 3.0);
    std::vector<std::array<double, N>> result;
    while (result.size() < INPUTS) {
        std::vector<double> c{size(random)};
        auto multiply = [&c](std::vector<double> factor) {
            std::vector<double> next(c.size() + factor.size() - 1, 0.0);
            for (std::size_t i = 0; i < c.size(); ++i)
                for (std::size_t j = 0; j < factor.size(); ++j)
                    next[i + j] += c[i] * factor[j];
            c = next;
        };
        for (int i = 0; i < real_roots; ++i)
            multiply({1.0, -place(random)});
        for (int i = 0; i < complex_pairs; ++i) {
            const double m = place(random), s = size(random);
            multiply({1.0, -2.0 * m, m * m + s * s});
        }
        std::array<double, N> a;
        for (std::size_t i = 0; i < N; ++i)
            a[i] = c[i];
        result.push_back(a);
    }
    return result;
}

struct Run_Mode {
    Run_Mode() { set_run_float_mode(); } // the rounding of a render
};

template <std::size_t N, class Solve>
void solve_each(benchmark::State& state, int real_roots, int complex_pairs, Solve solve) {
    static Run_Mode mode;
    const auto inputs = polynomials<N>(real_roots, complex_pairs);
    std::array<double, 4> roots{};
    std::size_t i = 0;
    for (auto _ : state) {
        std::array<double, N> c = inputs[i++ % INPUTS]; // the quartic solver divides it
        benchmark::DoNotOptimize(solve(c, roots));
        benchmark::DoNotOptimize(roots);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_solve_quadratic(benchmark::State& state) {
    solve_each<3>(state, 2, 0, [](std::array<double, 3>& c, std::array<double, 4>& roots) {
        return solve_quadratic(c, std::span<double, 2>(roots.data(), 2));
    });
}

void BM_solve_cubic_three_roots(benchmark::State& state) {
    solve_each<4>(state, 3, 0, [](std::array<double, 4>& c, std::array<double, 4>& roots) {
        return solve_cubic(c, std::span<double, 3>(roots.data(), 3));
    });
}

void BM_solve_cubic_one_root(benchmark::State& state) {
    solve_each<4>(state, 1, 1, [](std::array<double, 4>& c, std::array<double, 4>& roots) {
        return solve_cubic(c, std::span<double, 3>(roots.data(), 3));
    });
}

void BM_solve_quartic_four_roots(benchmark::State& state) {
    solve_each<5>(state, 4, 0, [](std::array<double, 5>& c, std::array<double, 4>& roots) {
        return solve_quartic(c, roots);
    });
}

void BM_solve_quartic_two_roots(benchmark::State& state) {
    solve_each<5>(state, 2, 1, [](std::array<double, 5>& c, std::array<double, 4>& roots) {
        return solve_quartic(c, roots);
    });
}

void BM_solve_quartic_no_roots(benchmark::State& state) {
    solve_each<5>(state, 0, 2, [](std::array<double, 5>& c, std::array<double, 4>& roots) {
        return solve_quartic(c, roots);
    });
}

// The torus about the z axis with radii 2 and 0.5, written as a quartic.
Quartic torus() {
    Quartic q;
    const double k = 2.0 * 2.0 - 0.5 * 0.5;
    q.coefficient(1) = 1;             // x^4
    q.coefficient(5) = 2;             // x^2 y^2
    q.coefficient(8) = 2;             // x^2 z^2
    q.coefficient(10) = 2 * k - 16.0; // x^2
    q.coefficient(21) = 1;            // y^4
    q.coefficient(24) = 2;            // y^2 z^2
    q.coefficient(26) = 2 * k - 16.0; // y^2
    q.coefficient(31) = 1;            // z^4
    q.coefficient(33) = 2 * k;        // z^2
    q.coefficient(35) = k * k;        // 1
    return q;
}

// Rays from (0, 1, -8) at points of the square |x|, |y| <= 3 of z = 0: most
// of them hit the torus, some pass through its hole or beside it.
std::vector<Ray> rays() {
    std::mt19937_64 random(12);
    std::uniform_real_distribution<double> place(-3.0, 3.0);
    std::vector<Ray> result;
    const Vec3 eye{0, 1, -8};
    while (result.size() < INPUTS) {
        Ray ray;
        ray.origin = eye;
        ray.direction = normalised(Vec3{place(random), place(random), 0.0} - eye);
        result.push_back(ray);
    }
    return result;
}

// The torus turned by angles and then moved by offset.
Quartic moved_torus(Vec3 angles, Vec3 offset) {
    Quartic q = torus();
    q.rotate(angles);
    q.translate(offset);
    return q;
}

void ray_tests(benchmark::State& state, const Quartic& shape) {
    static Run_Mode mode;
    Quartic q = shape;
    const std::vector<Ray> inputs = rays();
    Pooled_Queue queue;
    std::size_t i = 0;
    for (auto _ : state) {
        queue->count = 0;
        benchmark::DoNotOptimize(q.all_hits(inputs[i++ % INPUTS], *queue));
    }
    int terms = 0;
    for (double c : q.coefficients)
        terms += c != 0.0;
    state.counters["terms"] = terms;
    state.SetItemsProcessed(state.iterations());
}

void BM_quartic_ray_test_torus(benchmark::State& state) {
    ray_tests(state, torus());
}

// Turned and moved, the torus has 25 of the 35 terms instead of 10: the ray
// polynomial does most of its work.
void BM_quartic_ray_test_moved_torus(benchmark::State& state) {
    ray_tests(state, moved_torus({30, 45, 60}, {0.3, 0.2, 0.1}));
}

void BM_quartic_ray_coefficients(benchmark::State& state) {
    static Run_Mode mode;
    const Quartic q = moved_torus({30, 45, 60}, {0.3, 0.2, 0.1});
    const std::vector<Ray> inputs = rays();
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(quartic_ray_coefficients(inputs[i++ % INPUTS], q));
    state.SetItemsProcessed(state.iterations());
}

void transforms(benchmark::State& state, const Quartic& start, const Matrix& m) {
    static Run_Mode mode;
    Quartic q = start;
    for (auto _ : state) {
        q.coefficients = start.coefficients;
        transform_quartic(q, m);
        benchmark::DoNotOptimize(q.coefficients);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_transform_quartic_translate_torus(benchmark::State& state) {
    transforms(state, torus(), make_translation({1, 2, 3}).inverse);
}

void BM_transform_quartic_rotate_torus(benchmark::State& state) {
    transforms(state, torus(), make_rotation({30, 45, 60}).inverse);
}

void BM_transform_quartic_rotate_moved_torus(benchmark::State& state) {
    transforms(state, moved_torus({30, 45, 60}, {0.3, 0.2, 0.1}),
               make_rotation({10, 20, 30}).inverse);
}

} // namespace

BENCHMARK(BM_solve_quadratic);
BENCHMARK(BM_solve_cubic_three_roots);
BENCHMARK(BM_solve_cubic_one_root);
BENCHMARK(BM_solve_quartic_four_roots);
BENCHMARK(BM_solve_quartic_two_roots);
BENCHMARK(BM_solve_quartic_no_roots);
BENCHMARK(BM_quartic_ray_test_torus);
BENCHMARK(BM_quartic_ray_test_moved_torus);
BENCHMARK(BM_quartic_ray_coefficients);
BENCHMARK(BM_transform_quartic_translate_torus);
BENCHMARK(BM_transform_quartic_rotate_torus);
BENCHMARK(BM_transform_quartic_rotate_moved_torus);
BENCHMARK_MAIN();
