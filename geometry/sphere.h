#pragma once

#include "geometry/object.h"

namespace orv {

class Sphere : public Primitive {
public:
    Sphere() : Primitive(SPHERE_TYPE) {}

    bool all_hits(const Ray& ray, Hit_Queue& queue) override;
    bool inside(Vec3 point) const override;
    Vec3 normal(Vec3 point) const override;
    Shape* copy() const override;
    void translate(Vec3 offset) override;
    void rotate(Vec3 angles) override;
    void scale(Vec3 factors) override;
    void invert() override;
    void prepare_eye_ray(Vec3 origin) override;

    // The two depths where the ray meets the sphere (equal when it starts
    // inside), or false.
    bool intersect(const Ray& ray, double& near, double& far) const;

    // Sets the radius with the two values that follow it.
    void set_radius(double r);

    Vec3 centre{0.0, 0.0, 0.0};
    double radius = 1.0;          // negative after a scale by a negative factor
    double radius_squared = 1.0;
    double inverse_radius = 1.0;

    // Kept for the eye ray, whose origin is fixed for the picture.
    Vec3 eye_offset;              // centre - origin
    double eye_distance_squared = 0.0;
    bool eye_inside = false;
    bool eye_cached = false;
    bool inverted = false;
};

// A unit sphere at the origin, owned by the scene.
Sphere* new_sphere();

} // namespace orv
