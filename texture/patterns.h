#pragma once

#include "core/colour.h"
#include "core/vec3.h"

namespace orv {

struct Texture;

// Colour patterns: each takes the point in the layer's texture space and adds
// its colour to the result (CHECKER and CHECKER_TEXTURE replace it).
void bozo(Vec3 p, const Texture& layer, Colour& result);
void marble(Vec3 p, const Texture& layer, Colour& result);
void wood(Vec3 p, const Texture& layer, Colour& result);
void checker(Vec3 p, const Texture& layer, Colour& result);
void checker_texture(Vec3 p, const Texture& layer, Colour& result);
void spotted(Vec3 p, const Texture& layer, Colour& result);
void agate(Vec3 p, const Texture& layer, Colour& result);
void granite(Vec3 p, const Texture& layer, Colour& result);
void gradient_pattern(Vec3 p, const Texture& layer, Colour& result);

// Normal patterns: each adds its displacement, computed in texture space, to
// the normal and makes it unit length again.
void waves(Vec3 p, const Texture& layer, Vec3& normal);
void ripples(Vec3 p, const Texture& layer, Vec3& normal);
void wrinkles(Vec3 p, const Texture& layer, Vec3& normal);
void bumps(Vec3 p, const Texture& layer, Vec3& normal);
void dents(Vec3 p, const Texture& layer, Vec3& normal);

// The picture of an IMAGEMAP layer laid over two texture-space axes.
void image_map(Vec3 p, const Texture& layer, Colour& result);

} // namespace orv
