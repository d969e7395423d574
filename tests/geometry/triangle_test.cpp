/*
 * Checks flat and smooth triangles from set-up through ray hits, interpolated normals,
 * transformations, CSG and copying. The helpers store the vertices, and the normals of a smooth
 * triangle, then run compute_triangle, which derives the plane and may swap the first two
 * vertices. Rays then queue hits that are read back nearest first, often once as an ordinary ray
 * and once as an eye ray. The scene and the statistics belong to the whole process, so they are
 * reset around the tests. Many cases use the triangle (0,0,0), (1,0,0), (0,1,0), where a point is
 * inside when x and y are not negative and x + y is at most 1.
 */
#include "core/statistics.h"
#include "core/transform.h"
#include "geometry/shapes.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "texture/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orv {
namespace {

using namespace orv::testing;

class TriangleTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_scene();
        statistics() = Statistics{};
    }
    void TearDown() override { reset_scene(); }
};

// As the TRIANGLE statement builds it: vertices, then the set-up.
Triangle* triangle(Vec3 a, Vec3 b, Vec3 c) {
    // The three vertices must be stored before compute_triangle, which reads them all. A
    // degenerate triangle fails the expectation but is still returned, so the calling test goes
    // on.
    Triangle* t = new_triangle();
    t->p1 = a;
    t->p2 = b;
    t->p3 = c;
    EXPECT_TRUE(compute_triangle(*t));
    return t;
}

// As SMOOTH_TRIANGLE builds it: each vertex with its normal made unit length.
Smooth_Triangle* smooth(Vec3 a, Vec3 na, Vec3 b, Vec3 nb, Vec3 c, Vec3 nc) {
    // The normals go in before the set-up because it may swap p1 with p2, and normal1 and normal2
    // must move with them. Normals stored afterwards would belong to the wrong vertices whenever a
    // swap took place.
    Smooth_Triangle* t = new_smooth_triangle();
    t->p1 = a;
    t->normal1 = normalised(na);
    t->p2 = b;
    t->normal2 = normalised(nb);
    t->p3 = c;
    t->normal3 = normalised(nc);
    EXPECT_TRUE(compute_triangle(*t));
    return t;
}

// Whether the ray from origin along direction hits, tried as an ordinary ray
// and as the eye ray with its cache filled.
bool hits(Triangle& t, Vec3 origin, Vec3 direction) {
    // The ordinary ray goes first, before anything is cached. The eye ray then needs
    // prepare_eye_ray with the same origin. A difference between the two fails the test, and the
    // ordinary answer is returned.
    Ray ray = ray_from(origin, direction);
    const bool plain = !depths_of(t, ray).empty();
    ray.is_eye_ray = true;
    t.prepare_eye_ray(origin);
    const bool eye = !depths_of(t, ray).empty();
    // The cache belongs to this origin, while callers try the same triangle from several origins,
    // so it is not left marked as filled.
    t.eye_cached = false;
    EXPECT_EQ(plain, eye);
    return plain;
}

TEST_F(TriangleTest, SetUpFindsPlaneDominantAxisAndVertexOrder) {
    const double r2 = 1 / std::sqrt(2.0), r3 = 1 / std::sqrt(3.0), r5 = 1 / std::sqrt(5.0);
    struct Case {
        const char* name;
        Vec3 a, b, c;
        Vec3 normal;
        double distance;
        int axis;
        bool swapped;
    };
    // The normal is the cross product of (b - a) and (c - a), negated and made unit length; a swap
    // does not flip it. The distance satisfies normal · p + distance = 0: off the origin, the
    // normal (0, 0, -1) and z = 3 give -3 + 3 = 0. The dominant axis is the normal's largest
    // component by absolute value, and in the ties listed the later axis wins, so x must be
    // strictly largest to be chosen.
    const Case cases[] = {
        {"z, as written", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0, 2, false},
        {"z, written the other way", {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, 0, 2, true},
        {"three equal components: z", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-r3, -r3, -r3}, r3, 2, false},
        {"x equal to y: y", {0, 0, 0}, {0, 0, 1}, {1, 1, 0}, {r2, -r2, 0}, 0, 1, true},
        {"x equal to z: z", {0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {-r2, 0, r2}, 0, 2, true},
        {"x alone", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, 0, 0, false},
        {"y alone", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 1, false},
        {"x strictly largest", {0, 0, 0}, {0, 1, 0}, {1, 0, 2}, {-2 * r5, 0, r5}, 0, 0, false},
        {"off the origin", {1, 2, 3}, {2, 2, 3}, {1, 3, 3}, {0, 0, -1}, 3, 2, false},
    };
    for (const Case& c : cases) {
        Triangle* t = triangle(c.a, c.b, c.c);
        expect_near(t->normal_vector, c.normal, c.name);
        EXPECT_NEAR(t->distance, c.distance, 1e-12) << c.name;
        EXPECT_EQ(t->dominant_axis, c.axis) << c.name;
        // A swap exchanges p1 and p2 and leaves p3 in place, so the expected vertices follow from
        // one flag.
        EXPECT_EQ(t->p1, c.swapped ? c.b : c.a) << c.name;
        EXPECT_EQ(t->p2, c.swapped ? c.a : c.b) << c.name;
        EXPECT_EQ(t->p3, c.c) << c.name;

        // Hit at the centroid from both sides, whatever the axis and order;
        // missed beyond each vertex.
        const Vec3 centre = (c.a + c.b + c.c) * (1.0 / 3.0);
        EXPECT_TRUE(hits(*t, centre + c.normal * 5, -c.normal)) << c.name;
        EXPECT_TRUE(hits(*t, centre - c.normal * 5, c.normal)) << c.name;
        // Each point lies past its vertex by half the vertex's distance from the centroid. For the
        // first case, the centroid is (1/3, 1/3, 0) and the point beyond (0, 0, 0) is (-1/6, -1/6,
        // 0).
        for (Vec3 v : {c.a, c.b, c.c}) {
            const Vec3 beyond = v + (v - centre) * 0.5;
            EXPECT_FALSE(hits(*t, beyond + c.normal * 5, -c.normal)) << c.name;
        }
    }
}

TEST_F(TriangleTest, PointsOnEdgesAndVerticesPassAndInverseTakesTheRestOfThePlane) {
    struct Case {
        const char* name;
        double x, y;
        bool hit;
    };
    // The edges belong to the triangle, so points exactly on them hit, while an offset of 1e-9
    // below p1-p2 already misses. Past the long edge, 0.5 + 0.500001 exceeds 1.
    const Case cases[] = {
        {"inside", 0.25, 0.25, true},
        {"outside, past the long edge", 1, 1, false},
        {"on the edge p1-p2", 0.5, 0, true},
        {"on the edge p2-p3", 0.5, 0.5, true},
        {"on the edge p3-p1", 0, 0.5, true},
        {"on p1", 0, 0, true},
        {"on p2", 1, 0, true},
        {"on p3", 0, 1, true},
        {"just below p1-p2", 0.5, -1e-9, false},
        {"just beyond p2-p3", 0.5, 0.500001, false},
        {"just left of p3-p1", -1e-9, 0.5, false},
        {"on the edge's line past p2", 1.5, 0, false},
    };
    // Written both ways round; the second is reordered by the set-up.
    Triangle* forward = triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Triangle* backward = triangle({0, 1, 0}, {1, 0, 0}, {0, 0, 0});
    for (Triangle* t : {forward, backward}) {
        for (const Case& c : cases) {
            statistics() = Statistics{};
            const std::vector<double> depths = depths_of(*t, ray_from({c.x, c.y, 5}, {0, 0, -1}));
            // The size is asserted first because depths[0] is read next and does not exist for a
            // miss.
            ASSERT_EQ(depths.size(), c.hit ? 1u : 0u) << c.name;
            if (c.hit) {
                EXPECT_EQ(depths[0], 5.0) << c.name;
            }
            EXPECT_EQ(statistics().triangle_tests, 1) << c.name;
            EXPECT_EQ(statistics().triangle_hits, c.hit ? 1 : 0) << c.name;
        }
        t->invert();
        // Inversion gives the exact complement in the plane: edges and vertices now miss, and the
        // point at (1, 1) hits. The counters are not compared here, since hits() traces two rays
        // for one case.
        for (const Case& c : cases)
            EXPECT_EQ(hits(*t, {c.x, c.y, 5}, {0, 0, -1}), !c.hit) << "inverted " << c.name;
        t->invert();
    }
}

TEST_F(TriangleTest, RaysAlongThePlaneOrOutOfRangeMissButAreCounted) {
    Triangle* t = triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    struct Case {
        const char* name;
        Vec3 origin, direction;
    };
    // Each ray meets a different limit. The slope of 0.0009 gives a product with the normal below
    // 0.001, so the ray counts as parallel. Moving away gives depth -5, and the last two rays
    // would meet the plane at 0.0005 and at 2e7.
    const Case cases[] = {
        {"in the plane", {-1, 0.25, 0}, {1, 0, 0}},
        {"parallel above it", {-1, 0.25, 1}, {1, 0, 0}},
        {"within 0.001 of parallel", {-1, 0.25, 0.0001}, {1, 0, -0.0009}},
        {"moving away", {0.25, 0.25, 5}, {0, 0, 1}},
        {"closer than 0.001", {0.25, 0.25, 0.0005}, {0, 0, -1}},
        {"farther than 1e7", {0.25, 0.25, 2e7}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        statistics() = Statistics{};
        EXPECT_TRUE(depths_of(*t, ray_from(c.origin, c.direction)).empty()) << c.name;
        // A test is counted even when the ray is turned away before any edge is looked at.
        EXPECT_EQ(statistics().triangle_tests, 1) << c.name;
        EXPECT_EQ(statistics().triangle_hits, 0) << c.name;
    }
}

TEST_F(TriangleTest, DegenerateBelow1e9KeepsTheUnnormalisedNormal) {
    struct Case {
        const char* name;
        Vec3 a, b, c;
        bool usable;
        double normal_length;
    };
    // The length compared with 1e-9 is that of the raw cross product, twice the area. Sides of
    // 1e-5 and 5e-5 give 5e-10, which is refused and left as it is; sides of 1e-5 and 2e-4 give
    // 2e-9, which is accepted and made 1.
    const Case cases[] = {
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, false, 0},
        {"two vertices equal", {1, 2, 3}, {1, 2, 3}, {0, 1, 0}, false, 0},
        {"normal length 5e-10", {0, 0, 0}, {1e-5, 0, 0}, {0, 5e-5, 0}, false, 5e-10},
        {"normal length 2e-9", {0, 0, 0}, {1e-5, 0, 0}, {0, 2e-4, 0}, true, 1},
    };
    for (const Case& c : cases) {
        for (bool is_smooth : {false, true}) {
            Triangle* t = is_smooth ? new_smooth_triangle() : new_triangle();
            t->p1 = c.a;
            t->p2 = c.b;
            t->p3 = c.c;
            EXPECT_EQ(compute_triangle(*t), c.usable) << c.name;
            // The tolerance scales with the expected length, and the added 1e-20 leaves room for
            // rounding when that length is 0.
            EXPECT_NEAR(length(t->normal_vector), c.normal_length, c.normal_length * 1e-12 + 1e-20) << c.name;
            if (c.usable) continue;
            // Nothing else is changed, and nothing is divided by the zero area.
            EXPECT_EQ(t->distance, 0.0) << c.name;
            EXPECT_EQ(t->dominant_axis, 0) << c.name;
            EXPECT_EQ(t->p1, c.a) << c.name;
            EXPECT_EQ(t->p2, c.b) << c.name;
            if (is_smooth) {
                EXPECT_EQ(static_cast<Smooth_Triangle*>(t)->edge_gradient, (Vec3{0, 0, 0})) << c.name;
            }
        }
    }
}

TEST_F(TriangleTest, TransformationsRunTheSetUpAgain) {
    struct Case {
        const char* name;
        char op;
        Vec3 v;
        Vec3 origin, direction;  // a ray that must hit at depth 5
        Vec3 miss;               // the same direction from here must miss
        Vec3 normal;
    };
    // The hit points follow the moved outline. Stretched by 4 and 2, (2.5, 0.25) gives 2.5/4 +
    // 0.25/2 = 0.75 and is inside, while (2.5, 1.5) gives 1.375 and is not. A turn of 90 about y
    // takes +x to -z, which is why the hit has z = -0.25. The sideways miss is a point the
    // triangle covered before it moved.
    const Case cases[] = {
        // A mirroring scale reverses the vertex order; without a new set-up
        // no point would pass all three edges.
        {"mirror in x", 's', {-1, 1, 1}, {-0.25, 0.25, 5}, {0, 0, -1}, {0.25, 0.25, 5}, {0, 0, 1}},
        {"stretch", 's', {4, 2, 1}, {2.5, 0.25, 5}, {0, 0, -1}, {2.5, 1.5, 5}, {0, 0, -1}},
        // Turned into the plane x = 0: the dominant axis becomes x.
        {"rotate about y", 'r', {0, 90, 0}, {5, 0.25, -0.25}, {-1, 0, 0}, {5, 0.25, 0.25}, {-1, 0, 0}},
        {"rotate about x", 'r', {90, 0, 0}, {0.25, -5, 0.25}, {0, 1, 0}, {0.25, -5, -0.25}, {0, 1, 0}},
        {"translate along the normal", 't', {0, 0, -3}, {0.25, 0.25, 2}, {0, 0, -1}, {1, 1, 2}, {0, 0, -1}},
        {"translate sideways", 't', {5, 0, 0}, {5.25, 0.25, 5}, {0, 0, -1}, {0.25, 0.25, 5}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        for (bool is_smooth : {false, true}) {
            Triangle* t = is_smooth ? static_cast<Triangle*>(smooth({0, 0, 0}, {0, 0, -1}, {1, 0, 0},
                                                                    {0, 0, -1}, {0, 1, 0}, {0, 0, -1}))
                                    : triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
            // Each case gets a fresh triangle, since these calls change the vertices in place and
            // would otherwise add up.
            switch (c.op) {
            case 't': t->translate(c.v); break;
            case 'r': t->rotate(c.v); break;
            default: t->scale(c.v);
            }
            expect_near(t->normal_vector, c.normal, c.name);
            const std::vector<double> depths = depths_of(*t, ray_from(c.origin, c.direction));
            ASSERT_EQ(depths.size(), 1u) << c.name;
            EXPECT_NEAR(depths[0], 5, 1e-9) << c.name;
            EXPECT_FALSE(hits(*t, c.miss, c.direction)) << c.name;
        }
    }
}

TEST_F(TriangleTest, SmoothNormalInterpolatesAcrossTheFace) {
    const double r2 = 1 / std::sqrt(2.0), r3 = 1 / std::sqrt(3.0);
    const Vec3 n1{0, 0, 1}, n2{1, 0, 0}, n3{0, 1, 0};
    struct Case {
        const char* name;
        Vec3 point, normal;
    };
    // The weights at (x, y) are 1 - x - y for n1, x for n2 and y for n3. A quarter along p1-p2
    // this gives 0.75 n1 + 0.25 n2 = (0.25, 0, 0.75), then made unit length.
    const Case cases[] = {
        {"at p1", {0, 0, 0}, n1},
        {"at p2", {1, 0, 0}, n2},
        {"at p3", {0, 1, 0}, n3},
        {"middle of p2-p3", {0.5, 0.5, 0}, {r2, r2, 0}},
        {"quarter along p1-p2", {0.25, 0, 0}, normalised({0.25, 0, 0.75})},
        {"quarter along p1-p3", {0, 0.25, 0}, normalised({0, 0.25, 0.75})},
        {"centroid", {1.0 / 3, 1.0 / 3, 0}, {r3, r3, r3}},
    };
    // The same triangle written both ways round: the set-up swaps the first
    // two vertices of the second, and their normals go with them.
    Smooth_Triangle* forward = smooth({0, 0, 0}, n1, {1, 0, 0}, n2, {0, 1, 0}, n3);
    Smooth_Triangle* backward = smooth({0, 1, 0}, n3, {1, 0, 0}, n2, {0, 0, 0}, n1);
    // Written as (0,1,0), (1,0,0), (0,0,0), the set-up moves (1,0,0) to p1, so normal1 must be n2.
    // Had the normals stayed behind, the point (1,0,0) would be shaded with n3.
    EXPECT_EQ(backward->p1, (Vec3{1, 0, 0}));
    EXPECT_EQ(backward->normal1, n2);
    for (Smooth_Triangle* t : {forward, backward})
        for (const Case& c : cases) expect_near(t->normal(c.point), c.normal, c.name, 1e-12);
}

TEST_F(TriangleTest, EdgeGradientRunsFromP1ToTheOppositeEdge) {
    struct Case {
        Vec3 a, b, c;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}},
        {{1, 2, 3}, {-2, 0.5, 4}, {3, -1, 0}},
        {{0, 0, 0}, {0, 0, 7}, {0, 3, -2}},
    };
    for (const Case& c : cases) {
        Smooth_Triangle* t = smooth(c.a, {0, 0, 1}, c.b, {0, 0, 1}, c.c, {0, 0, 1});
        // The product of the gradient with (p - p3) is -1 at p1 and 0 along the line p2-p3, so
        // adding 1 gives how far p lies from p1 towards that edge. For the first case (1, 1, 0)
        // meets both conditions: at (0.2, 0.2) the product is 0.2 - 0.8 = -0.6, and the fraction
        // 0.4. The vertices are read from the triangle because the set-up may have swapped them.
        EXPECT_NEAR(dot(t->edge_gradient, t->p1 - t->p3), -1, 1e-12);
        EXPECT_NEAR(dot(t->edge_gradient, t->p2 - t->p3), 0, 1e-12);
    }
}

TEST_F(TriangleTest, SmoothNormalAtP1IsNormal1AsStored) {
    Smooth_Triangle* t = smooth({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0});
    // A length of 2, stored past the helper's normalising, tells a normal returned as stored from
    // one made unit length on the way out.
    t->normal1 = {0, 0, 2};
    EXPECT_EQ(t->normal({0, 0, 0}), (Vec3{0, 0, 2}));
    // Here the fraction is 1 + (-0.5 - 1.5) = -1. It gets the same answer as p1 itself, whose
    // fraction is 0, instead of a blend extended backwards.
    EXPECT_EQ(t->normal({-0.5, -0.5, 0}), (Vec3{0, 0, 2})); // behind p1: the fraction is negative
    EXPECT_NEAR(length(t->normal({0.2, 0.2, 0})), 1, 1e-15);
}

TEST_F(TriangleTest, SmoothNormalsFollowTransformations) {
    // The interpolated normal is the barycentric blend of the vertex normals,
    // so after a transformation it blends the transformed vertex normals at
    // the transformed point, whatever order the set-up put the vertices in.
    const Vec3 n[3] = {{0, 0, 1}, normalised({1, 0, 1}), normalised({0, 1, 2})};
    const Vec3 vertices[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const Vec3 points[] = {{0.2, 0.1, 0}, {0.5, 0.5, 0}, {0.1, 0.7, 0}, {0, 0, 0}, {1, 0, 0}};
    struct Case {
        const char* name;
        char op;
        Vec3 v;
    };
    const Case cases[] = {
        {"unchanged", 't', {0, 0, 0}},
        {"translate", 't', {3, -1, 2}},
        {"rotate", 'r', {30, 45, 60}},
        {"scale evenly", 's', {2, 2, 2}},
        {"scale unevenly", 's', {2, 1, 3}},
        {"mirror", 's', {-1, 1, 1}},
    };
    for (const Case& c : cases) {
        Smooth_Triangle* t = smooth(vertices[0], n[0], vertices[1], n[1], vertices[2], n[2]);
        const Transform r = make_rotation(c.v);
        auto move_point = [&](Vec3 p) -> Vec3 {
            switch (c.op) {
            case 't': return p + c.v;
            case 'r': return transform_point(p, r);
            default: return {p.x * c.v.x, p.y * c.v.y, p.z * c.v.z};
            }
        };
        // A normal scales by the inverse factors to stay perpendicular to the surface. Scaled by
        // (2, 1, 3), the direction (1, 0, 1) becomes (1/2, 0, 1/3), that is (3, 0, 2) before
        // normalising. Each vertex normal is made unit length before blending; otherwise the
        // longer ones would weigh more.
        auto move_normal = [&](Vec3 m) -> Vec3 {
            switch (c.op) {
            case 't': return m;
            case 'r': return transform_point(m, r);
            default: return normalised({m.x / c.v.x, m.y / c.v.y, m.z / c.v.z}); // the inverse scale
            }
        };
        switch (c.op) {
        case 't': t->translate(c.v); break;
        case 'r': t->rotate(c.v); break;
        default: t->scale(c.v);
        }
        for (Vec3 p : points) {
            // These weights survive the moves tried here, so they are taken at the unmoved p and
            // compared at the moved point. At (0.2, 0.1) they are 0.7, 0.2 and 0.1.
            const double w[3] = {1 - p.x - p.y, p.x, p.y}; // in the triangle as written
            const Vec3 expected =
                normalised(move_normal(n[0]) * w[0] + move_normal(n[1]) * w[1] + move_normal(n[2]) * w[2]);
            expect_near(t->normal(move_point(p)), expected, c.name, 1e-9);
        }
    }
}

TEST_F(TriangleTest, NothingIsInsideATriangle) {
    // On the face, on a vertex, on either side of the plane, and far away.
    const Vec3 points[] = {{0.25, 0.25, 0}, {0, 0, 0}, {0.25, 0.25, -1}, {0.25, 0.25, 1}, {50, 50, 50}};
    Triangle* t = triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Smooth_Triangle* s = smooth({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1});
    // The cast gives the braced list a single element type; with two different pointer types it
    // could not be deduced.
    for (Triangle* shape : {static_cast<Triangle*>(s), t})
        for (int inverted = 0; inverted < 2; ++inverted) {
            for (Vec3 p : points) EXPECT_FALSE(shape->inside(p));
            // The second pass asks the inverted shape. Unlike a sphere, it still answers false,
            // which is what keeps a partner's hits out of an intersection.
            shape->invert();
        }
}

TEST_F(TriangleTest, CsgWithASphereKeepsOnlyTriangleHits) {
    // A sphere's hits never lie inside a triangle; a triangle's hit counts
    // where it lies inside the sphere (or, inverted, outside it).
    const Ray through = ray_from({0.25, 0.25, 5}, {0, 0, -1});
    // At (1, 1, 0) this ray is past the long edge but 1.41 from the origin, so still within the
    // sphere of radius 2.
    const Ray beside = ray_from({1, 1, 5}, {0, 0, -1});
    // This one meets the face 0.07 from the origin, inside the sphere of radius 0.2, while the ray
    // through (0.25, 0.25) meets it at 0.35, outside that sphere.
    const Ray centre = ray_from({0.05, 0.05, 5}, {0, 0, -1});
    struct Case {
        const char* name;
        int kind; // 0 intersection, 1 sphere minus triangle, 2 triangle minus sphere
        double radius;
        const Ray* ray;
        std::vector<double> depths;
    };
    const Case cases[] = {
        {"intersection: the face in the sphere", 0, 2, &through, {5}},
        {"intersection: nothing beside the face", 0, 2, &beside, {}},
        {"intersection: the face outside a small sphere", 0, 0.2, &through, {}},
        {"sphere minus triangle: not through the face", 1, 2, &through, {}},
        {"sphere minus triangle: its plane beside the face", 1, 2, &beside, {5}},
        {"triangle minus sphere: the face outside", 2, 0.2, &through, {5}},
        {"triangle minus sphere: cut away in it", 2, 0.2, &centre, {}},
    };
    for (const Case& c : cases) {
        reset_scene();
        for (bool is_smooth : {false, true}) {
            Triangle* t = is_smooth ? static_cast<Triangle*>(smooth({0, 0, 0}, {0, 0, 1}, {1, 0, 0},
                                                                    {0, 0, 1}, {0, 1, 0}, {0, 0, 1}))
                                    : triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
            Sphere* ball = sphere_at({0, 0, 0}, c.radius);
            // The order matters for a difference: its first member stays as it is and the second
            // is inverted. An inverted triangle is hit where its plane lies outside the outline,
            // so a sphere minus a triangle yields depth 5 beside the face and nothing through it.
            Csg_Node* node = c.kind == 0   ? csg(new_intersection(), {ball, t})
                             : c.kind == 1 ? difference({ball, t})
                                           : difference({t, ball});
            const std::vector<double> depths = depths_of(*node, *c.ray);
            ASSERT_EQ(depths.size(), c.depths.size()) << c.name;
            for (std::size_t i = 0; i < depths.size(); ++i) EXPECT_EQ(depths[i], c.depths[i]) << c.name;
        }
    }
}

TEST_F(TriangleTest, CopiesKeepTheirKindAndNameTheirOwner) {
    Smooth_Triangle* s = smooth({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0});
    Triangle* t = triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // The ray meets the middle of the edge p2-p3, which counts as a hit. There normal2 and normal3
    // weigh the same, so the smooth normal differs from the plane's.
    const Ray ray = ray_from({0.5, 0.5, 5}, {0, 0, -1});
    for (Triangle* shape : {static_cast<Triangle*>(s), t}) {
        shape->texture = copy_texture(new_texture());
        shape->texture->pattern = MARBLE_PATTERN;
        Object* declared = object_of(shape);
        Object* copy = static_cast<Object*>(declared->copy());
        const std::optional<Hit> declared_hit = declared->first_hit(ray);
        const std::optional<Hit> copy_hit = copy->first_hit(ray);
        ASSERT_TRUE(declared_hit && copy_hit);
        EXPECT_EQ(declared_hit->object, declared);
        EXPECT_EQ(copy_hit->object, copy);
        // The copied object must hit its own shape. This is asserted because the shape is moved
        // below, and moving the declared one would make the later checks meaningless.
        ASSERT_NE(copy_hit->shape, shape);
        Triangle* c = static_cast<Triangle*>(copy_hit->shape);
        EXPECT_EQ(c->type, shape->type);
        EXPECT_EQ(c->next, nullptr);
        EXPECT_NE(c->texture, shape->texture);
        // Equal normals at the same point show that a smooth copy kept its vertex normals and its
        // gradient as well as its type.
        EXPECT_EQ(c->normal(copy_hit->point), shape->normal(declared_hit->point));

        // Moving the copy must leave the declared shape's vertices and texture alone.
        c->translate({0, 0, 1});
        EXPECT_NE(c->texture->transform, nullptr);
        EXPECT_EQ(shape->texture->transform, nullptr);
        EXPECT_EQ(shape->p1, (Vec3{0, 0, 0}));
    }
    const Vec3 r2 = normalised({1, 1, 0});
    expect_near(s->normal({0.5, 0.5, 0}), r2);

    // Ownership has to reach the members of a copied tree: the hit comes from the triangle inside
    // the node, yet must name the copied object. The face point is 0.71 from the origin, inside
    // the sphere of radius 2, so the intersection keeps it.
    Object* tree = object_of(csg(new_intersection(), {triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                                                      sphere_at({0, 0, 0}, 2)}));
    Object* tree_copy = static_cast<Object*>(tree->copy());
    const std::optional<Hit> tree_hit = tree_copy->first_hit(ray);
    ASSERT_TRUE(tree_hit);
    EXPECT_EQ(tree_hit->object, tree_copy);
}

} // namespace
} // namespace orv
