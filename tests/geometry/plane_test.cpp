/*
 * Checks a plane as a target for rays, as a half-space for inside tests and CSG, and as something
 * to move, invert and copy. The helper turns n . P = d into the stored form, where the dot product
 * plus the distance is 0 on the surface, so expected distances carry the opposite sign of d. Most
 * tests run tables of cases on freshly built planes, because transformations and inversion change
 * a plane in place. The normal's length matters throughout: it affects the parallel test and
 * survives everything here but scaling.
 */
#include "core/statistics.h"
#include "geometry/plane.h"
#include "geometry/shapes.h"
#include "geometry/sphere.h"
#include "texture/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orv {
namespace {

using namespace orv::testing;

// Clears the scene and zeroes the global counters before a test, then clears the scene again
// afterwards so that no planes are carried over.
class PlaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_scene();
        statistics() = Statistics{};
    }
    void TearDown() override { reset_scene(); }
};

// The plane n . P = d, as the PLANE statement stores it.
Plane* plane(Vec3 n, double d) {
    Plane* p = new_plane();
    p->normal_vector = n;
    // For y = 2 this stores -2, so that a point on the plane gives 2 + (-2) = 0.
    p->distance = -d;
    return p;
}

TEST_F(PlaneTest, RayTestsCountedAndCachedForTheEyeRay) {
    // A unit direction with y = -0.0005 is parallel to the stored normal
    // (0, 1, 0) but not to (0, 10, 0), the same plane written longer.
    const double shallow = -0.0005;
    // The x part makes the length 1, so depths along this direction are true distances.
    const Vec3 nearly_flat{std::sqrt(1.0 - shallow * shallow), shallow, 0.0};
    struct Case {
        const char* name;
        Vec3 normal;
        double d;
        Vec3 origin, direction;
        std::vector<double> depths;
        int plane_hits;
    };
    // The long normal gives a dot product of -0.005, beyond the 0.001 limit, and dropping 1 unit
    // at 0.0005 per unit of depth takes 2000. The slanting ray climbs 1 / sqrt(2) per unit, so it
    // reaches y = 2 at 2 * sqrt(2).
    const Case cases[] = {
        {"down onto y = 0", {0, 1, 0}, 0, {0, 5, 0}, {0, -1, 0}, {5}, 1},
        {"away from it", {0, 1, 0}, 0, {0, 5, 0}, {0, 1, 0}, {}, 0},
        {"from below, upwards", {0, 1, 0}, 0, {0, -2, 0}, {0, 1, 0}, {2}, 1},
        {"along the plane", {0, 1, 0}, 0, {0, 5, 0}, {1, 0, 0}, {}, 0},
        {"parallel within 0.001", {0, 1, 0}, 0, {0, 1, 0}, nearly_flat, {}, 0},
        {"not parallel to a long normal", {0, 10, 0}, 0, {0, 1, 0}, nearly_flat, {2000}, 1},
        {"slanting ray onto y = 2", {0, 1, 0}, 2, {0, 0, 0}, {0, 1, 1}, {2 * std::sqrt(2.0)}, 1},
        {"beyond the maximum depth", {0, 1, 0}, -2e7, {0, 0, 0}, {0, -1, 0}, {}, 0},
        // Exactly 0.001 away: a hit for the statistics, but none is kept.
        {"at exactly 0.001", {0, 1, 0}, 0, {0, 0.001, 0}, {0, -1, 0}, {}, 1},
        {"closer than 0.001", {0, 1, 0}, 0, {0, 0.0005, 0}, {0, -1, 0}, {}, 0},
    };
    for (const Case& c : cases) {
        // Both passes must agree in depths and counters, so the cached path for eye rays may not
        // differ from the ordinary one. A new plane in each pass keeps an earlier cache out of the
        // way.
        for (bool eye : {false, true}) {
            Plane* p = plane(c.normal, c.d);
            statistics() = Statistics{};
            Ray ray = ray_from(c.origin, c.direction);
            ray.is_eye_ray = eye;
            // The cache has to be prepared from the same origin the ray starts at, before the ray
            // is tested.
            if (eye) p->prepare_eye_ray(ray.origin);
            expect_depths(depths_of(*p, ray), c.depths, c.name);
            EXPECT_EQ(statistics().plane_tests, 1) << c.name;
            EXPECT_EQ(statistics().plane_hits, c.plane_hits) << c.name;
        }
    }
}

TEST_F(PlaneTest, EyeRayWithoutACacheComputesItAndWritesNothing) {
    Plane* p = plane({0, 1, 0}, 0);
    Ray ray = ray_from({0, 5, 0}, {0, -1, 0});
    ray.is_eye_ray = true;
    expect_depths(depths_of(*p, ray), {5}, "uncached eye ray");
    // Testing a ray must leave the plane unchanged: only the explicit preparation may fill the
    // cache.
    EXPECT_FALSE(p->eye_cached);
}

TEST_F(PlaneTest, HitCarriesOwnerPointAndStoredNormal) {
    Plane* p = plane({0, 2, 0}, 2); // y = 1, the normal kept as written
    Object* o = object_of(p);
    const std::optional<Hit> hit = o->first_hit(ray_from({3, 5, 0}, {0, -1, 0}));
    ASSERT_TRUE(hit);
    // The length of the normal cancels out of the depth: (2 * 5 - 2) / 2 = 4. The normal itself
    // comes back with length 2, so it can't be taken for a unit vector.
    EXPECT_EQ(hit->depth, 4.0);
    EXPECT_EQ(hit->point, (Vec3{3, 1, 0}));
    EXPECT_EQ(hit->object, o);
    EXPECT_EQ(hit->shape, p);
    EXPECT_EQ(p->normal(hit->point), (Vec3{0, 2, 0}));
}

TEST_F(PlaneTest, InsideIsBelowWithAnAllowanceOf0001) {
    struct Case {
        Vec3 point;
        bool inside, inside_inverted;
    };
    // Points within 0.001 of the surface belong to both the plane and its inverse, so the two
    // answers are not simple opposites. At 0.002 only one side remains.
    const Case cases[] = {
        {{0, -5, 0}, true, false},
        {{0, 0, 0}, true, true},
        {{7, 0.001, -3}, true, true}, // the comparison allows equality on both sides
        {{0, 0.002, 0}, false, true},
        {{0, -0.002, 0}, true, false},
        {{0, 5, 0}, false, true},
    };
    Plane* p = plane({0, 1, 0}, 0);
    for (const Case& c : cases) EXPECT_EQ(p->inside(c.point), c.inside) << c.point.y;
    p->invert();
    EXPECT_EQ(p->normal_vector, (Vec3{0, -1, 0}));
    for (const Case& c : cases) EXPECT_EQ(p->inside(c.point), c.inside_inverted) << c.point.y;
    p->invert();
    EXPECT_EQ(p->normal_vector, (Vec3{0, 1, 0}));
    // The helper already stores -0.0 for d = 0, which compares equal to 0.0, so the sign of zero
    // plays no part.
    EXPECT_EQ(p->distance, 0.0);
}

TEST_F(PlaneTest, InverseKeepsTheHitsAndTurnsTheNormal) {
    Plane* p = plane({0, 1, 0}, 1);
    p->invert();
    // Inversion negates normal and distance together, so the surface stays at y = 1 and the depth
    // at 5 - 1 = 4.
    expect_depths(depths_of(*p, ray_from({0, 5, 0}, {0, -1, 0})), {4}, "inverted");
    EXPECT_EQ(p->normal({0, 1, 0}), (Vec3{0, -1, 0}));
}

TEST_F(PlaneTest, Transformations) {
    struct Case {
        const char* name;
        Vec3 normal;
        double d;
        char op; // t, r or s
        Vec3 v;
        Vec3 normal_after;
        double distance_after;
    };
    // Translation and rotation keep the normal's length, so 2y = 2 moved up by 1 becomes 2y = 4
    // with distance -4. Scaling makes it unit: x + y = 1 doubled in x is x / 2 + y = 1, and
    // dividing by the length sqrt(5) / 2 gives (1, 2, 0) / sqrt(5) and -2 / sqrt(5).
    const Case cases[] = {
        {"translate y = 1 by 3", {0, 1, 0}, 1, 't', {0, 3, 0}, {0, 1, 0}, -4},
        {"translate along the plane", {0, 1, 0}, 1, 't', {5, 0, -2}, {0, 1, 0}, -1},
        {"translate a long normal", {0, 2, 0}, 2, 't', {0, 1, 0}, {0, 2, 0}, -4},
        {"scale y = 1 by 2 in y", {0, 1, 0}, 1, 's', {1, 2, 1}, {0, 1, 0}, -2},
        {"scale makes the normal unit", {0, 2, 0}, 2, 's', {1, 1, 1}, {0, 1, 0}, -1},
        {"scale a slanted plane", {1, 1, 0}, 1, 's', {2, 1, 1}, {1 / std::sqrt(5.0), 2 / std::sqrt(5.0), 0},
         -2 / std::sqrt(5.0)},
        {"scale mirrors", {0, 1, 0}, 1, 's', {1, -1, 1}, {0, -1, 0}, -1},
        {"rotate x normal about z", {1, 0, 0}, 0, 'r', {0, 0, 90}, {0, 1, 0}, 0},
        {"rotate keeps the distance", {0, 1, 0}, 3, 'r', {90, 0, 0}, {0, 0, 1}, -3},
        {"rotate keeps a long normal long", {0, 3, 0}, 0, 'r', {0, 0, 90}, {-3, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        Plane* p = plane(c.normal, c.d);
        switch (c.op) {
        case 't': p->translate(c.v); break;
        case 'r': p->rotate(c.v); break;
        // Takes the 's' cases.
        default: p->scale(c.v);
        }
        expect_near(p->normal_vector, c.normal_after, c.name);
        EXPECT_NEAR(p->distance, c.distance_after, 1e-12) << c.name;
    }
}

TEST_F(PlaneTest, ScaledSlantedPlaneStillHoldsItsScaledPoints) {
    // x + y = 1 holds (1, 0, 0) and (0, 1, 0); scaled by <2 1 1> those become
    // (2, 0, 0) and (0, 1, 0).
    Plane* p = plane({1, 1, 0}, 1);
    p->scale({2, 1, 1});
    // The normal must be divided by the scale factors, not multiplied. Multiplying would give the
    // direction (2, 1, 0), whose products with the two points are 4 and 1, and no single distance
    // could bring both to 0.
    EXPECT_NEAR(dot(p->normal_vector, {2, 0, 0}) + p->distance, 0, 1e-12);
    EXPECT_NEAR(dot(p->normal_vector, {0, 1, 0}) + p->distance, 0, 1e-12);
    EXPECT_NEAR(length(p->normal_vector), 1, 1e-15);
}

TEST_F(PlaneTest, CsgWithASphereFollowsTheHalfSpace) {
    // A ray down the y axis meets the unit sphere at depths 4 and 6 and the
    // plane y = 0 at depth 5, in the sphere's centre.
    const Ray down = ray_from({0, 5, 0}, {0, -1, 0});
    const Ray above = ray_from({0, 0.5, -5}, {0, 0, 1});
    const Ray below = ray_from({0, -0.5, -5}, {0, 0, 1});
    // At y = 0.5 or -0.5 half the chord through the unit sphere is sqrt(1 - 0.25), and the centre
    // is 5 away.
    const double half = 5 - std::sqrt(0.75), far = 5 + std::sqrt(0.75);
    struct Case {
        const char* name;
        bool difference;
        const Ray* ray;
        std::vector<double> depths;
    };
    const Case cases[] = {
        {"lower half: the cut and the bottom", false, &down, {5, 6}},
        {"lower half: nothing above the cut", false, &above, {}},
        {"lower half: through it below", false, &below, {half, far}},
        {"upper half: the top and the cut", true, &down, {4, 5}},
        {"upper half: through it above", true, &above, {half, far}},
        {"upper half: nothing below the cut", true, &below, {}},
    };
    for (const Case& c : cases) {
        reset_scene();
        Sphere* ball = sphere_at({0, 0, 0}, 1);
        Plane* cut = plane({0, 1, 0}, 0);
        // A plane holds the space below it, so intersecting keeps the lower half of the ball and
        // subtracting keeps the upper half. Downwards, the ball's 4 to 6 is split at 5 into these
        // two parts.
        Csg_Node* node = c.difference ? difference({ball, cut}) : csg(new_intersection(), {ball, cut});
        expect_depths(depths_of(*node, *c.ray), c.depths, c.name);
    }
}

TEST_F(PlaneTest, CopiesNameTheirOwnerAndHaveTheirOwnTexture) {
    Plane* p = plane({0, 1, 0}, 0);
    // The plane gets a texture of its own before the pattern is written, so the change stays with
    // this plane.
    p->texture = copy_texture(new_texture());
    p->texture->pattern = MARBLE_PATTERN;
    Object* declared = object_of(p);
    Object* copy = static_cast<Object*>(declared->copy());
    const Ray ray = ray_from({0, 5, 0}, {0, -1, 0});
    const std::optional<Hit> original_hit = declared->first_hit(ray);
    const std::optional<Hit> copy_hit = copy->first_hit(ray);
    ASSERT_TRUE(original_hit && copy_hit);
    EXPECT_EQ(original_hit->object, declared);
    EXPECT_EQ(copy_hit->object, copy);
    // The copied object must own a separate plane, not linked to any list and with a separate
    // texture. Otherwise moving one would move the other.
    ASSERT_NE(copy_hit->shape, p);
    Plane* c = static_cast<Plane*>(copy_hit->shape);
    EXPECT_EQ(c->type, PLANE_TYPE);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_NE(c->texture, p->texture);

    // Moving the copy moves its texture and leaves the declared plane.
    c->translate({0, 1, 0});
    // A transform appears on the copy's texture alone, and the copy now lies at y = 1, which is
    // stored as -1.
    EXPECT_NE(c->texture->transform, nullptr);
    EXPECT_EQ(p->texture->transform, nullptr);
    EXPECT_EQ(p->distance, 0.0);
    EXPECT_EQ(c->distance, -1.0);

    // Inside a copied CSG tree too.
    Object* tree = object_of(csg(new_intersection(), {plane({0, 1, 0}, 0), sphere_at({0, 0, 0}, 2)}));
    Object* tree_copy = static_cast<Object*>(tree->copy());
    const std::optional<Hit> tree_hit = tree_copy->first_hit(ray);
    ASSERT_TRUE(tree_hit);
    // The sphere spans depths 3 to 7 and the lower half-space begins at 5, so the first hit is on
    // the plane. Its owner must be the copied tree, which means that copying renames the owner of
    // nested members as well.
    EXPECT_EQ(tree_hit->depth, 5.0);
    EXPECT_EQ(tree_hit->object, tree_copy);
}

} // namespace
} // namespace orv
