#include "geometry/triangle.h"

#include "core/ray.h"
#include "core/scene.h"
#include "core/statistics.h"
#include "core/transform.h"
#include "geometry/plane.h"
#include "texture/texture.h"

#include <cmath>
#include <utility>

namespace orv {

namespace {

// A point's coordinates in the plane the triangle is tested in.
struct Plane_Point {
    double s, u;
};

// Axis x tests in (y, z), axis y in (x, z), axis z in (x, y).
Plane_Point project(Vec3 p, int axis) {
    switch (axis) {
    case 0: return {p.y, p.z};
    case 1: return {p.x, p.z};
    default: return {p.x, p.y};
    }
}

double component(Vec3 v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The axis of the largest component; on equal values y wins over x and z
// over both.
int largest_axis(Vec3 v) {
    const double a = std::fabs(v.x), b = std::fabs(v.y), c = std::fabs(v.z);
    if (a > b) return a > c ? 0 : 2;
    return b > c ? 1 : 2;
}

Vec3 scaled(Vec3 a, Vec3 v) { return {a.x * v.x, a.y * v.y, a.z * v.z}; }
Vec3 divided(Vec3 a, Vec3 v) { return {a.x / v.x, a.y / v.y, a.z / v.z}; }

template <class T> T* copy_of(const T& source, T* copy) {
    *copy = source;
    copy->next = nullptr;
    if (source.texture) copy->texture = copy_texture(source.texture);
    return copy;
}

} // namespace

Triangle* new_triangle() { return scene().records.make<Triangle>(); }
Smooth_Triangle* new_smooth_triangle() { return scene().records.make<Smooth_Triangle>(); }

bool compute_triangle(Triangle& t) {
    // The plane's normal from the two edges that meet at p2.
    const Vec3 n = cross(t.p1 - t.p2, t.p3 - t.p2);
    t.normal_vector = n;
    const double l = length(n);
    if (l < 1e-9) return false;
    t.normal_vector = n * (1.0 / l);
    t.distance = -dot(t.normal_vector, t.p1);

    // Test in the coordinate plane where the projection is largest.
    t.dominant_axis = largest_axis(t.normal_vector);

    // Order the vertices so that p3 lies on the inner side of the edge p1-p2;
    // then every edge is passed on the same side.
    const Plane_Point a = project(t.p1, t.dominant_axis);
    const Plane_Point b = project(t.p2, t.dominant_axis);
    const Plane_Point c = project(t.p3, t.dominant_axis);
    const bool smooth = t.type == SMOOTH_TRIANGLE_TYPE;
    if ((b.s - c.s) * (b.u - a.u) < (b.u - c.u) * (b.s - a.s)) {
        std::swap(t.p1, t.p2);
        if (smooth) {
            Smooth_Triangle& st = static_cast<Smooth_Triangle&>(t);
            std::swap(st.normal1, st.normal2);
        }
    }
    if (smooth) compute_smooth_triangle(static_cast<Smooth_Triangle&>(t));
    return true;
}

void compute_smooth_triangle(Smooth_Triangle& t) {
    const Vec3 edge = t.p3 - t.p2;
    t.edge_axis = largest_axis(edge);
    t.edge_span = component(edge, t.edge_axis);

    // From p1 to the nearest point of the line through p2 and p3.
    const Vec3 along = t.p2 - t.p3;
    const Vec3 e = along / length(along);
    const Vec3 w = t.p1 - t.p3;
    Vec3 g = e * dot(e, w) - w;
    g = g / length(g);

    // Scaled so that its product with p1 - p3 is -1.
    t.edge_gradient = g * (-1.0 / dot(g, w));
}

bool Triangle::intersect(const Ray& ray, double& depth) const {
    Statistics& stats = statistics();
    ++stats.triangle_tests;
    double t;
    if (!plane_depth(ray, normal_vector, distance, eye_value, eye_cached, t)) return false;

    // The hit point in the plane of the dominant axis; its third coordinate is
    // not needed.
    const Plane_Point o = project(ray.origin, dominant_axis);
    const Plane_Point d = project(ray.direction, dominant_axis);
    const double s = o.s + t * d.s;
    const double u = o.u + t * d.u;

    // Each edge from a to b is passed on the same side, points on it included.
    auto passes = [s, u](Plane_Point a, Plane_Point b) {
        return (b.u - u) * (b.s - a.s) <= (b.s - s) * (b.u - a.u);
    };
    const Plane_Point a = project(p1, dominant_axis);
    const Plane_Point b = project(p2, dominant_axis);
    const Plane_Point c = project(p3, dominant_axis);
    const bool in = passes(a, b) && passes(b, c) && passes(c, a);

    // Inverted, the triangle is its plane outside it.
    if (in == inverted) return false;
    ++stats.triangle_hits;
    depth = t;
    return true;
}

bool Triangle::all_hits(const Ray& ray, Hit_Queue& queue) {
    double t;
    if (!intersect(ray, t)) return false;
    insert_hit(queue, {t, owner, ray.origin + t * ray.direction, this});
    return true;
}

Vec3 Triangle::normal(Vec3) const { return normal_vector; }

Shape* Triangle::copy() const { return copy_of(*this, new_triangle()); }

void Triangle::translate(Vec3 v) {
    distance -= dot(v, normal_vector);
    p1 += v;
    p2 += v;
    p3 += v;
    translate_texture(texture, v);
}

void Triangle::rotate(Vec3 v) {
    const Transform r = make_rotation(v);
    normal_vector = transform_point(normal_vector, r);
    p1 = transform_point(p1, r);
    p2 = transform_point(p2, r);
    p3 = transform_point(p3, r);
    // A triangle made degenerate by a transformation is not reported.
    compute_triangle(*this);
    rotate_texture(texture, v);
}

void Triangle::scale(Vec3 v) {
    p1 = scaled(p1, v);
    p2 = scaled(p2, v);
    p3 = scaled(p3, v);
    // A new plane, axis and vertex order: a mirroring scale reverses the order.
    compute_triangle(*this);
    scale_texture(texture, v);
}

void Triangle::invert() { inverted = !inverted; }

void Triangle::prepare_eye_ray(Vec3 origin) {
    eye_value = -(dot(normal_vector, origin) + distance);
    eye_cached = true;
}

// Smooth triangle

Vec3 Smooth_Triangle::normal(Vec3 point) const {
    // How far the point lies from p1 towards the edge p2-p3 (0 to 1).
    const Vec3 d = point - p1;
    const double k = dot(edge_gradient, d);
    if (k < 1e-9) return normal1;

    // p1 + d / k lies on the edge; q is its fraction from p2 to p3.
    const double q =
        (component(d, edge_axis) / k + component(p1, edge_axis) - component(p2, edge_axis)) /
        edge_span;

    // Interpolate along the sides from p1 to the depth of the point, then
    // across.
    const Vec3 a = normal1 + (normal2 - normal1) * k;
    const Vec3 b = normal1 + (normal3 - normal1) * k;
    return normalised(a + (b - a) * q);
}

Shape* Smooth_Triangle::copy() const { return copy_of(*this, new_smooth_triangle()); }

void Smooth_Triangle::translate(Vec3 v) {
    Triangle::translate(v);
    compute_triangle(*this);
}

void Smooth_Triangle::rotate(Vec3 v) {
    const Transform r = make_rotation(v);
    normal1 = transform_point(normal1, r);
    normal2 = transform_point(normal2, r);
    normal3 = transform_point(normal3, r);
    Triangle::rotate(v);
}

void Smooth_Triangle::scale(Vec3 v) {
    // Normals take the inverse of the scale, then unit length again.
    normal1 = normalised(divided(normal1, v));
    normal2 = normalised(divided(normal2, v));
    normal3 = normalised(divided(normal3, v));
    Triangle::scale(v);
}

} // namespace orv
