/*
 * Checks a quadric surface against hand-worked hits, counters, normals, inside tests, coefficient
 * changes and copies. A case is written as plain coefficients, turned into a scene quadric by one
 * helper, then traced with a ray or queried directly, and the result is compared with numbers
 * derived from the polynomial. Some state outlives a single call: the statistics counters are
 * global, a quadric can hold a cache for eye rays, and a ray holds products that later quadrics
 * reuse. The tests therefore reset counters, and build new rays and quadrics, wherever leftovers
 * would change the outcome.
 */
#include "core/statistics.h"
#include "core/transform.h"
#include "geometry/quadric.h"
#include "geometry/shapes.h"
#include "geometry/sphere.h"
#include "texture/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orv {
namespace {

using namespace orv::testing;

class QuadricTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_scene();
        statistics() = Statistics{};
    }
    void TearDown() override { reset_scene(); }
};

// The polynomial is squared · (x^2, y^2, z^2) + mixed · (xy, xz, yz) + linear · (x, y, z) +
// constant. The mixed order matters when adding cases: {0, 1, 0} is xz, not yz. Mixed values are
// whole coefficients, not the halves of a symmetric matrix.
struct Coefficients {
    Vec3 squared, mixed, linear;
    double constant;
};

const Coefficients UNIT_SPHERE{{1, 1, 1}, {0, 0, 0}, {0, 0, 0}, -1};

// As the QUADRIC statement stores it.
Quadric* quadric(const Coefficients& k) {
    Quadric* q = new_quadric();
    q->squared_terms = k.squared;
    q->mixed_terms = k.mixed;
    q->linear_terms = k.linear;
    q->constant = k.constant;
    // False only when both second-degree parts are exactly zero, as for a plane. Code that fills
    // in a quadric by hand must set this flag after the terms, since it is not derived from them
    // later here.
    q->quadratic = !(k.squared == Vec3{0, 0, 0}) || !(k.mixed == Vec3{0, 0, 0});
    return q;
}

TEST_F(QuadricTest, RayTestsForOrdinaryAndEyeRays) {
    const double r3 = std::sqrt(3.0);
    struct Case {
        const char* name;
        Coefficients k;
        Vec3 origin, direction;
        std::vector<double> depths;
    };
    // Depths are distances, even where the direction is not of unit length: on the diagonal, going
    // from (-2, -2, -2) to (-1, -1, -1) is sqrt(3). The constant 13 of the moved sphere is 1 + 4 +
    // 9 - 1. The paraboloid z = x^2 + y^2 is at z = 0.25 for x = 0.5, so a ray coming down from z
    // = 5 meets it at 4.75.
    const Case cases[] = {
        {"unit sphere from outside", UNIT_SPHERE, {0, 0, -5}, {0, 0, 1}, {4, 6}},
        {"unit sphere from its centre", UNIT_SPHERE, {0, 0, 0}, {0, 0, 1}, {1}},
        {"unit sphere behind the ray", UNIT_SPHERE, {0, 0, 5}, {0, 0, 1}, {}},
        {"unit sphere missed", UNIT_SPHERE, {2, 0, -5}, {0, 0, 1}, {}},
        {"near root closer than 0.001", UNIT_SPHERE, {0, 0, -1.0005}, {0, 0, 1}, {2.0005}},
        {"tangent: one double root", UNIT_SPHERE, {1, 0, -5}, {0, 0, 1}, {5}},
        {"inverted sphere: same hits", {{-1, -1, -1}, {0, 0, 0}, {0, 0, 0}, 1}, {0, 0, -5}, {0, 0, 1}, {4, 6}},
        {"sphere about (1, 2, 3)", {{1, 1, 1}, {0, 0, 0}, {-2, -4, -6}, 13}, {1, 2, -5}, {0, 0, 1}, {7, 9}},
        {"plane y = 0", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0}, {0, 5, 0}, {0, -1, 0}, {5}},
        {"along the plane y = 0: b = 0", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0}, {0, 5, 0}, {1, 0, 0}, {}},
        {"along a cylinder: a = b = 0", {{1, 1, 0}, {0, 0, 0}, {0, 0, 0}, -1}, {0.5, 0, -5}, {0, 0, 1}, {}},
        {"down a paraboloid's axis: a = 0", {{1, 1, 0}, {0, 0, 0}, {0, 0, -1}, 0}, {0.5, 0, 5}, {0, 0, -1}, {4.75}},
        // Mixed terms in the constant coefficient, from an origin where they
        // are all non-zero: xy + xz + yz = 3 meets the diagonal at +-(1, 1, 1).
        {"mixed terms on the diagonal", {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}, -3}, {-2, -2, -2}, {1, 1, 1}, {r3, 3 * r3}},
        {"hyperbola xy = 1", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, -1}, {0, 0, 0}, {1, 1, 0}, {std::sqrt(2.0)}},
        {"beyond the maximum depth", UNIT_SPHERE, {0, 0, -2e7}, {0, 0, 1}, {}},
    };
    for (const Case& c : cases) {
        for (bool eye : {false, true}) {
            Quadric* q = quadric(c.k);
            statistics() = Statistics{};
            // The ray is built anew in each pass because tracing leaves products in it, which the
            // next quadric would read instead of computing its own.
            Ray ray = ray_from(c.origin, c.direction);
            ray.is_eye_ray = eye;
            // The cache belongs to one origin, so it must be prepared with the origin of the ray
            // that is about to be traced, and before the test.
            if (eye) q->prepare_eye_ray(ray.origin);
            expect_depths(depths_of(*q, ray), c.depths, c.name);
            EXPECT_EQ(statistics().quadric_tests, 1) << c.name;
            // Counts rays that hit, not depths: two depths still add 1. A quadric wholly behind
            // the ray adds 0.
            EXPECT_EQ(statistics().quadric_hits, c.depths.empty() ? 0 : 1) << c.name;
        }
    }
}

TEST_F(QuadricTest, TangentRayHitsOnceWhereTheSphereMisses) {
    // The discriminant is exactly 0: the quadric passes it, the sphere's
    // tolerance of 0.001 does not.
    const Ray ray = ray_from({1, 0, -5}, {0, 0, 1});
    const std::vector<double> quadric_depths = depths_of(*quadric(UNIT_SPHERE), ray);
    // Stops the test here if the list is empty, since the next line indexes it.
    ASSERT_EQ(quadric_depths.size(), 1u);
    EXPECT_EQ(quadric_depths[0], 5.0);
    EXPECT_TRUE(depths_of(*sphere_at({0, 0, 0}, 1), ray).empty());
}

TEST_F(QuadricTest, EyeRayGivesTheSameBitsCachedOrNot) {
    // A quadric with every coefficient in use, seen from an origin off the axes.
    const Coefficients k{{1, 2, 0.5}, {0.3, -0.2, 0.1}, {0.4, -1, 2}, -7};
    const Vec3 origin{1.5, -2.25, 3.125};
    const Vec3 directions[] = {{-1, 0.5, -1}, {0.2, 1, -0.7}, {-0.3, 0.4, -1}, {1, 0, 0}};
    Quadric* cached = quadric(k);
    Quadric* uncached = quadric(k);
    cached->prepare_eye_ray(origin);
    int hits = 0;
    for (Vec3 d : directions) {
        Ray plain = ray_from(origin, d);
        // Copied before anything is traced, so that neither eye ray starts with products already
        // computed for the plain one.
        Ray eye = plain;
        eye.is_eye_ray = true;
        Ray eye_uncached = eye;
        const std::vector<double> expected = depths_of(*cached, plain);
        // Vectors of double compare exactly, so even a difference in the last bit fails. The
        // cached path has to do its arithmetic in the same order as the plain one.
        EXPECT_EQ(depths_of(*cached, eye), expected);
        EXPECT_EQ(depths_of(*uncached, eye_uncached), expected);
        hits += !expected.empty();
    }
    // Without at least one hit, the comparisons above could all pass on empty lists.
    EXPECT_GT(hits, 0);
    EXPECT_FALSE(uncached->eye_cached); // an eye ray without a cache writes none
}

TEST_F(QuadricTest, ProductsAreComputedOncePerRayAndShared) {
    Quadric* first = quadric(UNIT_SPHERE);
    Quadric* second = quadric(UNIT_SPHERE);
    Ray ray = ray_from({0, 0, -5}, {0, 0, 1});
    expect_depths(depths_of(*first, ray), {4, 6}, "first quadric");
    Ray expected = ray;
    prepare_quadric_products(expected);
    EXPECT_TRUE(ray.products_valid);
    EXPECT_EQ(ray.quadric_products, expected.quadric_products);

    // The second quadric reads what the ray holds: given the products of a ray
    // from (0, 0, -3), it finds that ray's hits.
    Ray other = ray_from({0, 0, -3}, {0, 0, 1});
    prepare_quadric_products(other);
    // The flag stays set and the origin stays at z = -5, so depths 2 and 4 can come only from the
    // replaced products; computing them afresh would give 4 and 6.
    ray.quadric_products = other.quadric_products;
    expect_depths(depths_of(*second, ray), {2, 4}, "second quadric");

    // Clearing the flag has them computed again.
    ray.products_valid = false;
    expect_depths(depths_of(*second, ray), {4, 6}, "after clearing");
}

TEST_F(QuadricTest, TransformationsRewriteTheCoefficients) {
    struct Case {
        const char* name;
        Coefficients k;
        char op;
        Vec3 v;
        Coefficients after;
    };
    // Expected values come from substituting the inverse move. Translating by 1 in x gives (x -
    // 1)^2 + y^2 + z^2 - 1, so the linear x term is -2 and the constant 0. Scaling by 4 divides by
    // 16, giving 0.0625. Turning x^2 by 45 degrees gives (x + y)^2 / 2, which is 0.5, 0.5 and a
    // whole xy term of 1.
    const Case cases[] = {
        {"translate the unit sphere", UNIT_SPHERE, 't', {1, 0, 0}, {{1, 1, 1}, {0, 0, 0}, {-2, 0, 0}, 0}},
        {"translate in all axes", UNIT_SPHERE, 't', {1, 2, 3}, {{1, 1, 1}, {0, 0, 0}, {-2, -4, -6}, 13}},
        {"scale the unit sphere", UNIT_SPHERE, 's', {2, 2, 2}, {{0.25, 0.25, 0.25}, {0, 0, 0}, {0, 0, 0}, -1}},
        {"scale unevenly", UNIT_SPHERE, 's', {1, 2, 4}, {{1, 0.25, 0.0625}, {0, 0, 0}, {0, 0, 0}, -1}},
        {"rotate a cylinder along z to y", {{1, 1, 0}, {0, 0, 0}, {0, 0, 0}, -1}, 'r', {90, 0, 0},
         {{1, 0, 1}, {0, 0, 0}, {0, 0, 0}, -1}},
        {"rotate x^2 by 45 degrees about z", {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, -1}, 'r', {0, 0, 45},
         {{0.5, 0.5, 0}, {1, 0, 0}, {0, 0, 0}, -1}},
        {"translate a plane", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0}, 't', {0, 3, 0},
         {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, -3}},
    };
    for (const Case& c : cases) {
        Quadric* q = quadric(c.k);
        // Kept from before the move, because a transformation must leave a plane marked as a plane
        // and a curved surface as curved.
        const bool quadratic = q->quadratic;
        switch (c.op) {
        case 't': q->translate(c.v); break;
        case 'r': q->rotate(c.v); break;
        default: q->scale(c.v);
        }
        expect_near(q->squared_terms, c.after.squared, c.name);
        expect_near(q->mixed_terms, c.after.mixed, c.name);
        expect_near(q->linear_terms, c.after.linear, c.name);
        EXPECT_NEAR(q->constant, c.after.constant, 1e-9) << c.name;
        EXPECT_EQ(q->quadratic, quadratic) << c.name;
    }
}

TEST_F(QuadricTest, TransformedSurfaceTakesTheValuesOfTheMovedPoints) {
    // Every coefficient in use, so that each off-diagonal pair of the matrix
    // form must add back into its own term.
    const Coefficients k{{1, -2, 0.5}, {0.7, -0.3, 1.1}, {0.4, -1, 2}, -3};
    const Vec3 points[] = {{0, 0, 0}, {1, 2, 3}, {-1.5, 0.25, 2}, {3, -4, 0.5}};
    struct Case {
        const char* name;
        Transform t;
        char op;
        Vec3 v;
    };
    // Each matrix is built from the same vector that is passed to the quadric; the two must be
    // changed together. The scaling has a negative factor, so mirroring is covered too.
    const Case cases[] = {
        {"translate", make_translation({1, -2, 0.5}), 't', {1, -2, 0.5}},
        {"rotate", make_rotation({30, -45, 60}), 'r', {30, -45, 60}},
        {"scale", make_scaling({2, 0.5, -3}), 's', {2, 0.5, -3}},
    };
    for (const Case& c : cases) {
        Quadric* before = quadric(k);
        Quadric* after = quadric(k);
        switch (c.op) {
        case 't': after->translate(c.v); break;
        case 'r': after->rotate(c.v); break;
        default: after->scale(c.v);
        }
        // The points need not lie on the surface. Comparing values rather than zeros also catches
        // a result that is off by a constant factor, which would leave the surface itself in
        // place.
        for (Vec3 p : points)
            EXPECT_NEAR(after->value(transform_point(p, c.t)), before->value(p), 1e-9) << c.name;
    }
}

TEST_F(QuadricTest, NormalIsTheUnitGradient) {
    const double r2 = 1 / std::sqrt(2.0);
    struct Case {
        const char* name;
        Coefficients k;
        Vec3 point, normal;
    };
    // For the xz term the gradient is (z, 0, x), so (1, 0, 1) gives equal x and z parts. At (0, 2,
    // 0.5) the yz term gives (0, 0.5, 2). At the cone's apex there is no direction to normalise,
    // and (1, 0, 0) is the agreed answer.
    const Case cases[] = {
        {"unit sphere", UNIT_SPHERE, {0, 0, -1}, {0, 0, -1}},
        {"inverted unit sphere", {{-1, -1, -1}, {0, 0, 0}, {0, 0, 0}, 1}, {0, 0, -1}, {0, 0, 1}},
        {"sphere about (1, 2, 3)", {{1, 1, 1}, {0, 0, 0}, {-2, -4, -6}, 13}, {1, 2, 4}, {0, 0, 1}},
        {"plane y = 0", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0}, {4, 0, -2}, {0, 1, 0}},
        {"hyperbola xy = 1", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, -1}, {1, 1, 0}, {r2, r2, 0}},
        {"xz term", {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}, -1}, {1, 0, 1}, {r2, 0, r2}},
        {"yz term", {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}, -1}, {0, 2, 0.5}, normalised({0, 0.5, 2})},
        {"cone apex: zero gradient", {{1, 1, -1}, {0, 0, 0}, {0, 0, 0}, 0}, {0, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) expect_near(quadric(c.k)->normal(c.point), c.normal, c.name, 1e-15);
}

TEST_F(QuadricTest, InsideBelow0001AndInverse) {
    struct Case {
        const char* name;
        Coefficients k;
        Vec3 point;
        bool inside, inside_inverted;
    };
    const Coefficients plane_y{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0};
    // A point is inside when the value is below 0.001, and inverting negates the value. Points
    // within 0.001 of zero therefore count as inside both ways: 0.0009 becomes -0.0009, and both
    // pass. At -0.001 the inverse gives exactly 0.001, which fails.
    const Case cases[] = {
        {"centre of the unit sphere", UNIT_SPHERE, {0, 0, 0}, true, false},
        {"far from it", UNIT_SPHERE, {5, 0, 0}, false, true},
        {"on its surface", UNIT_SPHERE, {1, 0, 0}, true, true},
        {"0.0009 above y = 0", plane_y, {0, 0.0009, 0}, true, true},
        {"0.001 above: the comparison is strict", plane_y, {0, 0.001, 0}, false, true},
        {"0.001 below", plane_y, {0, -0.001, 0}, true, false},
    };
    for (const Case& c : cases) {
        Quadric* q = quadric(c.k);
        EXPECT_EQ(q->inside(c.point), c.inside) << c.name;
        q->invert();
        EXPECT_EQ(q->inside(c.point), c.inside_inverted) << c.name;
        q->invert();
        EXPECT_EQ(q->inside(c.point), c.inside) << c.name;
    }
    Quadric* q = quadric(UNIT_SPHERE);
    q->invert();
    EXPECT_EQ(q->constant, 1.0);
    EXPECT_TRUE(q->quadratic);
    // Negating every coefficient leaves the roots alone, so the inverted sphere is hit at the same
    // depths.
    expect_depths(depths_of(*q, ray_from({0, 0, -5}, {0, 0, 1})), {4, 6}, "inverted");
}

TEST_F(QuadricTest, CsgWithASphereFollowsThePolynomialsSign) {
    // Along the x axis: the unit-sphere quadric at depths 4 and 6 (x = -1, 1),
    // the sphere about (1, 0, 0) at 5 and 7 (x = 0, 2).
    const Ray ray = ray_from({-5, 0, 0}, {1, 0, 0});
    struct Case {
        const char* name;
        int kind; // 0 intersection, 1 sphere minus quadric, 2 quadric minus sphere
        std::vector<double> depths;
    };
    // The quadric covers depths 4 to 6 and the sphere 5 to 7. They share 5 to 6; the sphere alone
    // keeps 6 to 7, the quadric alone 4 to 5. In a difference the first shape listed is the one
    // cut into.
    const Case cases[] = {
        {"intersection: the common lens", 0, {5, 6}},
        {"sphere minus quadric", 1, {6, 7}},
        {"quadric minus sphere", 2, {4, 5}},
    };
    for (const Case& c : cases) {
        reset_scene();
        Quadric* q = quadric(UNIT_SPHERE);
        Sphere* ball = sphere_at({1, 0, 0}, 1);
        Csg_Node* node = c.kind == 0   ? csg(new_intersection(), {ball, q})
                         : c.kind == 1 ? difference({ball, q})
                                       : difference({q, ball});
        expect_depths(depths_of(*node, ray), c.depths, c.name);
    }
}

TEST_F(QuadricTest, CopiesNameTheirOwnerAndMoveTheirOwnTexture) {
    Quadric* q = quadric(UNIT_SPHERE);
    q->texture = copy_texture(new_texture());
    q->texture->pattern = MARBLE_PATTERN;
    Object* declared = object_of(q);
    Object* copy = static_cast<Object*>(declared->copy());
    const Ray ray = ray_from({0, 0, -5}, {0, 0, 1});
    const std::optional<Hit> declared_hit = declared->first_hit(ray);
    const std::optional<Hit> copy_hit = copy->first_hit(ray);
    ASSERT_TRUE(declared_hit && copy_hit);
    EXPECT_EQ(declared_hit->object, declared);
    EXPECT_EQ(copy_hit->object, copy);
    EXPECT_EQ(copy_hit->depth, 4.0);
    // Must stop the test on failure: were the copy to share its shape, the translation below would
    // move the original as well.
    ASSERT_NE(copy_hit->shape, q);
    Quadric* c = static_cast<Quadric*>(copy_hit->shape);
    EXPECT_EQ(c->type, QUADRIC_TYPE);
    EXPECT_TRUE(c->quadratic);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_NE(c->texture, q->texture);

    // Moving a shape moves its texture too, so a shared texture or shared coefficients would show
    // up in the original.
    c->translate({1, 0, 0});
    EXPECT_NE(c->texture->transform, nullptr);
    EXPECT_EQ(q->texture->transform, nullptr);
    EXPECT_EQ(q->linear_terms, (Vec3{0, 0, 0}));

    // The new owner has to reach the shapes inside a CSG tree, not just a single shape. The first
    // hit is at depth 5, where the ray enters the ball at x = 0 while already inside the quadric.
    Object* tree = object_of(csg(new_intersection(), {quadric(UNIT_SPHERE), sphere_at({1, 0, 0}, 1)}));
    Object* tree_copy = static_cast<Object*>(tree->copy());
    const std::optional<Hit> tree_hit = tree_copy->first_hit(ray_from({-5, 0, 0}, {1, 0, 0}));
    ASSERT_TRUE(tree_hit);
    EXPECT_EQ(tree_hit->depth, 5.0);
    EXPECT_EQ(tree_hit->object, tree_copy);
}

} // namespace
} // namespace orv
