/*
 * Evaluates one texture layer at a world point. The colour and normal paths both carry the point
 * into the layer's texture space and then dispatch on the layer's pattern kind, changing the
 * caller's result or normal in place. Colour map lookup stands apart: it needs only a map and a
 * value.
 */
#include "texture/texture_eval.h"

#include "core/messages.h"
#include "core/transform.h"
#include "texture/patterns.h"
#include "texture/texture.h"

namespace orv {

namespace {

bool beyond_limit(Vec3 p) {
    return p.x > TEXTURE_LIMIT || p.x < -TEXTURE_LIMIT || p.y > TEXTURE_LIMIT ||
           p.y < -TEXTURE_LIMIT || p.z > TEXTURE_LIMIT || p.z < -TEXTURE_LIMIT;
}

} // namespace

// The point goes through the inverse transform instead of the pattern through the forward one:
// with a layer moved by 5 along x, world x 7 is looked up at x 2. A layer without a transform uses
// the world point itself.
Vec3 texture_point(const Texture& layer, Vec3 point) {
    return layer.transform ? inverse_transform_point(point, *layer.transform) : point;
}

void texture_colour(Colour& result, const Texture& layer, Vec3 point) {
    // The limit is tested on the world point, and a point beyond it skips the transform, so it
    // lands on the texture-space origin however the layer was moved.
    const Vec3 p = beyond_limit(point) ? Vec3{0, 0, 0} : texture_point(layer, point);
    switch (layer.pattern) {
    case NO_PATTERN: result = Colour{}; break;
    case COLOUR_PATTERN:
        if (layer.colour) result = add_colour(result, *layer.colour);
        break;
    case BOZO_PATTERN: bozo(p, layer, result); break;
    case MARBLE_PATTERN: marble(p, layer, result); break;
    case WOOD_PATTERN: wood(p, layer, result); break;
    case CHECKER_PATTERN: checker(p, layer, result); break;
    case CHECKER_TEXTURE_PATTERN: checker_texture(p, layer, result); break;
    case SPOTTED_PATTERN: spotted(p, layer, result); break;
    case AGATE_PATTERN: agate(p, layer, result); break;
    case GRANITE_PATTERN: granite(p, layer, result); break;
    case GRADIENT_PATTERN: gradient_pattern(p, layer, result); break;
    case IMAGEMAP_PATTERN: image_map(p, layer, result); break;
    default: break;
    }
}

void perturb_normal(Vec3& normal, const Texture& layer, Vec3 point) {
    if (layer.normal_pattern == NO_NORMAL_PATTERN) return;
    const Vec3 p = texture_point(layer, point);
    switch (layer.normal_pattern) {
    case WAVES_PATTERN: waves(p, layer, normal); break;
    case RIPPLES_PATTERN: ripples(p, layer, normal); break;
    case WRINKLES_PATTERN: wrinkles(p, layer, normal); break;
    case BUMPS_PATTERN: bumps(p, layer, normal); break;
    case DENTS_PATTERN: dents(p, layer, normal); break;
    default: break;
    }
}

// Entries are searched in order, so where two ranges touch, the earlier one supplies the colour.
// Within an entry from 0.2 to 0.6, value 0.3 gives f = 0.25, a quarter of the way from start to
// end colour, alpha included.
Colour colour_map_lookup(const Colour_Map& map, double value) {
    if (value > 1.0) value = 1.0;
    if (value < 0.0) value = 0.0;
    for (int i = 0; i < map.count; ++i) {
        const Colour_Map_Entry& e = map.entries[i];
        if (e.start <= value && value <= e.end) {
            // An entry of no width has its start colour.
            if (e.end == e.start) return e.start_colour;
            const double f = (value - e.start) / (e.end - e.start);
            const Colour& a = e.start_colour;
            const Colour& b = e.end_colour;
            return {a.red + f * (b.red - a.red), a.green + f * (b.green - a.green),
                    a.blue + f * (b.blue - a.blue), a.alpha + f * (b.alpha - a.alpha)};
        }
    }
    // Reached when the value falls in a gap between ranges or the map is empty.
    print_message(Stream::out, "No colour for value: %g\n", value);
    return Colour{};
}

} // namespace orv
