#include "core/statistics.h"
#include "output/output_file.h"
#include "render/render_loop.h"
#include "render/trace.h"
#include "scene/parser_fixture.h"
#include "texture/noise.h"

#include <cfenv>
#include <cmath>

namespace orv {
namespace {

using namespace orv::testing;

// Renders chosen pixels of small scenes, as the program does: the scene is
// parsed, the noise tables (and with them the run's rounding) set up, the eye
// caches filled.
class Shading : public Parser_Test {
protected:
    void TearDown() override {
        std::fesetround(FE_TONEAREST);
        Parser_Test::TearDown();
    }

    void load(const std::string& text, int quality = 9) {
        options().quality = quality;
        parse(text);
        initialize_noise();
        prepare_eye_ray_caches();
        statistics() = Statistics{};
    }

    // The bytes of pixel (x, y) of a width x height picture.
    std::array<int, 3> pixel(int width, int height, double x, double y) {
        Eye_Tracer tracer(width, height);
        const Colour c = clip_colour(tracer.trace(x, y));
        return {colour_byte(c.red), colour_byte(c.green), colour_byte(c.blue)};
    }

    // The ray through the centre pixel (1, 0) of a 2 x 2 picture points along +z.
    std::array<int, 3> centre() { return pixel(2, 2, 1, 0); }
};

using Bytes = std::array<int, 3>;

TEST_F(Shading, AmbientAndDiffuseFacingTheLight) {
    load("OBJECT SPHERE <0 0 5> 1 END_SPHERE TEXTURE COLOUR RED 0.5 GREEN 0.25 END_TEXTURE END_OBJECT\n"
         "OBJECT SPHERE <0 0 0> 0.1 END_SPHERE TRANSLATE <0 0 -10> LIGHT_SOURCE END_OBJECT");
    // 0.3 ambient + 0.7 diffuse with the light straight behind the eye: the colour itself.
    EXPECT_EQ(centre(), (Bytes{127, 63, 0}));
    EXPECT_EQ(statistics().shadow_ray_tests, 2); // both objects examined for the one light
}

TEST_F(Shading, LightIsFilteredOrBlockedOnItsWay) {
    // The lit point (0, 0, 4) sees the light at (0, 10, -6) at 45 degrees; the
    // sphere at (0, 5, -1) sits half way, out of the eye's way.
    struct Case {
        const char* name;
        std::string blocker;
        int quality;
        Bytes expected;
        long blocking;
    };
    const std::string surface =
        "OBJECT SPHERE <0 0 5> 1 END_SPHERE COLOUR RED 1 GREEN 1 BLUE 1\n"
        "  TEXTURE COLOUR RED 1 GREEN 1 BLUE 1 END_TEXTURE END_OBJECT\n"
        "OBJECT SPHERE <0 0 0> 0.1 END_SPHERE TRANSLATE <0 10 -6> LIGHT_SOURCE END_OBJECT\n";
    const Case cases[] = {
        {"nothing in the way", "", 9, {202, 202, 202}, 0},
        {"a red filter lets only red through",
         "OBJECT SPHERE <0 5 -1> 1 END_SPHERE TEXTURE COLOUR RED 1 ALPHA 1 END_TEXTURE END_OBJECT", 9,
         {202, 76, 76}, 2},
        {"an opaque blocker leaves ambient only",
         "OBJECT SPHERE <0 5 -1> 1 END_SPHERE END_OBJECT", 9, {76, 76, 76}, 1},
        {"quality 3 casts no shadows", "OBJECT SPHERE <0 5 -1> 1 END_SPHERE END_OBJECT", 3,
         {202, 202, 202}, 0},
        {"at quality 5 any object in the way casts a plain shadow",
         "OBJECT SPHERE <0 5 -1> 1 END_SPHERE TEXTURE COLOUR RED 1 ALPHA 1 END_TEXTURE END_OBJECT", 5,
         {76, 76, 76}, 1},
    };
    for (const Case& c : cases) {
        reset_scene();
        load(surface + c.blocker, c.quality);
        EXPECT_EQ(centre(), c.expected) << c.name;
        EXPECT_EQ(statistics().blocking_objects, c.blocking) << c.name;
    }
}

TEST_F(Shading, QualityZeroShowsFlatPlainColours) {
    load("OBJECT SPHERE <0 0 5> 1 END_SPHERE END_OBJECT\n"
         "OBJECT SPHERE <0 0 0> 1 END_SPHERE TRANSLATE <0 0 -10> LIGHT_SOURCE END_OBJECT", 0);
    EXPECT_EQ(centre(), (Bytes{127, 127, 127}));
    EXPECT_EQ(pixel(16, 16, 8.4, 7.4), (Bytes{127, 127, 127})); // flat: no shading
}

TEST_F(Shading, FogBlendsByDistance) {
    // The hit is at depth 4, the fog distance 4: e^-1 of the colour is left.
    load("FOG 4 COLOUR BLUE 1 END_FOG\n"
         "OBJECT SPHERE <0 0 5> 1 END_SPHERE COLOUR RED 1 GREEN 1 END_OBJECT", 0);
    EXPECT_EQ(centre(), (Bytes{93, 93, 161}));
    EXPECT_EQ(pixel(2, 2, 0, 0), (Bytes{0, 0, 255})); // a miss shows the fog colour
}

TEST_F(Shading, MirrorsGoBlackAtLevelSix) {
    // Inside a mirror sphere every ray meets the mirror again: levels 0 to 5
    // each add 0.125 of ambient light, level 6 adds nothing.
    load("OBJECT SPHERE <0 0 0> 10 END_SPHERE TEXTURE COLOUR RED 1 GREEN 1 BLUE 1 AMBIENT 0.125 "
         "DIFFUSE 0 REFLECTION 1 END_TEXTURE END_OBJECT");
    EXPECT_EQ(centre(), (Bytes{191, 191, 191}));
    EXPECT_EQ(statistics().rays, 7);
    EXPECT_EQ(statistics().reflected_rays, 6);
}

TEST_F(Shading, GlassBendsRaysOnTheWayInAndOut) {
    // A glass sphere before a backdrop; the debug lines give the depth of each
    // level's hit, compared with the path computed here by hand: in, the part
    // along the surface is scaled by 1 / 1.5; out, by 1.5.
    load("OBJECT SPHERE <0 0 5> 1 END_SPHERE TEXTURE COLOUR RED 1 GREEN 1 BLUE 1 ALPHA 1 REFRACTION 1 "
         "IOR 1.5 AMBIENT 0 DIFFUSE 0 END_TEXTURE END_OBJECT\n"
         "OBJECT SPHERE <0 0 0> 100 END_SPHERE END_OBJECT");
    options().option_flags |= DEBUG_TRACE;
    Ray eye;
    eye.origin = {0, 0, 0};
    eye.direction = normalised({0.1, 0, 1});
    trace_level = 0;
    trace_ray(eye);
    options().option_flags &= ~static_cast<std::uint32_t>(DEBUG_TRACE);

    const Vec3 centre{0, 0, 5};
    auto sphere_depth = [](Vec3 o, Vec3 d, Vec3 c, double r) {
        const Vec3 l = c - o;
        const double b = dot(l, d);
        const double disc = b * b - dot(l, l) + r * r;
        return dot(l, l) < r * r ? b + std::sqrt(disc) : b - std::sqrt(disc);
    };
    const Vec3 d0 = eye.direction;
    const double t0 = sphere_depth(eye.origin, d0, centre, 1);
    const Vec3 p1 = eye.origin + t0 * d0;
    const Vec3 n1 = p1 - centre;
    const Vec3 b1 = d0 + (-dot(n1, d0)) * n1;
    const Vec3 d1 = normalised((1 / 1.5) * b1 - n1);
    const double t1 = -2 * dot(d1, n1);
    const Vec3 p2 = p1 + t1 * d1;
    const Vec3 n2 = -(p2 - centre);
    const Vec3 b2 = d1 + (-dot(n2, d1)) * n2;
    const Vec3 d2 = normalised(1.5 * b2 - n2);
    const double t2 = sphere_depth(p2, d2, {0, 0, 0}, 100);

    std::vector<double> depths;
    for (std::size_t at = 0; (at = capture_.out.find("Depth: ", at)) != std::string::npos; at += 7)
        depths.push_back(std::stod(capture_.out.substr(at + 7)));
    ASSERT_EQ(depths.size(), 3u) << capture_.out;
    EXPECT_NEAR(depths[0], t0, 2e-6);
    EXPECT_NEAR(depths[1], t1, 2e-6);
    EXPECT_NEAR(depths[2], t2, 2e-6);
    EXPECT_EQ(statistics().refracted_rays, 2);
}

TEST_F(Shading, AnOpaqueFirstLayerHidesTheLayersBelow) {
    load("OBJECT SPHERE <0 0 5> 1 END_SPHERE TEXTURE COLOUR BLUE 1 AMBIENT 1 DIFFUSE 0 END_TEXTURE "
         "TEXTURE COLOUR RED 1 AMBIENT 1 DIFFUSE 0 END_TEXTURE END_OBJECT");
    EXPECT_EQ(centre(), (Bytes{255, 0, 0}));
    EXPECT_EQ(statistics().transmitted_rays, 0);
}

TEST_F(Shading, APartlyClearLayerShowsTheOneBelow) {
    // The top layer lets half through: half its own light, half the light of
    // the layer below, which the top layer's colour does not tint.
    load("OBJECT SPHERE <0 0 5> 1 END_SPHERE TEXTURE COLOUR BLUE 1 AMBIENT 1 DIFFUSE 0 END_TEXTURE "
         "TEXTURE COLOUR RED 1 ALPHA 0.5 AMBIENT 1 DIFFUSE 0 END_TEXTURE END_OBJECT");
    EXPECT_EQ(centre(), (Bytes{127, 0, 127}));
}

} // namespace
} // namespace orv
