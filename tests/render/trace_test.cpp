/*
 * Checks eye rays, the limits of tracing and the precomputed ray products on rays built by hand,
 * with nothing in the scene to hit. The scene, the counters and trace_level are global, so the
 * tests that change the fog or the level put them back at the end, and rays are counted as a
 * difference.
 */
#include "core/fatal_error.h"
#include "core/scene.h"
#include "core/statistics.h"
#include "render/render_loop.h"
#include "render/trace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orv {
namespace {

TEST(Trace, EyeRayThroughTheCentreLooksAlongTheViewDirection) {
    scene().view_point = View_Point{};
    Ray ray;
    make_eye_ray(ray, 100, 100, 50, 49);
    EXPECT_EQ(ray.direction, (Vec3{0, 0, 1}));
    // Pixel (0, 0): u = -0.5 at the left edge, v = 0.49 on the top line.
    make_eye_ray(ray, 100, 100, 0, 0);
    const double len = std::sqrt(0.25 + 0.49 * 0.49 + 1.0);
    EXPECT_NEAR(ray.direction.x, -0.5 / len, 1e-15);
    EXPECT_NEAR(ray.direction.y, 0.49 / len, 1e-15);
    EXPECT_NEAR(ray.direction.z, 1.0 / len, 1e-15);
    // containing_top is the index of the last entry, so -1 means an empty stack.
    EXPECT_EQ(ray.containing_top, -1);
    EXPECT_FALSE(ray.products_valid);
}

TEST(Trace, BackgroundIsBlackOrTheFogColour) {
    Scene& sc = scene();
    Eye_Tracer tracer(10, 10);
    sc.fog_distance = 0.0;
    EXPECT_EQ(tracer.trace(3, 4), Colour{});
    sc.fog_distance = 50.0;
    sc.fog_colour = {0.2, 0.4, 0.6, 0.5};
    EXPECT_EQ(tracer.trace(3, 4), (Colour{0.2, 0.4, 0.6, 0.5}));
    sc.fog_distance = 0.0;
    sc.fog_colour = {};
}

TEST(Trace, BeyondLevelFiveRaysAreBlackEvenInFog) {
    Scene& sc = scene();
    sc.fog_distance = 10.0;
    sc.fog_colour = {1, 1, 1, 0};
    const std::int64_t rays = statistics().rays;
    Ray ray;
    trace_level = 6;
    // Level 6 returns black before the fog is looked at; level 5 below still shows the fog.
    EXPECT_EQ(trace_ray(ray), Colour{});
    trace_level = 5;
    EXPECT_EQ(trace_ray(ray), (Colour{1, 1, 1, 0}));
    trace_level = 0;
    // The ray cut off at level 6 is counted too.
    EXPECT_EQ(statistics().rays - rays, 2);
    sc.fog_distance = 0.0;
    sc.fog_colour = {};
}

TEST(Trace, ContainingStackLimits) {
    Ray ray;
    for (int i = 0; i < MAX_CONTAINING; ++i) push_containing(ray, nullptr, 1.0 + i);
    // Ten pushes fill slots 0 to 9; the last index of refraction is 1.0 + 9.
    EXPECT_EQ(ray.containing_top, 9);
    EXPECT_EQ(ray.containing_ior[9], 10.0);
    try {
        push_containing(ray, nullptr, 2.0);
        FAIL();
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(e.message(), "Too many nested refracting objects\n");
    }
    Ray copy;
    copy_containing(copy, ray);
    EXPECT_EQ(copy.containing_top, 9);
    for (int i = 0; i < MAX_CONTAINING; ++i) pop_containing(copy);
    try {
        pop_containing(copy);
        FAIL();
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(e.message(), "Too many exits from refractions\n");
    }
    // Pushing cannot get the index this high, so it is set by hand to reach the check in
    // copy_containing.
    ray.containing_top = 10;
    try {
        copy_containing(copy, ray);
        FAIL();
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(e.message(), "ERROR - Containing Index too high\n");
    }
}

TEST(Trace, QuadricProducts) {
    Ray ray;
    ray.origin = {2, 3, 5};
    ray.direction = {7, 11, 13};
    prepare_quadric_products(ray);
    // The order is origin squares, direction squares, origin times direction, origin pairs xy, xz,
    // yz, the same direction pairs, then the mixed sums. Distinct primes make a swapped slot show.
    const double expected[18] = {4,  9,  25, 49,  121, 169, 14, 33, 65,
                                 6,  10, 15, 77,  91,  143, 7 * 3 + 2 * 11, 7 * 5 + 2 * 13,
                                 11 * 5 + 3 * 13};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(ray.quadric_products[i], expected[i]) << i;
    EXPECT_TRUE(ray.products_valid);
}

} // namespace
} // namespace orv
