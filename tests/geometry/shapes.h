#pragma once

// Small builders for tests that assemble scenes without the parser.

#include "core/ray.h"
#include "core/scene.h"
#include "geometry/hit_queue.h"
#include "geometry/object.h"
#include "geometry/sphere.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::testing {

inline Ray ray_from(Vec3 origin, Vec3 direction) {
    Ray ray;
    ray.origin = origin;
    ray.direction = normalised(direction);
    return ray;
}

// The depths of the hits a shape or node queues for the ray, in the order the
// heap hands them out: nearest first.
inline std::vector<double> depths_of(Geometry& g, const Ray& ray) {
    Pooled_Queue q;
    g.all_hits(ray, *q);
    std::vector<double> depths;
    while (const Hit* h = top_hit(*q)) {
        depths.push_back(h->depth);
        pop_hit(*q);
    }
    return depths;
}

inline void expect_depths(const std::vector<double>& actual, const std::vector<double>& expected,
                          const char* name = "") {
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << name;
}

inline void expect_near(Vec3 actual, Vec3 expected, const char* name = "", double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << name;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << name;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << name;
}

inline Sphere* sphere_at(Vec3 centre, double radius) {
    Sphere* s = new_sphere();
    s->centre = centre;
    s->set_radius(radius);
    return s;
}

// Members are put at the front, as the parser does: the list ends up in the
// reverse of the order given.
inline Csg_Node* csg(Csg_Node* node, std::initializer_list<Shape*> members) {
    for (Shape* m : members) {
        m->next = node->children;
        node->children = m;
    }
    return node;
}

// A difference: the first member as given, the others inverted.
inline Csg_Node* difference(std::initializer_list<Shape*> members) {
    Csg_Node* node = new_intersection();
    bool first = true;
    for (Shape* m : members) {
        if (!first) m->invert();
        first = false;
        m->next = node->children;
        node->children = m;
    }
    return node;
}

inline Object* object_of(Shape* shape) {
    Object* o = new_object();
    o->shape = shape;
    if (is_csg(shape))
        set_owner(*static_cast<Csg_Node*>(shape), o);
    else
        shape->owner = o;
    return o;
}

inline void add_bound(Scene_Object* o, Shape* bound) {
    bound->owner = o;
    bound->next = o->bounds;
    o->bounds = bound;
}

// Empties the scene of this process before a test builds its own.
inline void reset_scene() {
    Scene& sc = scene();
    sc.objects = nullptr;
    sc.light_sources = nullptr;
    sc.view_point = View_Point{};
    sc.fog_distance = 0.0;
    sc.fog_colour = {};
    sc.records.clear();
}

inline void add_to_scene(Scene_Object* o) {
    o->next = scene().objects;
    scene().objects = o;
}

} // namespace orv::testing
