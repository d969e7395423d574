// The normal perturbations: a displacement computed in texture space from the
// noise field or the ten wave sources, added to the normal, which is then made
// unit length again.

#include "core/messages.h"
#include "core/options.h"
#include "texture/noise.h"
#include "texture/patterns.h"
#include "texture/texture.h"

#include <cmath>

namespace orv {

namespace {

bool debugging() { return options().has(DEBUG_TRACE); }

// The way from a wave source to the point and its length. A point on the
// source has no way (d is zero) and length 1, so the source adds nothing there.
struct Wave_Way {
    Vec3 d;
    double length;
};

Wave_Way way_from(const Wave_Source& source, Vec3 p) {
    const Vec3 d = p - source.position;
    double l2 = dot(d, d);
    if (l2 == 0.0) l2 = 1.0;
    return {d, std::sqrt(l2)};
}

// Pushes the normal along the way by the wave's height, a tenth of it per source.
void add_wave(Vec3& normal, const Wave_Way& way, double s) {
    normal += way.d * (s / way.length / 10.0);
}

} // namespace

void waves(Vec3 p, const Texture& layer, Vec3& normal) {
    if (debugging()) print_message(Stream::out, "waves %g %g %g\n", p.x, p.y, p.z);
    for (const Wave_Source& source : wave_sources) {
        const Wave_Way way = way_from(source, p);
        const double index = layer.frequency * way.length * source.frequency + layer.phase;
        // Low-frequency sources make the higher waves.
        const double s = layer.bump_amount * cycloidal(index) / source.frequency;
        add_wave(normal, way, s);
    }
    normal = normalised(normal);
}

void ripples(Vec3 p, const Texture& layer, Vec3& normal) {
    if (debugging()) print_message(Stream::out, "ripples %g %g %g", p.x, p.y, p.z);
    for (const Wave_Source& source : wave_sources) {
        const Wave_Way way = way_from(source, p);
        const double index = layer.frequency * way.length + layer.phase;
        const double s = cycloidal(index) * layer.bump_amount;
        if (debugging())
            print_message(Stream::out, " index %g scalar %g length %g\n", index, s, way.length);
        add_wave(normal, way, s);
    }
    normal = normalised(normal);
}

void wrinkles(Vec3 p, const Texture& layer, Vec3& normal) {
    if (layer.bump_amount == 0.0) return;
    if (debugging()) print_message(Stream::out, "wrinkles %g %g %g\n", p.x, p.y, p.z);
    // Ten octaves of the vector noise, scales 1 to 512, each component taken
    // by its size only, so the wrinkles all lean the same way.
    Vec3 a{0.0, 0.0, 0.0};
    double c = 1.0;
    for (int octave = 0; octave < 10; ++octave) {
        const Vec3 d = dnoise(c * p);
        a.x += std::fabs(d.x / c);
        a.y += std::fabs(d.y / c);
        a.z += std::fabs(d.z / c);
        c = 2.0 * c;
    }
    normal += layer.bump_amount * a;
    normal = normalised(normal);
}

void bumps(Vec3 p, const Texture& layer, Vec3& normal) {
    if (layer.bump_amount == 0.0) return;
    if (debugging()) print_message(Stream::out, "bumps %g %g %g\n", p.x, p.y, p.z);
    normal += layer.bump_amount * dnoise(p);
    normal = normalised(normal);
}

void dents(Vec3 p, const Texture& layer, Vec3& normal) {
    if (layer.bump_amount == 0.0) return;
    // The cube keeps the dents to where the noise is high.
    const double n = noise(p);
    const double s = n * n * n * layer.bump_amount;
    if (debugging()) print_message(Stream::out, "dents %g %g %g noise %g\n", p.x, p.y, p.z, s);
    normal += s * dnoise(p);
    normal = normalised(normal);
}

} // namespace orv
