/*
 * Checks a sphere's hits, inside test, normals, transformations and copying on spheres built
 * directly in code. Rays either queue hits in a pooled heap, whose raw entries are read back, or
 * go through an owning object that returns the first hit. The statistics are shared by the whole
 * process and compared with exact counts, so they are zeroed before each measurement.
 */
#include "core/fatal_error.h"
#include "core/statistics.h"
#include "geometry/shapes.h"
#include "geometry/sphere.h"
#include "texture/texture.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

using testing::ray_from;
using testing::sphere_at;

class SphereTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::reset_scene();
        statistics() = Statistics{};
    }
};

// Reads the heap's array from slot 1 without popping. With the two entries a sphere can give, the
// root in slot 1 is the nearer, so the result is already ascending.
std::vector<double> hit_depths(Sphere& s, const Ray& ray) {
    Pooled_Queue q;
    s.all_hits(ray, *q);
    std::vector<double> depths;
    for (std::uint32_t i = 1; i <= q->count; ++i) depths.push_back(q->entries[i].depth);
    return depths;
}

TEST_F(SphereTest, HitsFromOutsideInsideGrazingAndBehind) {
    struct Case {
        const char* name;
        Vec3 origin;
        std::vector<double> depths; // in the order they were inserted into the heap
        int hits;
    };
    // Half the chord at x = 0.9 is sqrt(1 - 0.81) = sqrt(0.19), on either side of depth 5. From z
    // = -1.0005 the hits lie at 0.0005 and 2.0005, and the first is dropped as too close.
    const Case cases[] = {
        {"outside: far hit inserted first", {0, 0, -5}, {4, 6}, 1},
        {"from the centre", {0, 0, 0}, {1}, 1},
        {"behind the ray", {0, 0, 5}, {}, 0},
        {"touching the edge only", {1, 0, -5}, {}, 0},
        {"just inside the edge", {0.9, 0, -5}, {5 - std::sqrt(0.19), 5 + std::sqrt(0.19)}, 1},
        {"near hit closer than 0.001", {0, 0, -1.0005}, {2.0005}, 1},
    };
    for (const Case& c : cases) {
        Sphere* s = sphere_at({0, 0, 0}, 1);
        for (bool eye : {false, true}) {
            statistics() = Statistics{};
            Ray ray = ray_from(c.origin, {0, 0, 1});
            ray.is_eye_ray = eye;
            // The eye-ray pass needs its cache filled for this same origin; it must then match the
            // ordinary pass.
            if (eye) s->prepare_eye_ray(ray.origin);
            const std::vector<double> depths = hit_depths(*s, ray);
            ASSERT_EQ(depths.size(), c.depths.size()) << c.name;
            for (std::size_t i = 0; i < depths.size(); ++i)
                EXPECT_NEAR(depths[i], c.depths[i], 1e-12) << c.name;
            EXPECT_EQ(statistics().sphere_tests, 1) << c.name;
            // Counts spheres hit, not depths queued: depths 4 and 6 still add 1.
            EXPECT_EQ(statistics().sphere_hits, c.hits) << c.name;
        }
    }
}

TEST_F(SphereTest, HitsCarryOwnerPointAndShape) {
    Sphere* s = sphere_at({0, 0, 0}, 1);
    Object* o = testing::object_of(s);
    const std::optional<Hit> hit = o->first_hit(ray_from({0, 0, -5}, {0, 0, 1}));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->depth, 4.0);
    EXPECT_EQ(hit->point, (Vec3{0, 0, -1}));
    EXPECT_EQ(hit->object, o);
    EXPECT_EQ(hit->shape, s);
    EXPECT_EQ(s->normal({0, 0, -1}), (Vec3{0, 0, -1}));
}

TEST_F(SphereTest, InverseTurnsInsideOutButKeepsHits) {
    Sphere* s = sphere_at({0, 0, 0}, 1);
    EXPECT_TRUE(s->inside({0, 0, 0}));
    EXPECT_TRUE(s->inside({1.0004, 0, 0})); // within the tolerance
    EXPECT_FALSE(s->inside({5, 0, 0}));
    s->invert();
    EXPECT_FALSE(s->inside({0, 0, 0}));
    EXPECT_TRUE(s->inside({5, 0, 0}));
    EXPECT_EQ(hit_depths(*s, ray_from({0, 0, -5}, {0, 0, 1})).size(), 2u);
}

TEST_F(SphereTest, Transformations) {
    Sphere* s = sphere_at({1, 0, 0}, 1);
    // Scaling is about the origin, so the centre moves from x = 1 to 2 as the radius doubles.
    s->scale({2, 2, 2});
    EXPECT_EQ(s->centre, (Vec3{2, 0, 0}));
    EXPECT_EQ(s->radius, 2.0);
    EXPECT_EQ(s->radius_squared, 4.0);
    EXPECT_EQ(s->inverse_radius, 0.5);
    s->translate({-2, 0, 1});
    EXPECT_EQ(s->centre, (Vec3{0, 0, 1}));
    Sphere* turned = sphere_at({1, 0, 0}, 1);
    turned->rotate({0, 0, 90});
    EXPECT_NEAR(turned->centre.x, 0, 1e-9);
    EXPECT_NEAR(turned->centre.y, 1, 1e-9);
    try {
        s->scale({1, 2, 1});
        FAIL();
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(e.message(), "Error - you cannot scale a sphere unevenly\n");
    }
}

TEST_F(SphereTest, NegativeScaleTurnsTheNormalInwards) {
    Sphere* s = sphere_at({0, 0, 0}, 1);
    // The radius keeps its sign, so the offset (0, 0, -1) divided by -1 gives (0, 0, 1).
    s->scale({-1, -1, -1});
    EXPECT_EQ(s->radius, -1.0);
    EXPECT_EQ(s->normal({0, 0, -1}), (Vec3{0, 0, 1}));
}

TEST_F(SphereTest, CopyHasItsOwnTexture) {
    Sphere* s = sphere_at({0, 0, 0}, 1);
    s->texture = copy_texture(new_texture());
    s->texture->pattern = MARBLE_PATTERN;
    Sphere* c = static_cast<Sphere*>(s->copy());
    EXPECT_NE(c->texture, s->texture);
    // Moving the copy gives its texture a transform; a shared texture would show it on the
    // original too.
    c->translate({1, 0, 0});
    EXPECT_EQ(s->texture->transform, nullptr);
    EXPECT_NE(c->texture->transform, nullptr);
    EXPECT_EQ(s->centre, (Vec3{0, 0, 0}));
}

} // namespace
} // namespace orv
