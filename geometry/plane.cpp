#include "geometry/plane.h"

#include "core/scene.h"
#include "core/statistics.h"
#include "core/transform.h"
#include "texture/texture.h"

namespace orv {

Plane* new_plane() { return scene().records.make<Plane>(); }

bool Plane::intersect(const Ray& ray, double& depth) const {
    Statistics& stats = statistics();
    ++stats.plane_tests;
    if (!plane_depth(ray, normal_vector, distance, eye_value, eye_cached, depth)) return false;
    ++stats.plane_hits;
    return true;
}

bool Plane::all_hits(const Ray& ray, Hit_Queue& queue) {
    double t;
    // A depth of exactly 0.001 counts as a hit in the statistics but is not kept.
    if (!intersect(ray, t) || !(t > 0.001)) return false;
    insert_hit(queue, {t, owner, ray.origin + t * ray.direction, this});
    return true;
}

bool Plane::inside(Vec3 point) const { return dot(normal_vector, point) + distance <= 0.001; }

Vec3 Plane::normal(Vec3) const { return normal_vector; }

Shape* Plane::copy() const {
    Plane* c = new_plane();
    *c = *this;
    c->next = nullptr;
    if (texture) c->texture = copy_texture(texture);
    return c;
}

void Plane::translate(Vec3 v) {
    distance -= dot(v, normal_vector);
    translate_texture(texture, v);
}

void Plane::rotate(Vec3 v) {
    normal_vector = transform_point(normal_vector, make_rotation(v));
    rotate_texture(texture, v);
}

void Plane::scale(Vec3 v) {
    // The normal of a scaled plane is divided by the factors; making it unit
    // length rescales the constant with it.
    const Vec3 n{normal_vector.x / v.x, normal_vector.y / v.y, normal_vector.z / v.z};
    const double l = length(n);
    normal_vector = n * (1.0 / l);
    distance = distance / l;
    scale_texture(texture, v);
}

void Plane::invert() {
    normal_vector = -normal_vector;
    distance = -distance;
}

void Plane::prepare_eye_ray(Vec3 origin) {
    eye_value = -(dot(normal_vector, origin) + distance);
    eye_cached = true;
}

} // namespace orv
