#include "texture/patterns.h"

namespace orv {

// Image maps come with the picture readers; until then such a layer adds nothing.
void image_map(Vec3, const Texture&, Colour&) {}

} // namespace orv
