/*
 * Builds small arrangements of spheres, shoots single rays at them, and compares the depths, the
 * shape and object named by a hit, and the counters with values worked out by hand. The checks
 * climb from bare CSG nodes, through objects with bounds and copies, to a whole scene searched
 * with nearest_hit. Scene and statistics are global state shared by the tests, so the fixture
 * clears both before a test builds anything. Where counters matter, they must be zero just before
 * the ray is shot.
 */
#include "core/statistics.h"
#include "geometry/object.h"
#include "geometry/shapes.h"
#include "geometry/sphere.h"
#include "render/trace.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

using namespace orv::testing;

class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_scene();
        statistics() = Statistics{};
    }
    void TearDown() override { reset_scene(); }
};

TEST_F(ObjectTest, IntersectionOfOverlappingSpheresKeepsTheCommonPart) {
    // The spheres cover x from -1.5 to 0.5 and from -0.5 to 1.5, so they share -0.5 to 0.5. From x
    // = -5 that gives depths 4.5 and 5.5, while x = -1.2 lies in the first sphere alone.
    Csg_Node* lens = csg(new_intersection(), {sphere_at({-0.5, 0, 0}, 1), sphere_at({0.5, 0, 0}, 1)});
    expect_depths(depths_of(*lens, ray_from({-5, 0, 0}, {1, 0, 0})), {4.5, 5.5});
    EXPECT_TRUE(lens->inside({0, 0, 0}));
    EXPECT_FALSE(lens->inside({-1.2, 0, 0}));
}

TEST_F(ObjectTest, DifferenceCutsASmallSphereOutOfABigOne) {
    Sphere* small = sphere_at({0, 0, -2}, 1);
    Csg_Node* cut = difference({sphere_at({0, 0, 0}, 2), small});
    EXPECT_EQ(cut->children, small); // the first member written is the last of the list
    const Ray ray = ray_from({0, 0, -5}, {0, 0, 1});
    // The big sphere spans depths 3 to 7 and the small one 2 to 4, which leaves 4 to 7. The entry
    // at 4 is the wall of the cut, so the hit has to name the small sphere.
    expect_depths(depths_of(*cut, ray), {4, 7});
    Object* o = object_of(cut);
    EXPECT_EQ(o->first_hit(ray)->shape, small);
}

TEST_F(ObjectTest, IntersectionWithATriangleLikeMemberAndEdgeCases) {
    Csg_Node* single = csg(new_intersection(), {sphere_at({0, 0, 0}, 1)});
    expect_depths(depths_of(*single, ray_from({0, 0, -5}, {0, 0, 1})), {4, 6});
    // Without members, a union holds no point and an intersection holds every point, as no member
    // can reject it.
    EXPECT_FALSE(new_union()->inside({0, 0, 0}));
    EXPECT_TRUE(new_intersection()->inside({0, 0, 0}));
}

TEST_F(ObjectTest, InverseSwitchesUnionAndIntersection) {
    Sphere* a = sphere_at({0, 0, 0}, 1);
    Sphere* b = sphere_at({3, 0, 0}, 1);
    Csg_Node* node = csg(new_union(), {a, b});
    // Inverting swaps the node type and also inverts the members: what is outside a or b together
    // is outside a and outside b. So (10, 0, 0), outside both spheres, is now inside, and a second
    // inversion must restore everything.
    node->invert();
    EXPECT_EQ(node->type, INTERSECTION_TYPE);
    EXPECT_TRUE(a->inverted && b->inverted);
    EXPECT_TRUE(node->inside({10, 0, 0}));
    EXPECT_FALSE(node->inside({0, 0, 0}));
    node->invert();
    EXPECT_EQ(node->type, UNION_TYPE);
    EXPECT_FALSE(a->inverted || b->inverted);
    EXPECT_TRUE(node->inside({3, 0, 0}));
}

TEST_F(ObjectTest, CopiedObjectsHitsNameTheCopy) {
    Object* original = object_of(csg(new_union(), {sphere_at({0, 0, 0}, 1), sphere_at({0, 0, 3}, 1)}));
    add_bound(original, sphere_at({0, 0, 1}, 5));
    add_bound(original, sphere_at({0, 0, 1}, 6));
    Object* copy = static_cast<Object*>(original->copy());
    const std::optional<Hit> hit = copy->first_hit(ray_from({0, 0, -5}, {0, 0, 1}));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, copy);
    EXPECT_EQ(hit->depth, 4.0);
    // The bounds come out reversed.
    EXPECT_EQ(static_cast<Sphere*>(copy->bounds)->radius, 5.0);
    EXPECT_EQ(static_cast<Sphere*>(copy->bounds->next)->radius, 6.0);
    // Copying must not redirect the original: its own hits still name it.
    EXPECT_EQ(original->first_hit(ray_from({0, 0, -5}, {0, 0, 1}))->object, original);
}

TEST_F(ObjectTest, CopyOfACopyOfACompositeKeepsTheChildOrder) {
    Composite* group = new_composite();
    for (double r : {1.0, 2.0, 3.0}) {
        Object* o = object_of(sphere_at({0, 0, 0}, r));
        o->next = group->children;
        group->children = o;
    }
    // Prepending built the list as 3, 2, 1. Two copies are taken, so this check also holds if a
    // single copy turns the list round.
    Scene_Object* twice = group->copy()->copy();
    std::vector<double> radii;
    for (Scene_Object* c = static_cast<Composite*>(twice)->children; c; c = c->next)
        radii.push_back(static_cast<Sphere*>(static_cast<Object*>(c)->shape)->radius);
    EXPECT_EQ(radii, (std::vector<double>{3, 2, 1}));
}

TEST_F(ObjectTest, BoundsCutObjectsOutOfTheSearch) {
    struct Case {
        const char* name;
        Vec3 origin;
        Vec3 direction;
        bool hits;
        long bounds_tests, bounds_hits;
    };
    // The object: a unit sphere at (0, 0, 10), bound by a sphere of radius 2
    // around it, and by a second bound that is tried first.
    const Case cases[] = {
        {"ray through both bounds", {0, 0, 0}, {0, 0, 1}, true, 2, 2},
        {"ray missing the first bound from outside", {5, 0, 0}, {0, 0, 1}, false, 1, 0},
        {"bound hit only behind the ray, origin outside", {0, 0, 13}, {0, 0, 1}, false, 1, 0},
        {"origin inside the bound, shape missed", {0, 1.5, 10}, {1, 0, 0}, false, 2, 2},
    };
    // A missed bound ends the search at once, hence one test and no hit. An origin inside a bound
    // counts as a hit: at y = 1.5 the ray starts within both bounds but passes the unit sphere.
    for (const Case& c : cases) {
        reset_scene();
        Object* o = object_of(sphere_at({0, 0, 10}, 1));
        add_bound(o, sphere_at({0, 0, 10}, 2.5));
        add_bound(o, sphere_at({0, 0, 10}, 2));
        // Zeroed after the object is built, so that the counts belong to this one ray.
        statistics() = Statistics{};
        EXPECT_EQ(o->first_hit(ray_from(c.origin, c.direction)).has_value(), c.hits) << c.name;
        EXPECT_EQ(statistics().bounds_tests, c.bounds_tests) << c.name;
        EXPECT_EQ(statistics().bounds_hits, c.bounds_hits) << c.name;
    }
}

TEST_F(ObjectTest, LightLocationFollowsTheObject) {
    Object* light = object_of(sphere_at({0, 0, 0}, 1));
    light->translate({1, 0, 0});
    light->scale({2, 2, 2});
    light->rotate({0, 0, 90});
    // The location goes from the origin to (1, 0, 0), then (2, 0, 0), and the quarter turn about z
    // brings it to (0, 2, 0). The sphere's centre must take the same path.
    EXPECT_NEAR(light->light_location.x, 0, 1e-9);
    EXPECT_NEAR(light->light_location.y, 2, 1e-9);
    EXPECT_NEAR(static_cast<Sphere*>(light->shape)->centre.y, 2, 1e-9);
}

// A scene of a sphere, a union, an intersection and a difference, each on its
// own column, seen along +z: the nearest hit of every ray, and the counters.
TEST_F(ObjectTest, NearestHitsOfASceneAndTheirCounters) {
    Sphere* plain = sphere_at({0, 0, 10}, 1);
    Sphere* union_front = sphere_at({4, 0, 10}, 1);
    Sphere* lens_back = sphere_at({8, 0, 11}, 1.5);
    Sphere* hollow = sphere_at({12, 0, 8}, 1);
    add_to_scene(object_of(plain));
    add_to_scene(object_of(csg(new_union(), {union_front, sphere_at({4, 0, 11}, 1)})));
    add_to_scene(object_of(csg(new_intersection(), {sphere_at({8, 0, 10}, 1.5), lens_back})));
    add_to_scene(object_of(difference({sphere_at({12, 0, 10}, 2), hollow})));

    struct Case {
        double x;
        double depth; // 0: no hit
        Primitive* shape;
    };
    // In the lens the second sphere is entered last, at z = 9.5, so it supplies the hit. In the
    // difference the ray starts the solid where it leaves the hollow, at z = 9.
    const Case cases[] = {
        {0, 9, plain}, {4, 9, union_front}, {8, 9.5, lens_back}, {12, 9, hollow}, {20, 0, nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<Hit> hit = nearest_hit(ray_from({c.x, 0, 0}, {0, 0, 1}));
        EXPECT_EQ(hit.has_value(), c.depth != 0) << c.x;
        if (!hit) continue;
        EXPECT_NEAR(hit->depth, c.depth, 1e-12) << c.x;
        EXPECT_EQ(hit->shape, c.shape) << c.x;
    }
    // Five rays are each tested against all seven spheres, with no bounds to skip any. A sphere is
    // hit only by the ray of its own column: 1 + 2 + 2 + 2 = 7.
    EXPECT_EQ(statistics().sphere_tests, 5 * 7);
    EXPECT_EQ(statistics().sphere_hits, 7);
}

TEST_F(ObjectTest, AnEarlierObjectWinsATie) {
    Object* later = object_of(sphere_at({0, 0, 10}, 1));
    Object* earlier = object_of(sphere_at({0, 0, 10}, 1));
    add_to_scene(later);
    add_to_scene(earlier);
    // Both spheres are hit at depth 9. The object added second wins, so changing the order of the
    // scene list or the depth comparison would show here.
    EXPECT_EQ(nearest_hit(ray_from({0, 0, 0}, {0, 0, 1}))->object, earlier);
}

} // namespace
} // namespace orv
