#include "core/fatal_error.h"
#include "texture/patterns.h"
#include "texture/picture.h"
#include "texture/texture.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// A 100 x 50 palette picture whose index at (row, column) tells both apart.
struct Map : ::testing::Test {
    Picture picture;
    Texture layer;

    void SetUp() override {
        ASSERT_TRUE(picture.allocate(100, 50, false));
        picture.palette_size = 256;
        picture.palette.resize(256);
        for (int i = 0; i < 256; ++i) picture.palette[i] = {static_cast<std::uint16_t>(i), 0, 0, 0};
        for (int row = 0; row < 50; ++row)
            for (int column = 0; column < 100; ++column)
                picture.index(row, column) = static_cast<unsigned char>(row * 5 + column % 5);
        layer.pattern = IMAGEMAP_PATTERN;
        layer.image = &picture;
        layer.gradient = {1, -1, 0};
    }

    // (row, column) read back from the colour the lookup adds.
    std::pair<int, int> looked_up(Vec3 p) {
        Colour c;
        image_map(p, layer, c);
        const int index = static_cast<int>(c.red * 255 + 0.5);
        return {index / 5, index % 5};
    }
};

TEST_F(Map, CoordinatesToRowsAndColumns) {
    struct Case {
        Vec3 p;
        int row, column_mod_5;
    };
    const Case cases[] = {
        {{0.255, 0.5, 7}, 25, 25 % 5},   // column 25, r = 25, row 50 - 25
        {{0.255, 0.001, 0}, 0, 0},       // r = 0: row 50 wraps to the top row
        {{0.255, 0.02, 0}, 49, 0},       // r = 1: the bottom row
        {{0.255, 0.999, 0}, 1, 0},       // r = 49: row 1
        {{-0.25, 0.5, 0}, 25, 75 % 5},   // column -25 wraps to 75
        {{-0.001, 0.5, 0}, 25, 0},       // column 0
        {{1.25, 0.5, 0}, 25, 25 % 5},    // the picture repeats
        {{0.07, 0.5, 0}, 25, 7 % 5},
    };
    for (const Case& c : cases) {
        const auto [row, column] = looked_up(c.p);
        EXPECT_EQ(row, c.row) << c.p.x << " " << c.p.y;
        EXPECT_EQ(column, c.column_mod_5) << c.p.x << " " << c.p.y;
    }
}

TEST_F(Map, OnceShowsTheLayersBelowOutsideThePicture) {
    layer.once = true;
    for (Vec3 p : {Vec3{1.5, 0.5, 0}, Vec3{0.5, -0.1, 0}}) {
        Colour c{0.2, 0.2, 0.2, 0};
        image_map(p, layer, c);
        EXPECT_EQ(c, (Colour{1, 1, 1, 1}));
    }
    Colour inside;
    image_map({0.5, 0.5, 7}, layer, inside); // z is no axis of the default vector
    EXPECT_NE(inside, (Colour{1, 1, 1, 1}));
}

TEST_F(Map, AZAxisChoosesTheColumnAndRowZero) {
    layer.gradient = {0, 0, 1};
    EXPECT_EQ(looked_up({0.9, 0.9, 0.33}), (std::pair<int, int>{0, 33 % 5}));
}

TEST_F(Map, PaletteAlphaAndTrueColour) {
    picture.palette[25 * 5].alpha = 255;
    Colour c;
    image_map({0.0, 0.5, 0}, layer, c);
    EXPECT_EQ(c.alpha, 1.0);

    Picture rgb;
    ASSERT_TRUE(rgb.allocate(2, 2, true));
    rgb.component(0, 0, 1) = 255;
    rgb.component(0, 2, 1) = 51;
    layer.image = &rgb;
    Colour t{0, 0, 0, 0.5};
    image_map({0.75, 0.25, 0}, layer, t); // column 1; r = 0, row 2 wraps to 0
    EXPECT_EQ(t, (Colour{1.0, 0.0, 0.2, 0.5}));

    // An alpha plane adds its pixel's alpha as a palette entry does; the
    // planes of each row lie together, so the colours are those of the pixel.
    Picture rgba;
    ASSERT_TRUE(rgba.allocate(2, 2, true, true));
    ASSERT_TRUE(rgba.has_alpha());
    rgba.component(1, 0, 0) = 102;
    rgba.component(1, 1, 0) = 255;
    rgba.component(1, Picture::ALPHA_PLANE, 0) = 51;
    rgba.component(0, Picture::ALPHA_PLANE, 1) = 255;
    layer.image = &rgba;
    Colour a{0, 0, 0, 0.5};
    image_map({0.25, 0.75, 0}, layer, a); // column 0; r = 1, row 1
    EXPECT_EQ(a, (Colour{0.4, 1.0, 0.0, 0.7}));
}

TEST_F(Map, CoordinatesThatAreNoNumbersStopTheRun) {
    Colour c;
    try {
        image_map({NAN, 0.5, 0}, layer, c);
        FAIL();
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(e.message(), "Picture index out of range\n");
        EXPECT_EQ(e.stream(), Stream::out);
    }
}

} // namespace
} // namespace orv
