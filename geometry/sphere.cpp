/*
 * Meets rays with a sphere, tests points against it and moves it together with its texture.
 * intersect does the geometry, and all_hits queues the two depths it returns. Eye rays take their
 * offset and squared distance from the values prepare_eye_ray stored, so that has to run again
 * after the centre or the radius changes.
 */
#include "geometry/sphere.h"

#include "core/fatal_error.h"
#include "core/ray.h"
#include "core/scene.h"
#include "core/statistics.h"
#include "core/transform.h"
#include "texture/texture.h"

#include <cmath>

namespace orv {

namespace {
constexpr double TOLERANCE = 0.001;
} // namespace

Sphere* new_sphere() { return scene().records.make<Sphere>(); }

void Sphere::set_radius(double r) {
    radius = r;
    radius_squared = r * r;
    inverse_radius = 1.0 / r;
}

bool Sphere::intersect(const Ray& ray, double& t1, double& t2) const {
    ++statistics().sphere_tests;
    const Vec3 d = ray.direction;
    double b, e;
    if (ray.is_eye_ray && eye_cached) {
        b = dot(eye_offset, d);
        if (!eye_inside && b < MIN_HIT_DEPTH) return false; // behind an eye outside it
        e = radius_squared - eye_distance_squared;
    } else {
        const Vec3 l = centre - ray.origin;
        const double s2 = dot(l, l);
        b = dot(d, l);
        if (s2 >= radius_squared && b < MIN_HIT_DEPTH) return false;
        e = radius_squared - s2;
    }

    // The ray's direction must have unit length; the depths are then b plus and minus the root.
    // With the centre 5 straight ahead and radius 1, b = 5, e = 1 - 25 = -24, disc = 1 and the
    // depths are 6 and 4.
    const double disc = b * b + e;
    if (disc < TOLERANCE) return false; // a miss, or only a graze
    const double s = std::sqrt(disc);
    t1 = b + s;
    t2 = b - s;

    if (!keep_hit_depths(t1, t2)) return false;
    ++statistics().sphere_hits;
    return true;
}

bool Sphere::all_hits(const Ray& ray, Hit_Queue& queue) {
    double t1, t2;
    if (!intersect(ray, t1, t2)) return false;
    insert_crossings(ray, queue, t1, t2);
    return true;
}

bool Sphere::inside(Vec3 point) const {
    const Vec3 l = centre - point;
    const double q = dot(l, l);
    // The tolerance applies to squared distances: at radius 1, q = 1.0005 counts as inside the
    // sphere and not inside its inverse.
    return inverted ? q - radius_squared > TOLERANCE : q - radius_squared < TOLERANCE;
}

Vec3 Sphere::normal(Vec3 point) const { return (point - centre) * inverse_radius; }

Shape* Sphere::copy() const {
    Sphere* c = new_sphere();
    *c = *this;
    // The assignment also copied the link to the next shape, which would tie the copy into the
    // original's list.
    c->next = nullptr;
    if (texture) c->texture = copy_texture(texture);
    return c;
}

void Sphere::translate(Vec3 v) {
    centre += v;
    translate_texture(texture, v);
}

void Sphere::rotate(Vec3 v) {
    centre = transform_point(centre, make_rotation(v));
    rotate_texture(texture, v);
}

void Sphere::scale(Vec3 v) {
    if (v.x != v.y || v.x != v.z) throw Fatal_Error("Error - you cannot scale a sphere unevenly\n");
    centre = centre * v.x;
    set_radius(radius * v.x);
    scale_texture(texture, v);
}

void Sphere::invert() { inverted = !inverted; }

void Sphere::prepare_eye_ray(Vec3 origin) {
    eye_offset = centre - origin;
    eye_distance_squared = dot(eye_offset, eye_offset);
    eye_inside = eye_distance_squared < radius_squared;
    eye_cached = true;
}

} // namespace orv
