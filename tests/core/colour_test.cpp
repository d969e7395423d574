/*
 * Checks colour arithmetic on four-component values, alpha last.
 */
#include "core/colour.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(Colour, DistanceIgnoresAlpha) {
    // |1 - 0| + |0 - 0.5| + |0 - 0| = 1.5; counting alpha would give 2.5.
    EXPECT_DOUBLE_EQ(colour_distance({1, 0, 0, 0}, {0, 0.5, 0, 1}), 1.5);
    EXPECT_DOUBLE_EQ(colour_distance({0.2, 0.4, 0.6, 0}, {0.2, 0.4, 0.6, 1}), 0.0);
}

TEST(Colour, ClipKeepsEveryComponentInRange) {
    EXPECT_EQ(clip_colour({1.2, -0.1, 0.5, 2.0}), (Colour{1.0, 0.0, 0.5, 1.0}));
    EXPECT_EQ(clip_colour({1.0, 0.0, 0.999, -3.0}), (Colour{1.0, 0.0, 0.999, 0.0}));
}

TEST(Colour, AddAndScaleChangeAlphaLikeTheOtherComponents) {
    // EXPECT_EQ compares exactly, so inexact sums are spelled out, while 0.25 + 0.5 is exactly
    // 0.75.
    EXPECT_EQ(add_colour({0.1, 0.2, 0.25, 0.5}, {0.5, 0.5, 0.5, 0.25}),
              (Colour{0.1 + 0.5, 0.2 + 0.5, 0.75, 0.75}));
    EXPECT_EQ(scale_colour({0.5, 1.0, 2.0, 0.5}, 0.5), (Colour{0.25, 0.5, 1.0, 0.25}));
}

} // namespace
} // namespace orv
