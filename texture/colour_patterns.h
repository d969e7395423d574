#pragma once

#include "core/colour.h"

namespace orv {

// The colours the noise patterns show for their value when the layer has no
// colour map. Only red, green and blue are added to the result; alpha stays 0
// here. MARBLE's black veins are (0, 0, 0): they add nothing.
Colour bozo_colour(double v);
Colour marble_colour(double v);
Colour wood_colour(double v);
Colour agate_colour(double v);

} // namespace orv
