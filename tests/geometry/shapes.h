#pragma once

// Small builders for tests that assemble scenes without the parser.

#include "driver/scene.h"
#include "geometry/object.h"
#include "geometry/sphere.h"
#include "render/ray.h"

namespace orv::testing {

inline Ray ray_from(Vec3 origin, Vec3 direction) {
    Ray ray;
    ray.origin = origin;
    ray.direction = normalised(direction);
    return ray;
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
