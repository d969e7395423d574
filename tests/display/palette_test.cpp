/*
 * Pins down the palette from both sides: which index a colour gets, and which 6-bit colour the
 * register of an index holds. The conversions between, from RGB to hue, saturation and value and
 * back, are tested alone, so a failure shows which step moved. An index is a hue step from 0 to
 * 63, plus 64 if well saturated and 128 if bright; step 0 is kept for the four greys 0, 64, 128
 * and 192.
 */
#include "display/palette.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(Palette, QuantisesColoursToTheirPaletteIndex) {
    struct Case {
        int red, green, blue;
        int index;
    };
    // A hue step is 360 / 64 = 5.625 degrees. Hue 120 gives 21.3, so step 21, and 21 + 64 + 128 =
    // 213. Hue 360 would give 64 and is held at 63.
    const Case cases[] = {
        {255, 0, 0, 255},     // hue 360: step 63, bright, saturated
        {255, 255, 255, 64},  // grey of value 1
        {0, 0, 0, 0},         // black
        {100, 100, 100, 128}, // value 0.39
        {180, 180, 180, 192}, // value 0.71
        {0, 255, 0, 213},     // hue 120: step 21
        {128, 0, 0, 255},     // value 0.502 is bright
        {127, 0, 0, 127},     // value 0.498 is not
        {0, 0, 255, 234},     // hue 240: step 42
        {63, 63, 63, 0},      // value just below 0.25
        {64, 64, 64, 128},    // and just above
        {230, 230, 230, 64},  // value 0.9
        {200, 190, 190, 192}, // saturation 0.05 counts as grey
        {255, 5, 0, 193},     // hue 1.2 falls in step 0, which becomes step 1
        {200, 152, 150, 129}, // saturation 0.25: the less saturated group
        {200, 150, 150, 191}, // red above equal green and blue: hue 360
    };
    for (const Case& c : cases)
        EXPECT_EQ(palette_index(c.red, c.green, c.blue), c.index)
            << c.red << " " << c.green << " " << c.blue;
}

TEST(Palette, RgbToHsvGivesHueInDegrees) {
    struct Case {
        int red, green, blue;
        double hue, saturation, value;
    };
    // Red above equal green and blue has hue 360, not 0, which is why pure red lands in the last
    // hue step. Greys have no hue and report 0.
    const Case cases[] = {
        {255, 0, 0, 360, 1, 1},
        {255, 255, 0, 60, 1, 1},
        {0, 255, 0, 120, 1, 1},
        {0, 255, 255, 180, 1, 1},
        {0, 0, 255, 240, 1, 1},
        {255, 0, 255, 300, 1, 1},
        {0, 0, 0, 0, 0, 0},
        {100, 100, 100, 0, 0, 100 / 255.0},
        {255, 128, 0, 60 * 128 / 255.0, 1, 1},
        {128, 64, 64, 360, 0.5, 128 / 255.0},
    };
    for (const Case& c : cases) {
        const Hsv hsv = rgb_to_hsv(c.red, c.green, c.blue);
        EXPECT_NEAR(hsv.hue, c.hue, 1e-9) << c.red << " " << c.green << " " << c.blue;
        EXPECT_NEAR(hsv.saturation, c.saturation, 1e-9) << c.red << " " << c.green << " " << c.blue;
        EXPECT_NEAR(hsv.value, c.value, 1e-9) << c.red << " " << c.green << " " << c.blue;
    }
}

TEST(Palette, HsvToRgbGivesSixBitComponents) {
    struct Case {
        double hue, saturation, value;
        Dac_Colour rgb;
    };
    // Components are cut, not rounded: 0.5 * 63 = 31.5 gives 31, and 0.8 * 63 = 50.4 gives 50.
    const Case cases[] = {
        {0, 1, 1, {63, 0, 0}},       {360, 1, 1, {63, 0, 0}},       {120, 1, 1, {0, 63, 0}},
        {240, 1, 0.5, {0, 0, 31}},   {180, 0.5, 0.5, {15, 31, 31}}, {5.625, 0.5, 0.5, {31, 17, 15}},
        {300, 0, 0.8, {50, 50, 50}}, {90, 1, 1, {31, 63, 0}},
    };
    for (const Case& c : cases) {
        const Dac_Colour rgb = hsv_to_rgb(c.hue, c.saturation, c.value);
        EXPECT_EQ(rgb, c.rgb) << c.hue << " " << c.saturation << " " << c.value << ": "
                              << int(rgb.red) << " " << int(rgb.green) << " " << int(rgb.blue);
    }
}

TEST(Palette, RegistersHoldTheGreysAndTheHueSteps) {
    struct Case {
        int index;
        Dac_Colour rgb;
    };
    // Index 65 is step 1, saturated but not bright: hue 5.625 is 0.09375 of the way from red to
    // yellow, so green is 0.5 * 0.09375 * 63 = 2.95, cut to 2.
    const Case cases[] = {
        {0, {0, 0, 0}},     {64, {63, 63, 63}}, {128, {31, 31, 31}}, {192, {48, 48, 48}},
        {1, {31, 17, 15}},  {65, {31, 2, 0}},   {129, {63, 34, 31}}, {193, {63, 5, 0}},
        {32, {15, 31, 31}}, {96, {0, 31, 31}},  {160, {31, 63, 63}}, {224, {0, 63, 63}},
        {255, {63, 0, 5}},
    };
    for (const Case& c : cases) {
        const Dac_Colour rgb = palette_colour(static_cast<std::uint8_t>(c.index));
        EXPECT_EQ(rgb, c.rgb) << c.index << ": " << int(rgb.red) << " " << int(rgb.green) << " "
                              << int(rgb.blue);
    }
}

} // namespace
} // namespace orv
