#pragma once

#include "core/vec3.h"

#include <limits>
#include <vector>

namespace orv {

class Shape;
class Object;
class Composite;
class Scene_Object;

constexpr double INFINITE_EXTENT = std::numeric_limits<double>::infinity();

// An axis-aligned box. A side may lie at infinity; a box whose min exceeds its
// max on an axis holds nothing.
struct Box {
    Vec3 min{INFINITE_EXTENT, INFINITE_EXTENT, INFINITE_EXTENT};
    Vec3 max{-INFINITE_EXTENT, -INFINITE_EXTENT, -INFINITE_EXTENT};

    static Box nothing() { return {}; }
    static Box everything() {
        return {{-INFINITE_EXTENT, -INFINITE_EXTENT, -INFINITE_EXTENT},
                {INFINITE_EXTENT, INFINITE_EXTENT, INFINITE_EXTENT}};
    }
    bool empty() const { return !(min.x <= max.x && min.y <= max.y && min.z <= max.z); }
    // Not empty and with every side at a number.
    bool finite() const;
};

Box hull(const Box& a, const Box& b);    // the smallest box around both
Box overlap(const Box& a, const Box& b); // the points in both
Box hull_of(Vec3 a, Vec3 b, Vec3 c);
double surface_area(const Box& box);     // of a finite box
// Grown on every side by `by` plus a share of its size and distance from the
// origin, to hold what rounding may put just outside it.
Box padded(const Box& box, double by = 0.0);

// The points p with normal . p + offset <= 0.
struct Half_Space {
    Vec3 normal;
    double offset;
};

// A box cut by half-spaces.
struct Region {
    Box box = Box::everything();
    std::vector<Half_Space> cuts;
};

// The box around a region: the box itself cut down by the half-spaces, so that
// planes enclosing a finite space (six faces of a box, a rotated cube, a prism
// cut by two planes) give the box of that space.
Box bounding_box(const Region& region);

// What is known of where a shape can be met. Every bound is conservative: a
// point outside it is one the shape's operations never give or accept.
struct Shape_Extent {
    Box hits;     // every hit all_hits queues lies in it (up to rounding)
    Region reach; // holds those hits and every point inside accepts
    int queues = 0;           // the most hit queues all_hits holds at once
    bool nan_hits = false;    // may queue a hit at no number (a quartic's roots)
    bool accepts_nan = false; // inside holds at a point of no number
};

Shape_Extent shape_extent(const Shape& shape);

// The same for a scene object. An object's hits lie in the box of its shape
// tree; its bounds do not keep the shape's hits inside them, but a ray that
// passes none of them gets no hits at all.
struct Object_Extent {
    Box hits;                            // every hit of the object lies in it
    Box bounds = Box::everything();      // a ray missing it fails the object's bounds
    int queues = 0;                      // the most hit queues all_hits holds at once
    bool nan_hits = false;
};

Object_Extent object_extent(const Object& object);
// From the extents of its children, given in the order of its list.
Object_Extent composite_extent(const Composite& composite, const std::vector<Object_Extent>& children);

} // namespace orv
