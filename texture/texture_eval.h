#pragma once

#include "core/colour.h"
#include "core/vec3.h"

namespace orv {

struct Texture;
struct Colour_Map;

// Coordinates beyond this are taken as the texture-space origin.
constexpr double TEXTURE_LIMIT = 1e17;

// Adds (or, for some kinds, sets) the colour of one layer at a world point.
// The caller clears the result first; next_layer is not followed.
void texture_colour(Colour& result, const Texture& layer, Vec3 point);

// Bends a unit normal by the layer's normal pattern at a world point and
// leaves it of unit length.
void perturb_normal(Vec3& normal, const Texture& layer, Vec3 point);

// The colour of the map for a value, clamped to 0..1; the first entry that
// covers the value wins, both ends included.
Colour colour_map_lookup(const Colour_Map& map, double value);

// The layer's point in texture space.
Vec3 texture_point(const Texture& layer, Vec3 point);

} // namespace orv
