#pragma once

#include <cstdint>

namespace orv {

// A colour of the DAC: three 6-bit components, 0 to 63.
struct Dac_Colour {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Dac_Colour&) const = default;
};

struct Hsv {
    double hue = 0;        // degrees, 0 to 360
    double saturation = 0; // 0 to 1
    double value = 0;      // 0 to 1
};

// Components 0..255 to hue, saturation and value; pure red has hue 360.
Hsv rgb_to_hsv(int red, int green, int blue);

// Hue in degrees, saturation and value 0..1, to DAC components.
Dac_Colour hsv_to_rgb(double hue, double saturation, double value);

// The palette is laid out by brightness (bit 7), saturation (bit 6) and hue
// (bits 0..5, steps 1..63); step 0 of each group of 64 is a grey.
std::uint8_t palette_index(int red, int green, int blue);

// The DAC colour that register index holds once the palette is loaded.
Dac_Colour palette_colour(std::uint8_t index);

} // namespace orv
