// Time per call of each colour pattern and normal perturbation, at points
// spread over a few lattice cells, as shading asks for them once per layer.
#include "texture/noise.h"
#include "texture/patterns.h"
#include "texture/texture.h"

#include <benchmark/benchmark.h>

namespace {

using orv::Colour;
using orv::Texture;
using orv::Vec3;

// Sets up the noise when constructed. colours() and normals() each hold their own static of this
// type, so a run that uses both calls initialize_noise twice, each time before the timing loop.
struct Tables {
    Tables() { orv::initialize_noise(); }
};

// Textures keep pointers to these colours, so they live at file scope and outlast every layer that
// layer_of returns.
Colour red{1, 0, 0, 0}, blue{0, 0, 1, 0};
// A single entry with the bounds 0.0 and 1.0, from black to white.
orv::Colour_Map grey_map{1, {{0.0, 1.0, Colour{0, 0, 0, 0}, Colour{1, 1, 1, 0}}}};

// Fields not set here keep the defaults of Texture. The colour map is one of them, so the gradient
// benchmarks set it themselves.
Texture layer_of(int pattern, double turbulence) {
    Texture t;
    t.pattern = pattern;
    t.turbulence = turbulence;
    t.colour = &red;
    t.colour_2 = &blue;
    t.gradient = {1, 0, 1};
    return t;
}

// The next point of a walk that crosses lattice cells at odd angles.
void step(Vec3& p) {
    p.x += 0.37;
    p.y += 0.11;
    p.z -= 0.23;
    // Only x is tested, but all three coordinates go back to the start. From 0.1, 134 steps reach
    // 49.68 and the next would give 50.05, so the walk repeats after 135 points.
    if (p.x > 50.0) p = {0.1, 0.2, 0.3};
}

// The caller builds the layer beforehand, so the loop times the pattern call, the sum and the
// step, but no texture set-up.
void colours(benchmark::State& state, void (*pattern)(Vec3, const Texture&, Colour&),
             const Texture& layer) {
    static Tables tables;
    Vec3 p{0.1, 0.2, 0.3};
    double sum = 0.0;
    for (auto _ : state) {
        // A new colour for each call, so that nothing a pattern leaves in it reaches the next
        // point.
        Colour c;
        pattern(p, layer, c);
        sum += c.red + c.green + c.blue;
        step(p);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void normals(benchmark::State& state, void (*pattern)(Vec3, const Texture&, Vec3&), double amount) {
    static Tables tables;
    Texture layer;
    layer.bump_amount = amount;
    Vec3 p{0.1, 0.2, 0.3};
    double sum = 0.0;
    for (auto _ : state) {
        // The normal starts again as straight up each time; otherwise the perturbations would pile
        // up over the iterations.
        Vec3 n{0.0, 1.0, 0.0};
        pattern(p, layer, n);
        // x and z start at zero, so the sum gathers just what the pattern put into them.
        sum += n.x + n.z;
        step(p);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_bozo(benchmark::State& s) { colours(s, orv::bozo, layer_of(orv::BOZO_PATTERN, 0.0)); }
// Differs from BM_bozo only in the turbulence, so the gap between the two times is what turbulence
// costs.
void BM_bozo_turbulent(benchmark::State& s) { colours(s, orv::bozo, layer_of(orv::BOZO_PATTERN, 0.5)); }
void BM_marble(benchmark::State& s) { colours(s, orv::marble, layer_of(orv::MARBLE_PATTERN, 0.5)); }
void BM_wood(benchmark::State& s) { colours(s, orv::wood, layer_of(orv::WOOD_PATTERN, 0.5)); }
void BM_checker(benchmark::State& s) { colours(s, orv::checker, layer_of(orv::CHECKER_PATTERN, 0.0)); }
void BM_spotted(benchmark::State& s) { colours(s, orv::spotted, layer_of(orv::SPOTTED_PATTERN, 0.0)); }
void BM_agate(benchmark::State& s) { colours(s, orv::agate, layer_of(orv::AGATE_PATTERN, 0.0)); }
void BM_granite(benchmark::State& s) { colours(s, orv::granite, layer_of(orv::GRANITE_PATTERN, 0.0)); }

void BM_checker_texture(benchmark::State& s) {
    Texture tile_1 = layer_of(orv::COLOUR_PATTERN, 0.0), tile_2 = layer_of(orv::BOZO_PATTERN, 0.0);
    Texture layer = layer_of(orv::CHECKER_TEXTURE_PATTERN, 0.0);
    // The layer only points to the tiles, so they must stay alive until colours() returns, as
    // locals of this function do.
    layer.tile_1 = &tile_1;
    layer.tile_2 = &tile_2;
    colours(s, orv::checker_texture, layer);
}

void BM_gradient(benchmark::State& s) {
    Texture layer = layer_of(orv::GRADIENT_PATTERN, 0.0);
    layer.colour_map = &grey_map;
    colours(s, orv::gradient_pattern, layer);
}

void BM_gradient_turbulent(benchmark::State& s) {
    Texture layer = layer_of(orv::GRADIENT_PATTERN, 0.5);
    layer.colour_map = &grey_map;
    colours(s, orv::gradient_pattern, layer);
}

// All five normal patterns get the same amount, so their times can be compared with each other.
void BM_waves(benchmark::State& s) { normals(s, orv::waves, 0.4); }
void BM_ripples(benchmark::State& s) { normals(s, orv::ripples, 0.4); }
void BM_wrinkles(benchmark::State& s) { normals(s, orv::wrinkles, 0.4); }
void BM_bumps(benchmark::State& s) { normals(s, orv::bumps, 0.4); }
void BM_dents(benchmark::State& s) { normals(s, orv::dents, 0.4); }

} // namespace

BENCHMARK(BM_bozo);
BENCHMARK(BM_bozo_turbulent);
BENCHMARK(BM_marble);
BENCHMARK(BM_wood);
BENCHMARK(BM_checker);
BENCHMARK(BM_checker_texture);
BENCHMARK(BM_spotted);
BENCHMARK(BM_agate);
BENCHMARK(BM_granite);
BENCHMARK(BM_gradient);
BENCHMARK(BM_gradient_turbulent);
BENCHMARK(BM_waves);
BENCHMARK(BM_ripples);
BENCHMARK(BM_wrinkles);
BENCHMARK(BM_bumps);
BENCHMARK(BM_dents);
BENCHMARK_MAIN();
