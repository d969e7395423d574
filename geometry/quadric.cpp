#include "geometry/quadric.h"

#include "core/ray.h"
#include "core/scene.h"
#include "core/statistics.h"
#include "core/transform.h"
#include "texture/texture.h"

#include <cmath>

namespace orv {

namespace {

// The constant coefficient's terms of the origin alone, without the mixed
// terms; o2 holds the squares of the origin's components. The eye cache and
// every other ray add them in this one order, so both give the same bits.
double origin_constant(const Quadric& q, Vec3 o, Vec3 o2) {
    const Vec3 sq = q.squared_terms, lin = q.linear_terms;
    return q.constant + lin.x * o.x + lin.y * o.y + lin.z * o.z + sq.x * o2.x + sq.y * o2.y +
           sq.z * o2.z;
}

} // namespace

Quadric* new_quadric() { return scene().records.make<Quadric>(); }

bool Quadric::intersect(const Ray& ray, double& t1, double& t2) const {
    ++statistics().quadric_tests;

    // The products are filled once per ray and shared by every quadric it
    // meets. They are a cache of the ray's own origin and direction, so
    // filling them leaves the ray the same ray.
    if (!ray.products_valid) prepare_quadric_products(ray);
    const auto& p = ray.quadric_products;
    const Vec3 sq = squared_terms, mix = mixed_terms, lin = linear_terms;
    const Vec3 d = ray.direction;

    // Coefficients of a t^2 + b t + c.
    const double a = quadratic ? sq.x * p[3] + sq.y * p[4] + sq.z * p[5] + mix.x * p[12] +
                                     mix.y * p[13] + mix.z * p[14]
                               : 0.0;
    const double b = 2.0 * (sq.x * p[6] + sq.y * p[7] + sq.z * p[8]) + lin.x * d.x + lin.y * d.y +
                     lin.z * d.z + mix.x * p[15] + mix.y * p[16] + mix.z * p[17];
    const double c0 = ray.is_eye_ray && eye_cached
                          ? eye_constant
                          : origin_constant(*this, ray.origin, {p[0], p[1], p[2]});
    const double c = c0 + mix.x * p[9] + mix.y * p[10] + mix.z * p[11];

    if (a == 0.0) {
        // Linear along this ray: one root, or none when b is 0 as well.
        if (b == 0.0) return false;
        t1 = t2 = -c / b;
    } else {
        // A discriminant of exactly 0 passes: one double root.
        const double disc = b * b - 4.0 * a * c;
        if (disc < 0.0) return false;
        const double s = std::sqrt(disc);
        t1 = (-b + s) / (2.0 * a);
        t2 = (-b - s) / (2.0 * a);
    }

    if (!keep_hit_depths(t1, t2)) return false;
    ++statistics().quadric_hits;
    return true;
}

bool Quadric::all_hits(const Ray& ray, Hit_Queue& queue) {
    double t1, t2;
    if (!intersect(ray, t1, t2)) return false;
    insert_crossings(ray, queue, t1, t2);
    return true;
}

double Quadric::value(Vec3 p) const {
    const Vec3 sq = squared_terms, mix = mixed_terms, lin = linear_terms;
    return sq.x * p.x * p.x + sq.y * p.y * p.y + sq.z * p.z * p.z + mix.x * p.x * p.y +
           mix.y * p.x * p.z + mix.z * p.y * p.z + lin.x * p.x + lin.y * p.y + lin.z * p.z +
           constant;
}

bool Quadric::inside(Vec3 point) const { return value(point) < 0.001; }

Vec3 Quadric::normal(Vec3 p) const {
    // The gradient of the polynomial.
    const Vec3 sq = squared_terms, mix = mixed_terms, lin = linear_terms;
    const Vec3 g{2.0 * sq.x * p.x + lin.x + mix.y * p.z + mix.x * p.y,
                 2.0 * sq.y * p.y + lin.y + mix.z * p.z + mix.x * p.x,
                 2.0 * sq.z * p.z + lin.z + mix.z * p.y + mix.y * p.x};
    const double len = length(g);
    // Where the gradient vanishes (the apex of a cone) any direction will do.
    if (len == 0.0) return {1.0, 0.0, 0.0};
    return g / len;
}

Shape* Quadric::copy() const {
    Quadric* c = new_quadric();
    *c = *this;
    c->next = nullptr;
    if (texture) c->texture = copy_texture(texture);
    return c;
}

void Quadric::transform_coefficients(const Transform& t) {
    // The matrix form Q, with f = P Q P^T for the row P = (x, y, z, 1).
    Matrix q = make_zero_matrix();
    q[0][0] = squared_terms.x;
    q[1][1] = squared_terms.y;
    q[2][2] = squared_terms.z;
    q[0][1] = mixed_terms.x;
    q[0][2] = mixed_terms.y;
    q[1][2] = mixed_terms.z;
    q[0][3] = linear_terms.x;
    q[1][3] = linear_terms.y;
    q[2][3] = linear_terms.z;
    q[3][3] = constant;

    // The moved surface is f(P M) = P (M Q M^T) P^T with M the inverse.
    const Matrix& m = t.inverse;
    q = matrix_multiply(matrix_multiply(m, q), matrix_transpose(m));

    // Back to coefficients: each off-diagonal pair adds into one term.
    squared_terms = {q[0][0], q[1][1], q[2][2]};
    mixed_terms = {q[0][1] + q[1][0], q[0][2] + q[2][0], q[1][2] + q[2][1]};
    linear_terms = {q[0][3] + q[3][0], q[1][3] + q[3][1], q[2][3] + q[3][2]};
    constant = q[3][3];
}

void Quadric::translate(Vec3 v) {
    transform_coefficients(make_translation(v));
    translate_texture(texture, v);
}

void Quadric::rotate(Vec3 v) {
    transform_coefficients(make_rotation(v));
    rotate_texture(texture, v);
}

void Quadric::scale(Vec3 v) {
    transform_coefficients(make_scaling(v));
    scale_texture(texture, v);
}

void Quadric::invert() {
    squared_terms = -squared_terms;
    mixed_terms = -mixed_terms;
    linear_terms = -linear_terms;
    constant = -constant;
}

void Quadric::prepare_eye_ray(Vec3 o) {
    eye_constant = origin_constant(*this, o, {o.x * o.x, o.y * o.y, o.z * o.z});
    eye_cached = true;
}

} // namespace orv
