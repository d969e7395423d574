/*
 * Checks the boxes computed around shapes, CSG nodes, bounded objects and composites. Scene text
 * is parsed, the extent of its first object is computed, and the box is compared with one worked
 * out by hand: it must hold the expected box entirely and exceed it only slightly. Shapes without
 * a usable limit must give an infinite box, which is kept apart from the empty box of a shape that
 * is never met. The last test drops the hand-made boxes and shoots random rays at random
 * placements, looking for a hit or inside point that falls out of its box.
 */
#include "geometry/bounds.h"

#include "core/ray.h"
#include "geometry/object.h"
#include "scene/parser_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace orv {
namespace {

using namespace orv::testing;

class Bounds : public Parser_Test {
protected:
    // The first object of a scene holding one OBJECT or COMPOSITE.
    Scene_Object& only(const std::string& text) {
        Scene& sc = parse(text);
        EXPECT_NE(sc.objects, nullptr);
        return *sc.objects;
    }
    // Works from the bottom up for a composite: the extents of the children are collected first,
    // in list order, because composite_extent takes them as input. Each child is cast to Object,
    // so the text must not nest one composite in another.
    Object_Extent extent_of(const std::string& text) {
        Scene_Object& o = only(text);
        if (o.type == OBJECT_TYPE) return object_extent(static_cast<Object&>(o));
        std::vector<Object_Extent> children;
        for (Scene_Object* c = static_cast<Composite&>(o).children; c; c = c->next)
            children.push_back(object_extent(static_cast<Object&>(*c)));
        return composite_extent(static_cast<Composite&>(o), children);
    }
};

// Near the expected box: padded by no more than rounding calls for, and never
// smaller than it.
void expect_box(const Box& actual, Vec3 min, Vec3 max, const std::string& name, double slack = 1e-5) {
    // This comparison has no tolerance, since a box even slightly too small would lose hits at its
    // faces. For an expected maximum of 4 and a slack of 1e-5, 4.000005 passes, 3.999999 fails
    // here and 4.0001 fails the nearness check below.
    EXPECT_TRUE(actual.min.x <= min.x && actual.min.y <= min.y && actual.min.z <= min.z &&
                actual.max.x >= max.x && actual.max.y >= max.y && actual.max.z >= max.z)
        << name << ": box does not hold the expected one";
    EXPECT_NEAR(actual.min.x, min.x, slack) << name;
    EXPECT_NEAR(actual.min.y, min.y, slack) << name;
    EXPECT_NEAR(actual.min.z, min.z, slack) << name;
    EXPECT_NEAR(actual.max.x, max.x, slack) << name;
    EXPECT_NEAR(actual.max.y, max.y, slack) << name;
    EXPECT_NEAR(actual.max.z, max.z, slack) << name;
}

// Each plane keeps the side where the dot product of normal and point is at most its distance, so
// together they form the box |x| <= 1, |y| <= 2, |z| <= 3. The three sizes differ so that a mix-up
// of axes shows.
const std::string SIX_PLANES = "PLANE <1 0 0> 1 END_PLANE PLANE <-1 0 0> 1 END_PLANE "
                               "PLANE <0 1 0> 2 END_PLANE PLANE <0 -1 0> 2 END_PLANE "
                               "PLANE <0 0 1> 3 END_PLANE PLANE <0 0 -1> 3 END_PLANE";

TEST_F(Bounds, EachShapeKindAfterItsTransformations) {
    struct Case {
        const char* name;
        std::string shape;
        Vec3 min, max;
    };
    // Transformations apply in the order written: the sphere moved to x = 1 and then doubled has
    // its centre at 2 and radius 2, hence 0 to 4. The quadric <1 4 0.25> with -1 is x^2 + 4y^2 +
    // z^2/4 = 1, with half axes 1, 0.5 and 2. Half axes of 1 and 0.5 turned by 45 degrees reach
    // sqrt(0.5 * 1 + 0.5 * 0.25), about 0.79. The capped cylinder is wider by the 0.001 that the
    // inside tests tolerate.
    const Case cases[] = {
        {"sphere", "SPHERE <1 2 3> 2 END_SPHERE", {-1, 0, 1}, {3, 4, 5}},
        {"sphere moved and scaled", "SPHERE <0 0 0> 1 END_SPHERE TRANSLATE <1 0 0> SCALE <2 2 2>", {0, -2, -2}, {4, 2, 2}},
        {"sphere scaled by -1", "SPHERE <0 0 0> 1 END_SPHERE SCALE <-1 -1 -1>", {-1, -1, -1}, {1, 1, 1}},
        {"triangle", "TRIANGLE <0 0 0> <1 0 0> <0 2 1> END_TRIANGLE", {0, 0, 0}, {1, 2, 1}},
        {"triangle rotated", "TRIANGLE <1 0 0> <2 0 0> <1 1 0> END_TRIANGLE ROTATE <0 0 90>", {-1, 1, 0}, {0, 2, 0}},
        {"smooth triangle", "SMOOTH_TRIANGLE <0 0 0> <0 0 1> <1 0 0> <0 0 1> <0 1 0> <0 0 1> END_SMOOTH_TRIANGLE TRANSLATE <0 0 5>",
         {0, 0, 5}, {1, 1, 5}},
        {"ellipsoid quadric", "QUADRIC <1 4 0.25> <0 0 0> <0 0 0> -1 END_QUADRIC", {-1, -0.5, -2}, {1, 0.5, 2}},
        {"ellipsoid quadric moved", "QUADRIC <1 1 1> <0 0 0> <0 0 0> -1 END_QUADRIC SCALE <1 2 1> TRANSLATE <0 0 10>",
         {-1, -2, 9}, {1, 2, 11}},
        // A cube's diagonal turned onto an axis: an ellipsoid rotated into mixed terms.
        {"ellipsoid quadric rotated", "QUADRIC <1 1 4> <0 0 0> <0 0 0> -1 END_QUADRIC ROTATE <0 45 0>",
         {-std::sqrt(0.5 + 0.125), -1, -std::sqrt(0.5 + 0.125)}, {std::sqrt(0.5 + 0.125), 1, std::sqrt(0.5 + 0.125)}},
        {"cylinder capped by planes", "INTERSECTION QUADRIC <1 0 1> <0 0 0> <0 0 0> -0.5 END_QUADRIC "
                                      "PLANE <0 1 0> 3 END_PLANE PLANE <0 -1 0> 0 END_PLANE END_INTERSECTION",
         // Rays meet the planes' hits where the cylinder's inside allows.
         {-std::sqrt(0.501), -0.001, -std::sqrt(0.501)}, {std::sqrt(0.501), 3.001, std::sqrt(0.501)}},
    };
    for (const Case& c : cases) {
        const Object_Extent e = extent_of("OBJECT " + c.shape + " END_OBJECT");
        expect_box(e.hits, c.min, c.max, c.name);
        EXPECT_FALSE(e.nan_hits) << c.name;
        // The one CSG case needs a hit queue of its own, the plain shapes none. The case is
        // recognised by the word "capped" in its name, so renaming it changes what is expected.
        EXPECT_EQ(e.queues, std::string(c.name).find("capped") != std::string::npos ? 1 : 0) << c.name;
        EXPECT_FALSE(e.bounds.finite()) << c.name << ": no bounds given";
        reset_scene();
    }
}

TEST_F(Bounds, UnboundedShapesAreMetAnywhere) {
    // The order matters: the quartic is picked out by its index, 5, after the loop. The scaled
    // sphere does have a finite size, but infinity is the accepted answer where the numbers are
    // too uneven to rely on.
    const char* shapes[] = {
        "PLANE <0 1 0> 0 END_PLANE",
        "QUADRIC <1 0 1> <0 0 0> <0 0 0> -1 END_QUADRIC",  // an open cylinder
        "QUADRIC <1 1 -1> <0 0 0> <0 0 0> 0 END_QUADRIC",  // a cone
        "QUADRIC <1 0 1> <0 0 0> <0 -1 0> 0 END_QUADRIC",  // a paraboloid
        "QUADRIC <1 1 1> <0 0 0> <0 0 0> -1 END_QUADRIC ROTATE <0 0 0> SCALE <1 1000 1>", // too thin to trust
        "QUARTIC <0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 1 0 -1> END_QUARTIC",
        "TRIANGLE <0 0 0> <1 0 0> <0 1 0> END_TRIANGLE INVERSE",
        "UNION SPHERE <0 0 0> 1 END_SPHERE PLANE <0 1 0> 0 END_PLANE END_UNION",
        "INTERSECTION PLANE <0 1 0> 0 END_PLANE PLANE <1 1 0> 0 END_PLANE END_INTERSECTION",
        "INTERSECTION SPHERE <0 0 0> 1 INVERSE END_SPHERE PLANE <0 1 0> 0 END_PLANE END_INTERSECTION",
    };
    for (const char* shape : shapes) {
        const Object_Extent e = extent_of(std::string("OBJECT ") + shape + " END_OBJECT");
        EXPECT_FALSE(e.hits.finite()) << shape;
        // An empty box would claim that no ray ever meets the shape, the opposite of an unlimited
        // one, so not being finite is not enough.
        EXPECT_FALSE(e.hits.empty()) << shape;
        reset_scene();
    }
    const Object_Extent quartic = extent_of(std::string("OBJECT ") + shapes[5] + " END_OBJECT");
    // A NaN coordinate fails every ordered comparison, so no box can hold such a hit and a
    // separate flag has to report it.
    EXPECT_TRUE(quartic.nan_hits);
}

TEST_F(Bounds, CsgNodes) {
    struct Case {
        const char* name;
        std::string shape;
        // Expected boxes include the 0.001 tolerance of the planes. In the prism, x + y <= 1.001
        // meets y >= -0.001 at x = 1.002, while the two slanted planes meet at y = 1.001.
        Vec3 min, max;
    };
    const double r = std::sqrt(1.001); // what a unit sphere's inside accepts
    // A member's hit counts where the other members' inside accepts it, so its box is cut by their
    // slightly larger reach. For unit spheres at x = 0 and x = 1, the first gives 1 - r to 1 and
    // the second 0 to r, together 1 - r to r. Cutting works axis by axis, so y and z stay at 1
    // although the true overlap is narrower. In the difference, the subtracted sphere reaches x =
    // 3 but its hits count only within the first, which leaves the box at 2.
    const Case cases[] = {
        {"union", "UNION SPHERE <0 0 0> 1 END_SPHERE SPHERE <5 0 0> 2 END_SPHERE END_UNION", {-1, -2, -2}, {7, 2, 2}},
        {"intersection of spheres", "INTERSECTION SPHERE <0 0 0> 1 END_SPHERE SPHERE <1 0 0> 1 END_SPHERE END_INTERSECTION",
         {1 - r, -1, -1}, {r, 1, 1}},
        {"difference", "DIFFERENCE SPHERE <0 0 0> 2 END_SPHERE SPHERE <2 0 0> 1 END_SPHERE END_DIFFERENCE", {-2, -2, -2}, {2, 2, 2}},
        {"intersection with a half-space", "INTERSECTION SPHERE <0 0 0> 1 END_SPHERE PLANE <0 1 0> 0 END_PLANE END_INTERSECTION",
         {-1, -1, -1}, {1, 0.001, 1}},
        {"six planes", "INTERSECTION " + SIX_PLANES + " END_INTERSECTION", {-1.001, -2.001, -3.001}, {1.001, 2.001, 3.001}},
        {"a box inverted twice", "INTERSECTION " + SIX_PLANES + " END_INTERSECTION INVERSE INVERSE",
         {-1.001, -2.001, -3.001}, {1.001, 2.001, 3.001}},
        // Turned by 45 degrees about z, the unit cube's corners reach sqrt(2) in x and y.
        {"rotated cube", "INTERSECTION PLANE <1 0 0> 1 END_PLANE PLANE <-1 0 0> 1 END_PLANE PLANE <0 1 0> 1 END_PLANE "
                         "PLANE <0 -1 0> 1 END_PLANE PLANE <0 0 1> 1 END_PLANE PLANE <0 0 -1> 1 END_PLANE "
                         "END_INTERSECTION ROTATE <0 0 45>",
         {-1.001 * std::sqrt(2.0), -1.001 * std::sqrt(2.0), -1.001}, {1.001 * std::sqrt(2.0), 1.001 * std::sqrt(2.0), 1.001}},
        // A triangular prism along z cut by z = 0 and z = 2.
        {"prism cut by two planes", "INTERSECTION PLANE <0 -1 0> 0 END_PLANE PLANE <1 1 0> 1 END_PLANE "
                                    "PLANE <-1 1 0> 1 END_PLANE PLANE <0 0 1> 2 END_PLANE PLANE <0 0 -1> 0 END_PLANE "
                                    "END_INTERSECTION",
         {-1.002, -0.001, -0.001}, {1.002, 1.001, 2.001}},
        {"nested in a union", "UNION INTERSECTION " + SIX_PLANES + " END_INTERSECTION SPHERE <10 0 0> 1 END_SPHERE END_UNION",
         {-1.001, -2.001, -3.001}, {11, 2.001, 3.001}},
    };
    for (const Case& c : cases) {
        const Object_Extent e = extent_of("OBJECT " + c.shape + " END_OBJECT");
        // Corners of planes come out of a few roundings: a looser slack.
        expect_box(e.hits, c.min, c.max, c.name, 2e-3);
        reset_scene();
    }
    // Members that share no point: nothing is ever met.
    EXPECT_TRUE(extent_of("OBJECT INTERSECTION SPHERE <0 0 0> 1 END_SPHERE SPHERE <5 0 0> 1 END_SPHERE "
                          "END_INTERSECTION END_OBJECT").hits.empty());
}

TEST_F(Bounds, BoundsAndComposites) {
    // The bounds keep rays away; the shape's own box still holds its hits.
    const Object_Extent bounded = extent_of(
        "OBJECT SPHERE <0 0 0> 1 END_SPHERE BOUNDED_BY SPHERE <0 0 0> 2 END_SPHERE END_BOUND END_OBJECT");
    expect_box(bounded.hits, {-1, -1, -1}, {1, 1, 1}, "bounded sphere");
    // A bound is measured by what its inside accepts, radius squared plus 0.001, and not by its
    // surface: about 2.00025 instead of 2.
    const double r = std::sqrt(4.001);
    expect_box(bounded.bounds, {-r, -r, -r}, {r, r, r}, "its bound");
    EXPECT_EQ(bounded.queues, 1); // the bound's first_hit
    reset_scene();

    const Object_Extent plane = extent_of("OBJECT PLANE <0 1 0> 0 END_PLANE BOUNDED_BY INTERSECTION " + SIX_PLANES +
                                          " END_INTERSECTION END_BOUND END_OBJECT");
    // The bound does not shrink the hits box of the plane; the two limits are reported separately.
    EXPECT_FALSE(plane.hits.finite());
    expect_box(plane.bounds, {-1.001, -2.001, -3.001}, {1.001, 2.001, 3.001}, "bounded plane", 2e-3);
    // One queue for the intersection that forms the bound and one for the bound's first hit.
    EXPECT_EQ(plane.queues, 2);
    reset_scene();

    const Object_Extent group = extent_of(
        "COMPOSITE OBJECT SPHERE <0 0 0> 1 END_SPHERE END_OBJECT OBJECT SPHERE <4 0 0> 1 END_SPHERE END_OBJECT "
        "BOUNDED_BY SPHERE <2 0 0> 3.5 END_SPHERE END_BOUND END_COMPOSITE");
    // The box joins the children, from 0 - 1 to 4 + 1 in x, and ignores the wider bounding sphere,
    // which spans -1.5 to 5.5.
    expect_box(group.hits, {-1, -1, -1}, {5, 1, 1}, "composite");
    EXPECT_TRUE(group.bounds.finite());
}

// Every hit a shape queues for a ray lies in its box, and every point its
// inside accepts in the box of its reach: random shapes, rays and points.
TEST_F(Bounds, HitsAndInsidePointsLieInTheBoxes) {
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced with
    // the same build.
    std::mt19937 random(21);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto number = [&](double scale) { return std::to_string(scale * unit(random)); };
    auto vector = [&](double scale) { return "<" + number(scale) + " " + number(scale) + " " + number(scale) + ">"; };
    // The placements are drawn once, while this array is built, so a new entry with random parts
    // shifts the draws of the entries and rays after it.
    const std::string kinds[] = {
        "SPHERE " + vector(3) + " 1.5 END_SPHERE",
        "QUADRIC <1 2 3> <0.5 0.2 -0.3> <0 0 0> -2 END_QUADRIC ROTATE " + vector(90) + " TRANSLATE " + vector(2),
        "TRIANGLE <-3 -3 0> <3 -3 1> <0 3 -1> ROTATE " + vector(90) + " END_TRIANGLE",
        "INTERSECTION " + SIX_PLANES + " SPHERE <0.5 0 0> 1.8 END_SPHERE END_INTERSECTION ROTATE " + vector(90),
        "DIFFERENCE SPHERE <0 0 0> 2 END_SPHERE SPHERE <1 0 0> 1 END_SPHERE END_DIFFERENCE ROTATE " + vector(90),
        "INTERSECTION PLANE <1 1 0> 1 END_PLANE PLANE <-1 1 0> 1 END_PLANE PLANE <0 -1 0> 0 END_PLANE "
        "PLANE <0 0 1> 1 END_PLANE PLANE <0 0 -1> 1 END_PLANE END_INTERSECTION ROTATE " + vector(90),
        // A cylinder at an angle, capped by two planes at the same angle.
        "INTERSECTION QUADRIC <1 0 1> <0 0 0> <0 0 0> -0.5 END_QUADRIC PLANE <0 1 0> 2 END_PLANE "
        "PLANE <0 -1 0> 2 END_PLANE END_INTERSECTION ROTATE " + vector(90) + " TRANSLATE " + vector(2),
        "UNION SPHERE <0 0 0> 1 END_SPHERE QUADRIC <1 1 1> <0 0 0> <0 0 0> -1 TRANSLATE <3 0 0> END_QUADRIC END_UNION",
    };
    for (const std::string& kind : kinds) {
        Scene& sc = parse("OBJECT " + kind + " END_OBJECT");
        // The reference points into the parsed scene and must not be used after reset_scene at the
        // end of the loop body.
        const Shape& shape = *static_cast<Object*>(sc.objects)->shape;
        const Shape_Extent e = shape_extent(shape);
        const Box reach = bounding_box(e.reach);
        // An infinite box would pass every comparison below without testing anything, so the test
        // stops here in that case.
        ASSERT_TRUE(e.hits.finite()) << kind;
        int hits = 0, inside = 0;
        for (int i = 0; i < 4000; ++i) {
            Ray ray;
            ray.origin = {6 * unit(random), 6 * unit(random), 6 * unit(random)};
            ray.direction = normalised({unit(random), unit(random), unit(random)});
            Pooled_Queue q;
            const_cast<Shape&>(shape).all_hits(ray, *q);
            // The hit is read before it is popped, and popping is what lets the loop end.
            while (const Hit* h = top_hit(*q)) {
                ++hits;
                const Vec3 p = h->point;
                EXPECT_TRUE(p.x >= e.hits.min.x && p.y >= e.hits.min.y && p.z >= e.hits.min.z &&
                            p.x <= e.hits.max.x && p.y <= e.hits.max.y && p.z <= e.hits.max.z)
                    << kind << " hit at " << p.x << " " << p.y << " " << p.z;
                pop_hit(*q);
            }
            // Reuses the ray's origin, drawn from a cube of half side 6, shrunk to 3.6 so that
            // more of the points land inside these small shapes.
            const Vec3 p = ray.origin * 0.6;
            if (shape.inside(p)) {
                ++inside;
                EXPECT_TRUE(p.x >= reach.min.x && p.y >= reach.min.y && p.z >= reach.min.z &&
                            p.x <= reach.max.x && p.y <= reach.max.y && p.z <= reach.max.z)
                    << kind << " inside at " << p.x << " " << p.y << " " << p.z;
            }
        }
        // Guards against a test that passes because the rays missed: of 4000 rays, more than 50
        // hits must have been checked.
        EXPECT_GT(hits, 50) << kind;
        // A triangle encloses no volume, so no number of inside points is demanded of it.
        if (shape.type != TRIANGLE_TYPE) {
            EXPECT_GT(inside, 10) << kind;
        }
        reset_scene();
    }
}

} // namespace
} // namespace orv
