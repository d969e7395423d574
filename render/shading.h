#pragma once

#include "core/colour.h"
#include "core/ray.h"
#include "geometry/hit_queue.h"

namespace orv {

struct Texture;

// The colour seen at a hit along the ray. In shadow mode the colour holds a
// light's colour and is reduced to what passes the hit object; the ray is
// not used then.
void shade_hit(const Hit& hit, Colour& colour, const Ray* ray, bool shadow_mode);

// The lit colour of one layer whose colour is c; quality 1 or less makes c
// opaque so that this layer hides the others.
Colour light_layer(const Ray& ray, const Texture& layer, const Hit& hit, Colour& c);

// Blends the colour with the fog colour by the distance travelled.
void apply_fog(double depth, Colour& colour);

} // namespace orv
