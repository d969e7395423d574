#include "texture/patterns.h"

namespace orv {

// The patterns come with their own pieces; until then a layer of these kinds
// adds nothing and bends nothing.
void bozo(Vec3, const Texture&, Colour&) {}
void marble(Vec3, const Texture&, Colour&) {}
void wood(Vec3, const Texture&, Colour&) {}
void checker(Vec3, const Texture&, Colour&) {}
void checker_texture(Vec3, const Texture&, Colour&) {}
void spotted(Vec3, const Texture&, Colour&) {}
void agate(Vec3, const Texture&, Colour&) {}
void granite(Vec3, const Texture&, Colour&) {}
void gradient_pattern(Vec3, const Texture&, Colour&) {}
void waves(Vec3, const Texture&, Vec3&) {}
void ripples(Vec3, const Texture&, Vec3&) {}
void wrinkles(Vec3, const Texture&, Vec3&) {}
void bumps(Vec3, const Texture&, Vec3&) {}
void dents(Vec3, const Texture&, Vec3&) {}

} // namespace orv
