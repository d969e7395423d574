// The colour patterns: seven from the noise field, two from a grid of cells.
// Each gets the point already in the layer's texture space.

#include "texture/colour_patterns.h"

#include "core/math_checked.h"
#include "core/messages.h"
#include "core/options.h"
#include "texture/noise.h"
#include "texture/patterns.h"
#include "texture/texture.h"
#include "texture/texture_eval.h"

#include <cmath>

namespace orv {

namespace {

bool debugging() { return options().has(DEBUG_TRACE); }

// Moves the point along the vector turbulence field, scaled by the layer's
// turbulence; a layer without turbulence keeps its point (and its noise budget).
void displace_by_turbulence(Vec3& p, const Texture& layer) {
    if (layer.turbulence != 0.0) p += layer.turbulence * dturbulence(p);
}

// A colour map gives all four components, alpha included; the built-in
// colours add only red, green and blue.
template <class Built_In>
void finish(double v, const Texture& layer, Colour& result, Built_In built_in) {
    if (layer.colour_map) {
        result = add_colour(result, colour_map_lookup(*layer.colour_map, v));
        return;
    }
    const Colour c = built_in(v);
    result.red += c.red;
    result.green += c.green;
    result.blue += c.blue;
}

Colour grey(double v) { return {v, v, v, 0.0}; }

// The checker cell of a coordinate: whole negative numbers belong to the cell
// below (x = -1 is in cell -2). Kept as a double, so that coordinates beyond
// the range of int still have a cell.
double cell_of(double c) { return c >= 0.0 ? math_floor(c) : -math_floor(-c) - 1.0; }

// Halving a whole double is exact, so its parity needs no conversion to int.
bool is_odd(double cell) {
    const double half = cell * 0.5;
    return half != std::floor(half);
}

// Cells come from x and z only: the board lies in planes of constant y.
bool odd_cell(Vec3 p) { return is_odd(cell_of(p.x)) != is_odd(cell_of(p.z)); }

} // namespace

Colour bozo_colour(double v) {
    if (v < 0.4) return {1.0, 1.0, 1.0, 0.0};
    if (v < 0.6) return {0.0, 1.0, 0.0, 0.0};
    if (v < 0.8) return {0.0, 0.0, 1.0, 0.0};
    return {1.0, 0.0, 0.0, 0.0};
}

Colour marble_colour(double v) {
    if (v < 0.9) return {0.9, 0.8 - 0.8 * v, 0.8 - 0.8 * v, 0.0};
    return {};
}

Colour wood_colour(double v) {
    if (v > 0.6) return {0.4, 0.133, 0.066, 0.0};
    return {0.666, 0.312, 0.2, 0.0};
}

Colour agate_colour(double v) {
    const double h = 1.0 - v;
    if (v < 0.5) return {1.0 - v / 10.0, 1.0 - v / 5.0, h, 0.0};
    if (v < 0.6) return {0.9, 0.7, h, 0.0};
    return {h + 0.6, h + 0.3, h, 0.0};
}

void bozo(Vec3 p, const Texture& layer, Colour& result) {
    if (debugging()) print_message(Stream::out, "bozo %g %g %g ", p.x, p.y, p.z);
    displace_by_turbulence(p, layer);
    const double v = noise(p);
    if (debugging()) print_message(Stream::out, "noise %g\n", v);
    finish(v, layer, result, bozo_colour);
}

void marble(Vec3 p, const Texture& layer, Colour& result) {
    // The scalar turbulence is taken even when the layer's strength is 0.
    const double t = turbulence(p);
    const double v = triangle_wave(p.x + t * layer.turbulence);
    if (debugging()) print_message(Stream::out, "marble %g %g %g noise %g \n", p.x, p.y, p.z, v);
    finish(v, layer, result, marble_colour);
}

void wood(Vec3 p, const Texture& layer, Colour& result) {
    const Vec3 d = dturbulence(p);
    if (debugging()) print_message(Stream::out, "wood %g %g %g", p.x, p.y, p.z);
    // Ring centres wander in x and y; z stays, so without turbulence the rings
    // are spheres about the origin.
    const double a = cycloidal((p.x + d.x) * layer.turbulence);
    const double b = cycloidal((p.y + d.y) * layer.turbulence);
    const double r = length(Vec3{p.x + a, p.y + b, p.z});
    const double v = triangle_wave(r);
    if (debugging()) print_message(Stream::out, "noise %g\n", v);
    finish(v, layer, result, wood_colour);
}

void checker(Vec3 p, const Texture& layer, Colour& result) {
    if (debugging()) print_message(Stream::out, "checker %g %g %g\n", p.x, p.y, p.z);
    // All four components are replaced, alpha included.
    result = odd_cell(p) ? *layer.colour : *layer.colour_2;
}

void checker_texture(Vec3 p, const Texture& layer, Colour& result) {
    if (debugging()) print_message(Stream::out, "checker_texture %g %g %g\n", p.x, p.y, p.z);
    // The tile layer maps this layer's point on through its own transform.
    texture_colour(result, odd_cell(p) ? *layer.tile_1 : *layer.tile_2, p);
}

void spotted(Vec3 p, const Texture& layer, Colour& result) {
    const double v = noise(p);
    if (debugging()) print_message(Stream::out, "spotted %g %g %g\n", p.x, p.y, p.z);
    finish(v, layer, result, grey);
}

void agate(Vec3 p, const Texture& layer, Colour& result) {
    // The layer's turbulence plays no part: the bands always wander by the
    // four-scale turbulence.
    const double t = turbulence(p);
    double v = cycloidal(1.3 * t + 1.1 * p.z);
    v = (v + 1.0) * 0.5;
    v = math_pow(v, 0.77);
    if (debugging()) print_message(Stream::out, "agate %g %g %g noise %g\n", p.x, p.y, p.z, v);
    finish(v, layer, result, agate_colour);
}

void granite(Vec3 p, const Texture& layer, Colour& result) {
    // Six octaves of the noise's distance from its middle, from 4 times the
    // point's scale up; the sum stays below 1.
    double v = 0.0;
    double f = 1.0;
    for (int octave = 0; octave < 6; ++octave) {
        v += std::fabs(0.5 - noise(4.0 * f * p.x, 4.0 * f * p.y, 4.0 * f * p.z)) / f;
        f = 2.0 * f;
    }
    if (debugging()) print_message(Stream::out, "granite %g %g %g noise %g\n", p.x, p.y, p.z, v);
    finish(v, layer, result, grey);
}

void gradient_pattern(Vec3 p, const Texture& layer, Colour& result) {
    displace_by_turbulence(p, layer);
    if (!layer.colour_map) return;

    // The fractions of the used axes add up; only whether an axis component is
    // zero matters, not its size or sign.
    double v = 0.0;
    double* const coordinates[3] = {&p.x, &p.y, &p.z};
    const double axes[3] = {layer.gradient.x, layer.gradient.y, layer.gradient.z};
    for (int i = 0; i < 3; ++i) {
        if (axes[i] == 0.0) continue;
        const double a = std::fabs(*coordinates[i]);
        *coordinates[i] = a;
        v += a - math_floor(a);
    }
    // Exactly 1 stays 1, the top of the map.
    if (v > 1.0) v = math_fmod(v, 1.0);
    if (debugging()) print_message(Stream::out, "gradient %g %g %g value %g\n", p.x, p.y, p.z, v);
    result = add_colour(result, colour_map_lookup(*layer.colour_map, v));
}

} // namespace orv
