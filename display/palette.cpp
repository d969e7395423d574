/*
 * Maps 8-bit colours to numbers of a fixed 256-entry palette and those numbers back to 6-bit DAC
 * colours. Both ways go through hue, saturation and value: palette_index quantises what rgb_to_hsv
 * gives, and palette_colour rebuilds a colour with hsv_to_rgb. The two share one bit layout, so a
 * change to either needs the matching change in the other.
 */
#include "display/palette.h"

#include <cmath>

namespace orv {

Hsv rgb_to_hsv(int red, int green, int blue) {
    const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;

    // Ties go to blue first, then red only when strictly beyond: the hue
    // formula below depends on which component counts as max and min.
    double max = g > b ? g : b;
    if (r > max) max = r;
    double min = g < b ? g : b;
    if (r < min) min = r;

    Hsv hsv;
    hsv.value = max;
    hsv.saturation = max != 0 ? (max - min) / max : 0;
    // Greys, black included, leave here with hue 0: max equals min for them, and the divisions
    // below would be by zero.
    if (hsv.saturation == 0) return hsv;

    const double rc = (max - r) / (max - min);
    const double gc = (max - g) / (max - min);
    const double bc = (max - b) / (max - min);
    // Later tests override earlier ones, so a tie of two maxima takes the later.
    double h = 0;
    // For pure red min equals g and bc is 1, so h is 6 and the hue comes out as 360, not 0.
    if (r == max) h = min == g ? 5 + bc : 1 - gc;
    if (g == max) h = min == b ? 1 + rc : 3 - bc;
    if (b == max) h = min == r ? 3 + gc : 5 - rc;
    hsv.hue = h * 60;
    return hsv;
}

Dac_Colour hsv_to_rgb(double hue, double saturation, double value) {
    if (hue == 360) hue = 0;
    const double x = hue / 60;
    const double k = std::floor(x);
    const double f = x - k;
    const double p = (1 - saturation) * value;
    const double q = (1 - saturation * f) * value;
    const double t = (1 - (1 - f) * saturation) * value;

    double r = 0, g = 0, b = 0;
    const int sector = k >= 0 && k < 6 ? static_cast<int>(k) : -1;
    switch (sector) {
    case 0:
        r = value, g = t, b = p;
        break;
    case 1:
        r = q, g = value, b = p;
        break;
    case 2:
        r = p, g = value, b = t;
        break;
    case 3:
        r = p, g = q, b = value;
        break;
    case 4:
        r = t, g = p, b = value;
        break;
    case 5:
        r = value, g = p, b = q;
        break;
    default:
        break;
    }
    // Truncates: 0.5 becomes 31, and 63 needs a full 1.0.
    auto component = [](double c) { return static_cast<std::uint8_t>(static_cast<int>(c * 63)); };
    return {component(r), component(g), component(b)};
}

std::uint8_t palette_index(int red, int green, int blue) {
    const Hsv hsv = rgb_to_hsv(red, green, blue);
    if (hsv.saturation >= 0.2) {
        // Pure red, hue 360, gives 64 here; it is held to 63 so as not to spill into bit 6, and
        // with both flags added ends as 255.
        int index = static_cast<int>(std::floor(hsv.hue * 64 / 360));
        if (index == 0) index = 1; // step 0 is the grey
        if (index > 63) index = 63;
        if (hsv.value > 0.5) index += 128;
        if (hsv.saturation > 0.5) index += 64;
        return static_cast<std::uint8_t>(index);
    }
    if (hsv.value < 0.25) return 0;
    if (hsv.value > 0.8) return 64;
    if (hsv.value > 0.5) return 192;
    return 128;
}

Dac_Colour palette_colour(std::uint8_t index) {
    const int step = index & 63;
    const bool bright = (index & 128) != 0;
    const bool saturated = (index & 64) != 0;
    if (step == 0) {
        static constexpr Dac_Colour greys[4] = {
            {0, 0, 0}, {63, 63, 63}, {31, 31, 31}, {48, 48, 48}};
        // The top two bits pick the grey, but not in order of brightness: from black to white the
        // indices run 0, 128, 192, 64, as in palette_index.
        return greys[index >> 6];
    }
    return hsv_to_rgb(step * 360.0 / 64, saturated ? 1.0 : 0.5, bright ? 1.0 : 0.5);
}

} // namespace orv
