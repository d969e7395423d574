#pragma once

namespace orv {

// Red, green and blue are intensities, nominally 0 to 1; alpha is the share of
// light a surface lets through (0 opaque).
struct Colour {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 0.0;
};

inline bool operator==(const Colour& a, const Colour& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Sum of the absolute differences of red, green and blue; alpha plays no part.
double colour_distance(const Colour& a, const Colour& b);

// All four components, alpha included.
Colour add_colour(const Colour& a, const Colour& b);
Colour scale_colour(const Colour& a, double factor);

// Every component, alpha included, kept within 0 to 1.
Colour clip_colour(const Colour& a);

} // namespace orv
