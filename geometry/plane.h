#pragma once

#include "core/ray.h"
#include "geometry/object.h"

namespace orv {

// The half-space N . P + distance <= 0: a plane whose inside is the side the
// normal points away from.
class Plane : public Primitive {
public:
    Plane() : Primitive(PLANE_TYPE) {}

    bool all_hits(const Ray& ray, Hit_Queue& queue) override;
    bool inside(Vec3 point) const override;
    Vec3 normal(Vec3 point) const override;
    Shape* copy() const override;
    void translate(Vec3 offset) override;
    void rotate(Vec3 angles) override;
    void scale(Vec3 factors) override;
    void invert() override;
    void prepare_eye_ray(Vec3 origin) override;

    // The depth where the ray meets the plane, or false (counted in the
    // plane statistics).
    bool intersect(const Ray& ray, double& depth) const;

    Vec3 normal_vector{0.0, 1.0, 0.0}; // as written; unit length only after a scale
    double distance = 0.0;

    // Kept for the eye ray, whose origin is fixed for the picture.
    double eye_value = 0.0; // -(N . origin + distance)
    bool eye_cached = false;
};

// The plane y = 0, owned by the scene.
Plane* new_plane();

// The depth at which the ray meets the plane N . P + distance = 0, or false
// when the ray runs parallel to it or the depth lies outside 0.001 to 1e7.
// The eye ray uses eye_value once it is filled; every other ray computes it.
// Shared by planes and triangles.
inline bool plane_depth(const Ray& ray, Vec3 normal, double distance, double eye_value,
                        bool eye_cached, double& depth) {
    // The parallel test works on the stored normal, unit length or not.
    const double n = dot(normal, ray.direction);
    if (-0.001 < n && n < 0.001) return false;
    const double t = ray.is_eye_ray && eye_cached ? eye_value / n
                                                  : -(distance + dot(normal, ray.origin)) / n;
    if (t < 0.001 || t > 10000000.0) return false;
    depth = t;
    return true;
}

} // namespace orv
