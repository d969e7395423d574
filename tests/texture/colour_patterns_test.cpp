/*
 * Checks the colour patterns of a texture layer mostly by calling a pattern function directly with
 * a point, a layer and a result colour, then comparing the result with values worked out by hand.
 * The helpers build one layer and, where needed, a one-entry colour map that makes either the
 * pattern value or the added colour visible. The checker replaces what the result holds, while the
 * mapped patterns add to it, so a test that wants a pattern's own colour starts from a default
 * Colour. Debug output, options and the noise counters are shared state that has to be set or
 * cleared before the call being checked.
 */
#include "core/messages.h"
#include "core/options.h"
#include "core/statistics.h"
#include "core/transform.h"
#include "pattern_fixture.h"
#include "texture/colour_patterns.h"
#include "texture/noise.h"
#include "texture/patterns.h"
#include "texture/texture.h"
#include "texture/texture_eval.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <string>

namespace orv {
namespace {

class ColourPatterns : public Pattern_Test {};

using Colour_Pattern = void (*)(Vec3, const Texture&, Colour&);

// Turbulence is 0 unless a test asks for it, which keeps the point undisplaced and lets the
// expected values be worked out by hand. Colours, maps, tiles and gradient axes are left for the
// caller to fill in.
Texture layer_of(int pattern, double turbulence = 0.0) {
    Texture t;
    t.shared = false;
    t.pattern = pattern;
    t.turbulence = turbulence;
    return t;
}

// A map of one entry over 0..1 that shows the value itself in all four
// components: (v, v, v, v).
Colour_Map identity_map() {
    Colour_Map map;
    map.count = 1;
    map.entries = {{0.0, 1.0, Colour{0, 0, 0, 0}, Colour{1, 1, 1, 1}}};
    return map;
}

// Both ends of the range hold the same colour, so the pattern value drops out and a test sees only
// how the looked-up colour is combined with the result.
Colour_Map constant_map(const Colour& c) {
    Colour_Map map;
    map.count = 1;
    map.entries = {{0.0, 1.0, c, c}};
    return map;
}

// Alpha is 0 because the built-in colours set no alpha of their own.
Colour rgb(double r, double g, double b) { return {r, g, b, 0.0}; }

// Used to build an expected debug line from a computed value, so that the test rounds it with the
// same kind of format as the printed text. Text beyond 63 characters would be cut off by snprintf.
std::string text_of(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// The points mix signs, small fractions and larger distances, so that a property holding at each
// of them does not depend on one octant or one noise cell.
const Vec3 sample_points[] = {
    {0.5, 0.25, 2.0}, {-3.3, 7.1, 0.05}, {12.75, -0.6, -4.2}, {0.01, 0.02, 0.03}, {-101.5, 3.0, 55.5},
};

// The parity of the two cell numbers added together picks the colour: odd gives colour, even gives
// colour_2. A negative coordinate is cut to a whole number and then lowered by one, so -0.5 is in
// cell -1 and -1.0 in cell -2. With z in cell 0, x = -1.0 therefore gives an even sum and the
// second colour.
TEST_F(ColourPatterns, CheckerCellsComeFromXAndZWholeNegativesInTheCellBelow) {
    const Colour first{1, 0, 0, 0};
    const Colour second{0, 0, 1, 0.5};
    Texture layer = layer_of(CHECKER_PATTERN);
    // The layer holds pointers to non-const colours and does not get copies here, so the colours
    // must outlive it. The cast is valid only as long as the pattern reads them, since writing to
    // a const object is undefined.
    layer.colour = const_cast<Colour*>(&first);
    layer.colour_2 = const_cast<Colour*>(&second);
    struct Case {
        double x, z;
        const Colour* expected;
    };
    // The large values go past what an int can hold: 2147483649.5 is in cell 2147483649, which is
    // odd, and -2147483649.5 is in cell -2147483650, which is even. A conversion to int would lose
    // that parity.
    const Case cases[] = {
        {0.5, 0.5, &second},   // cells 0 and 0
        {1.5, 0.5, &first},    // 1 and 0
        {-0.5, 0.5, &first},   // -1 and 0
        {-1.0, 0.5, &second},  // -2 and 0
        {0.0, 0.0, &second},   // 0 and 0
        {-0.5, -0.5, &second}, // -1 and -1
        {-1.0, -0.25, &first}, // -2 and -1
        {0.999, 1.0, &first},  // 0 and 1
        // Beyond the range of int the cells still alternate.
        {2147483649.5, 0.5, &first},
        {-2147483649.5, 0.5, &second},
        {1e17, 0.5, &second},
    };
    // The y coordinate never matters, and all four components are replaced,
    // whatever the result held.
    const double heights[] = {0.0, 7.0, -3.75, 1e9};
    for (const Case& c : cases)
        for (double y : heights) {
            // This start value differs from both expected colours in each component, so a
            // component that is left alone or added to, instead of replaced, makes the comparison
            // fail.
            Colour result{0.25, 0.25, 0.25, 0.75};
            checker({c.x, y, c.z}, layer, result);
            EXPECT_EQ(result, *c.expected) << c.x << " " << y << " " << c.z;
        }
}

// Odd cells go to tile_1 and even cells to tile_2, with the same parity as the plain checker. The
// chosen tile then applies its own transform to the point, which the nested checker in tile_2
// makes visible.
TEST_F(ColourPatterns, CheckerTextureEvaluatesTheTopLayerOfTheChosenTileInTheCheckersSpace) {
    const Colour red{1, 0, 0, 0}, green{0, 1, 0, 0}, blue{0, 0, 1, 0}, white{1, 1, 1, 0.25};
    // Odd cells: a plain red layer over a green one that is never reached.
    Texture below = layer_of(COLOUR_PATTERN);
    below.colour = const_cast<Colour*>(&green);
    Texture tile_1 = layer_of(COLOUR_PATTERN);
    tile_1.colour = const_cast<Colour*>(&red);
    // The green layer is linked in only to be ignored. Any share of it in the result would break
    // the exact comparison with red.
    tile_1.next_layer = &below;
    // Even cells: a checker of its own, moved half a cell along x.
    Transform half = make_translation({0.5, 0, 0});
    Texture tile_2 = layer_of(CHECKER_PATTERN);
    tile_2.colour = const_cast<Colour*>(&blue);
    tile_2.colour_2 = const_cast<Colour*>(&white);
    // Moving the tile by +0.5 means the point is moved by -0.5 to get into the tile's space. So x
    // = 0.75 becomes 0.25, cell 0, white, and x = 0.25 becomes -0.25, cell -1, blue.
    tile_2.transform = &half;

    Texture layer = layer_of(CHECKER_TEXTURE_PATTERN);
    layer.tile_1 = &tile_1;
    layer.tile_2 = &tile_2;
    struct Case {
        Vec3 p;
        Colour expected;
    };
    // In the last case the origin is in cell 0 and gives white. Had the origin gone through the
    // half-cell shift as well, x would be -0.5, in cell -1, and the colour blue.
    const Case cases[] = {
        {{1.5, 0, 0.5}, red},     // odd: the top layer only
        {{-0.5, 3, 0.5}, red},
        {{0.75, 0, 0.5}, white},  // even; the tile sees x = 0.25, cell 0
        {{0.25, 0, 0.5}, blue},   // even; the tile sees x = -0.25, cell -1
        // A point beyond the tile's limit is its origin, without its transform.
        {{2e17, 0, 0.5}, white},
    };
    for (const Case& c : cases) {
        Colour result;
        checker_texture(c.p, layer, result);
        EXPECT_EQ(result, c.expected) << c.p.x;
    }

    // Debug output is switched on only after the loop, because the whole captured text is
    // compared. The call goes through texture_colour to cover the choice of pattern too, and the
    // two lines show the point first in the layer's space and then in the tile's.
    debug_on();
    Colour result;
    texture_colour(result, layer, {0.75, 2, 0.5});
    EXPECT_EQ(capture_.out, "checker_texture 0.75 2 0.5\nchecker 0.25 2 0.5\n");
}

TEST_F(ColourPatterns, BuiltInColoursChangeAtTheirThresholds) {
    // nextafter gives the closest double on one side of a threshold, so the cases tell "less than"
    // from "less than or equal". Bozo is already green at 0.4 itself, whereas wood is still light
    // at 0.6 and turns dark just above it.
    const double below_04 = std::nextafter(0.4, 0.0), below_06 = std::nextafter(0.6, 0.0);
    const double below_08 = std::nextafter(0.8, 0.0), below_09 = std::nextafter(0.9, 0.0);
    const double above_06 = std::nextafter(0.6, 1.0), below_05 = std::nextafter(0.5, 0.0);
    const Colour white = rgb(1, 1, 1), green = rgb(0, 1, 0), blue = rgb(0, 0, 1), red = rgb(1, 0, 0);
    const Colour light = rgb(0.666, 0.312, 0.2), dark = rgb(0.4, 0.133, 0.066);
    struct Case {
        const char* name;
        Colour (*colour)(double);
        double v;
        Colour expected;
    };
    const Case cases[] = {
        {"bozo", bozo_colour, 0.0, white},
        {"bozo", bozo_colour, below_04, white},
        {"bozo", bozo_colour, 0.4, green},
        {"bozo", bozo_colour, below_06, green},
        {"bozo", bozo_colour, 0.6, blue},
        {"bozo", bozo_colour, below_08, blue},
        {"bozo", bozo_colour, 0.8, red},
        {"bozo", bozo_colour, 1.0, red},
        {"marble", marble_colour, 0.0, rgb(0.9, 0.8, 0.8)},
        {"marble", marble_colour, 0.5, rgb(0.9, 0.4, 0.4)},
        {"marble", marble_colour, 0.9, rgb(0, 0, 0)},
        {"marble", marble_colour, 1.0, rgb(0, 0, 0)},
        {"wood", wood_colour, 0.0, light},
        {"wood", wood_colour, 0.6, light},
        {"wood", wood_colour, above_06, dark},
        {"wood", wood_colour, 1.0, dark},
        {"agate", agate_colour, 0.0, rgb(1, 1, 1)},
        {"agate", agate_colour, 0.5, rgb(0.9, 0.7, 0.5)},
        {"agate", agate_colour, 0.6, rgb(1.0, 0.7, 0.4)},
        {"agate", agate_colour, 1.0, rgb(0.6, 0.3, 0.0)},
    };
    // The small tolerance allows for the last-bit rounding of colours that are computed from v.
    // Alpha is not computed from v, so it must be exactly 0.
    for (const Case& c : cases) {
        const Colour got = c.colour(c.v);
        EXPECT_NEAR(got.red, c.expected.red, 1e-15) << c.name << " " << c.v;
        EXPECT_NEAR(got.green, c.expected.green, 1e-15) << c.name << " " << c.v;
        EXPECT_NEAR(got.blue, c.expected.blue, 1e-15) << c.name << " " << c.v;
        EXPECT_EQ(got.alpha, 0.0);
    }
    // Just under a threshold the lower rule still holds.
    EXPECT_GT(marble_colour(below_09).red, 0.0);
    // Agate jumps at both of its inner thresholds: red is 0.95 just below 0.5 but 0.9 at it, and
    // 0.9 just below 0.6 but 1.0 at it.
    EXPECT_NEAR(agate_colour(below_05).red, 0.95, 1e-15);
    EXPECT_NEAR(agate_colour(below_06).red, 0.9, 1e-15);
}

// Exact equality is right here: the layers have no turbulence, so the pattern and the test
// evaluate the same noise at the same point. Without a map, bozo passes that value through its
// built-in colours and spotted shows it as grey.
TEST_F(ColourPatterns, NoisePatternsShowTheirColourOfTheNoiseAtThePoint) {
    Texture bozo_layer = layer_of(BOZO_PATTERN), spotted_layer = layer_of(SPOTTED_PATTERN);
    for (const Vec3& p : sample_points) {
        const double v = noise(p);
        Colour a, b;
        bozo(p, bozo_layer, a);
        spotted(p, spotted_layer, b);
        EXPECT_EQ(a, bozo_colour(v));
        EXPECT_EQ(b, (Colour{v, v, v, 0.0}));
    }
}

TEST_F(ColourPatterns, MarbleWithoutTurbulenceFollowsX) {
    Texture layer = layer_of(MARBLE_PATTERN);
    struct Case {
        Vec3 p;
        Colour expected;
    };
    const Case cases[] = {
        {{0.0, 0.0, 0.0}, rgb(0.9, 0.8, 0.8)},
        {{0.0, 5.5, -2.0}, rgb(0.9, 0.8, 0.8)},
        {{3.0, 0.1, 0.2}, rgb(0.9, 0.8, 0.8)},
        {{0.5, 0.0, 0.0}, rgb(0, 0, 0)},    // v = 1: a black vein
        {{-1.5, 3.0, 8.0}, rgb(0, 0, 0)},
        {{0.25, 1.0, 1.0}, rgb(0.9, 0.4, 0.4)}, // v = 0.5
    };
    for (const Case& c : cases) {
        Colour result;
        marble(c.p, layer, result);
        EXPECT_EQ(result, c.expected) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

// Here v is twice the distance from the radius to the nearest whole number, and all three
// coordinates count in the radius. Since wood turns dark above v = 0.6, a ring changes colour at r
// = 0.3, which the cases at 0.29 and 0.31 enclose.
TEST_F(ColourPatterns, WoodRingsWithoutTurbulenceAreSpheresAboutTheOrigin) {
    Texture layer = layer_of(WOOD_PATTERN);
    const Colour light = rgb(0.666, 0.312, 0.2), dark = rgb(0.4, 0.133, 0.066);
    struct Case {
        Vec3 p;
        Colour expected;
    };
    const Case cases[] = {
        {{3, 4, 0}, light},     // r = 5, v = 0
        {{0, 0, 0.25}, light},  // r = 0.25, v = 0.5
        {{0, 0, 0.4}, dark},    // v = 0.8
        {{0, 0.4, 0}, dark},
        {{0, 0.3, 0.4}, dark},  // r = 0.5, v = 1
        {{0.29, 0, 0}, light},  // v = 0.58
        {{0, 0, 0.31}, dark},   // v = 0.62
    };
    for (const Case& c : cases) {
        Colour result;
        wood(c.p, layer, result);
        EXPECT_EQ(result, c.expected) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

// An axis is used if its gradient component is not 0, whatever its size or sign. For axes {0.001,
// 0, -2} and point {2.5, 9.9, -1.75} the fractions 0.5 and 0.75 add to 1.25, which wraps to 0.25,
// and y is left out. The fractions used are exact in binary, so the results can be compared with
// EXPECT_EQ.
TEST_F(ColourPatterns, GradientAddsTheFractionsOfTheUsedAxes) {
    const Colour_Map map = identity_map();
    struct Case {
        Vec3 axes;
        Vec3 p;
        double expected;
    };
    const Case cases[] = {
        {{0, -5, 0}, {7.5, -2.25, 3.5}, 0.25},  // only that the y component is not 0 counts
        {{1, 1, 0}, {0.75, 0.5, 9.0}, 0.25},    // 1.25 modulo 1
        {{1, 1, 0}, {-0.75, -0.5, 9.0}, 0.25},  // the absolute values
        {{1, 1, 1}, {0.5, 0.25, 3.25}, 1.0},    // exactly 1 stays 1
        {{0.001, 0, -2}, {2.5, 9.9, -1.75}, 0.25},
        {{1, 1, 1}, {0.875, 0.75, 0.625}, 0.25}, // 2.25 modulo 1
        {{0, 0, 0}, {0.5, 0.5, 0.5}, 0.0},
    };
    for (const Case& c : cases) {
        Texture layer = layer_of(GRADIENT_PATTERN);
        layer.gradient = c.axes;
        layer.colour_map = const_cast<Colour_Map*>(&map);
        Colour result;
        gradient_pattern(c.p, layer, result);
        EXPECT_EQ(result, (Colour{c.expected, c.expected, c.expected, c.expected}))
            << c.p.x << " " << c.p.y << " " << c.p.z;
    }

    // The debug line shows the used coordinates made positive.
    debug_on();
    Texture layer = layer_of(GRADIENT_PATTERN);
    layer.gradient = {1, 1, 0};
    layer.colour_map = const_cast<Colour_Map*>(&map);
    Colour result;
    gradient_pattern({-0.75, -0.5, -9}, layer, result);
    // The z axis is not used by this gradient, so its coordinate keeps its sign in the output.
    EXPECT_EQ(capture_.out, "gradient 0.75 0.5 -9 value 0.25\n");
}

// The gradient has no built-in colours to fall back on, so without a map the call leaves the
// result as it was.
TEST_F(ColourPatterns, GradientWithoutAColourMapAddsAndPrintsNothing) {
    debug_on();
    Texture layer = layer_of(GRADIENT_PATTERN);
    layer.gradient = {1, 1, 1};
    Colour result;
    gradient_pattern({0.3, 0.4, 0.1}, layer, result);
    EXPECT_EQ(result, Colour{});
    EXPECT_EQ(capture_.out, "");
}

TEST_F(ColourPatterns, ColourMapsPassAlphaBuiltInColoursLeaveIt) {
    const Colour mapped{0.25, 0.5, 0.125, 0.5};
    const Colour_Map map = constant_map(mapped);
    // These components and those of the map's colour are sums of powers of two, so the additions
    // are exact: 0.125 + 0.25 = 0.375 for red, 0.25 + 0.5 = 0.75 for alpha.
    const Colour before{0.125, 0.25, 0.0625, 0.25};
    struct Case {
        const char* name;
        Colour_Pattern pattern;
        int kind;
    };
    const Case cases[] = {
        {"bozo", bozo, BOZO_PATTERN},          {"marble", marble, MARBLE_PATTERN},
        {"wood", wood, WOOD_PATTERN},          {"spotted", spotted, SPOTTED_PATTERN},
        {"agate", agate, AGATE_PATTERN},       {"granite", granite, GRANITE_PATTERN},
        {"gradient", gradient_pattern, GRADIENT_PATTERN},
    };
    for (const Case& c : cases)
        for (const Vec3& p : sample_points) {
            // The map's colour is added with all four components.
            Texture layer = layer_of(c.kind);
            layer.gradient = {1, 0, 0};
            layer.colour_map = const_cast<Colour_Map*>(&map);
            Colour result = before;
            c.pattern(p, layer, result);
            EXPECT_EQ(result, (Colour{0.375, 0.75, 0.1875, 0.75})) << c.name;

            // Built-in colours add red, green and blue only.
            if (c.kind == GRADIENT_PATTERN) continue;
            layer.colour_map = nullptr;
            result = before;
            c.pattern(p, layer, result);
            EXPECT_EQ(result.alpha, 0.25) << c.name;
            // The second call starts from a default colour, to show that alpha is neither set nor
            // scaled: 0.25 stays 0.25 and 0 stays 0.
            Colour alone;
            c.pattern(p, layer, alone);
            EXPECT_EQ(alone.alpha, 0.0) << c.name;
        }
}

// Each point is evaluated twice with layers that differ only in turbulence, 0 against 2.5.
TEST_F(ColourPatterns, TurbulenceMovesOnlyThePatternsThatUseIt) {
    const Colour_Map map = identity_map();
    struct Case {
        const char* name;
        Colour_Pattern pattern;
        int kind;
        bool moved;
    };
    const Case cases[] = {
        {"bozo", bozo, BOZO_PATTERN, true},          {"marble", marble, MARBLE_PATTERN, true},
        {"wood", wood, WOOD_PATTERN, true},          {"gradient", gradient_pattern, GRADIENT_PATTERN, true},
        {"spotted", spotted, SPOTTED_PATTERN, false}, {"agate", agate, AGATE_PATTERN, false},
        {"granite", granite, GRANITE_PATTERN, false},
    };
    for (const Case& c : cases) {
        int changed = 0;
        for (const Vec3& p : sample_points) {
            // The map shows the pattern value itself, so any change shows.
            Texture calm = layer_of(c.kind, 0.0), stormy = layer_of(c.kind, 2.5);
            calm.colour_map = stormy.colour_map = const_cast<Colour_Map*>(&map);
            calm.gradient = stormy.gradient = {1, 1, 1};
            Colour a, b;
            c.pattern(p, calm, a);
            c.pattern(p, stormy, b);
            if (!(a == b)) ++changed;
        }
        // A displaced point can happen to give the same value as before, so a pattern that uses
        // turbulence needs to change at only three of the five points. One that ignores it may not
        // change at any.
        if (c.moved)
            EXPECT_GT(changed, 2) << c.name;
        else
            EXPECT_EQ(changed, 0) << c.name;
    }
}

// The counts fix how much noise each pattern evaluates. Displacing the point takes seven dnoise
// calls, which bozo and gradient make only with turbulence, while wood makes them even at 0.
// Marble has the same four noise calls either way.
TEST_F(ColourPatterns, NoiseCallsPerPattern) {
    const Colour_Map map = identity_map();
    const Colour a{1, 0, 0, 0}, b{0, 1, 0, 0};
    struct Case {
        const char* name;
        Colour_Pattern pattern;
        int kind;
        double turbulence;
        bool mapped;
        long noise_calls, dnoise_calls;
    };
    const Case cases[] = {
        {"bozo", bozo, BOZO_PATTERN, 0.0, false, 1, 0},
        {"bozo displaced", bozo, BOZO_PATTERN, 0.5, true, 1, 7},
        {"marble", marble, MARBLE_PATTERN, 0.0, false, 4, 0},
        {"marble displaced", marble, MARBLE_PATTERN, 0.5, true, 4, 0},
        {"wood", wood, WOOD_PATTERN, 0.0, false, 0, 7},
        {"wood displaced", wood, WOOD_PATTERN, 0.5, true, 0, 7},
        {"spotted", spotted, SPOTTED_PATTERN, 0.5, false, 1, 0},
        {"agate", agate, AGATE_PATTERN, 0.5, false, 4, 0},
        {"granite", granite, GRANITE_PATTERN, 0.5, true, 6, 0},
        {"gradient", gradient_pattern, GRADIENT_PATTERN, 0.0, true, 0, 0},
        {"gradient displaced", gradient_pattern, GRADIENT_PATTERN, 0.5, true, 0, 7},
        {"checker", checker, CHECKER_PATTERN, 0.5, false, 0, 0},
    };
    for (const Case& c : cases) {
        Texture layer = layer_of(c.kind, c.turbulence);
        layer.gradient = {0, 1, 0};
        layer.colour = const_cast<Colour*>(&a);
        layer.colour_2 = const_cast<Colour*>(&b);
        if (c.mapped) layer.colour_map = const_cast<Colour_Map*>(&map);
        // The counters run on from call to call, so they are cleared right before the pattern;
        // otherwise a case would also count the noise of the one before it.
        statistics() = Statistics{};
        Colour result;
        c.pattern({1.25, -2.5, 3.75}, layer, result);
        EXPECT_EQ(statistics().noise_calls, c.noise_calls) << c.name;
        EXPECT_EQ(statistics().dnoise_calls, c.dnoise_calls) << c.name;
    }
}

TEST_F(ColourPatterns, DebugLinesShowThePointAndTheValue) {
    const Vec3 p{0.5, 0.25, 2};
    const Colour a{1, 0, 0, 0}, b{0, 1, 0, 0};
    struct Case {
        const char* name;
        Colour_Pattern pattern;
        int kind;
        Vec3 p;
        double turbulence;
        std::string expected; // a line ending in "..." only has that beginning
    };
    // Exact texts are given where the value is known by hand, spacing included: marble at x = 0.5
    // has v = 1, and wood at {3, 4, 0} has radius 5 and v = 0. The "..." cases leave the value
    // open.
    const Case cases[] = {
        // The point before it is displaced.
        {"bozo", bozo, BOZO_PATTERN, p, 1.0, "bozo 0.5 0.25 2 noise ..."},
        {"bozo calm", bozo, BOZO_PATTERN, p, 0.0,
         "bozo 0.5 0.25 2 " + text_of("noise %g\n", noise(p))},
        {"marble", marble, MARBLE_PATTERN, p, 0.0, "marble 0.5 0.25 2 noise 1 \n"},
        {"wood", wood, WOOD_PATTERN, {3, 4, 0}, 0.0, "wood 3 4 0noise 0\n"},
        {"spotted", spotted, SPOTTED_PATTERN, p, 0.0, "spotted 0.5 0.25 2\n"},
        {"agate", agate, AGATE_PATTERN, p, 0.0, "agate 0.5 0.25 2 noise ..."},
        {"granite", granite, GRANITE_PATTERN, p, 0.0, "granite 0.5 0.25 2 noise ..."},
        {"checker", checker, CHECKER_PATTERN, {-1, 7, 0.5}, 0.0, "checker -1 7 0.5\n"},
    };
    for (const Case& c : cases) {
        Texture layer = layer_of(c.kind, c.turbulence);
        layer.colour = const_cast<Colour*>(&a);
        layer.colour_2 = const_cast<Colour*>(&b);
        Colour result;
        // Each case first runs with default options and must print nothing. Both resets are
        // needed, because the case before left its line in the capture and debug output switched
        // on.
        capture_.out.clear();
        options() = Options{};
        c.pattern(c.p, layer, result);
        EXPECT_EQ(capture_.out, "") << c.name;

        debug_on();
        c.pattern(c.p, layer, result);
        const std::string& out = capture_.out;
        // Without dots the whole text has to match. With them only the part before the dots is
        // compared, and the checks that follow require exactly one line feed, at the very end, so
        // the output is still a single complete line.
        const std::size_t dots = c.expected.find("...");
        if (dots == std::string::npos) {
            EXPECT_EQ(out, c.expected) << c.name;
        } else {
            EXPECT_EQ(out.substr(0, dots), c.expected.substr(0, dots)) << c.name;
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.back(), '\n') << c.name;
            EXPECT_EQ(out.find('\n'), out.size() - 1) << c.name;
        }
    }
}

} // namespace
} // namespace orv
