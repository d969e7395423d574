/*
 * Componentwise colour arithmetic; sums and products are not limited here, so a caller that needs
 * values within 0 to 1 passes the result through clip_colour.
 */
#include "core/colour.h"

#include <cmath>

namespace orv {

double colour_distance(const Colour& a, const Colour& b) {
    return std::fabs(a.red - b.red) + std::fabs(a.green - b.green) + std::fabs(a.blue - b.blue);
}

Colour add_colour(const Colour& a, const Colour& b) {
    return {a.red + b.red, a.green + b.green, a.blue + b.blue, a.alpha + b.alpha};
}

Colour scale_colour(const Colour& a, double factor) {
    return {a.red * factor, a.green * factor, a.blue * factor, a.alpha * factor};
}

// A NaN fails both comparisons and comes back unchanged.
static double clip(double c) {
    if (c > 1.0) return 1.0;
    if (c < 0.0) return 0.0;
    return c;
}

Colour clip_colour(const Colour& a) {
    return {clip(a.red), clip(a.green), clip(a.blue), clip(a.alpha)};
}

} // namespace orv
