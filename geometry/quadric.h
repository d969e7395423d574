#pragma once

#include "geometry/object.h"

namespace orv {

struct Transform;

// The surface A x^2 + B y^2 + C z^2 + D xy + E xz + F yz + G x + H y + I z + J = 0,
// inside where the polynomial is below 0.001.
class Quadric : public Primitive {
public:
    Quadric() : Primitive(QUADRIC_TYPE) {}

    bool all_hits(const Ray& ray, Hit_Queue& queue) override;
    bool inside(Vec3 point) const override;
    Vec3 normal(Vec3 point) const override;
    Shape* copy() const override;
    void translate(Vec3 offset) override;
    void rotate(Vec3 angles) override;
    void scale(Vec3 factors) override;
    void invert() override;
    void prepare_eye_ray(Vec3 origin) override;

    // The two depths where the ray meets the surface (equal when only one lies
    // in range, or at a double root), or false; counted in the quadric
    // statistics. Fills the ray's quadric products when they are not valid.
    bool intersect(const Ray& ray, double& near, double& far) const;

    // The polynomial at the point.
    double value(Vec3 point) const;

    Vec3 squared_terms{1.0, 1.0, 1.0}; // A, B, C
    Vec3 mixed_terms{0.0, 0.0, 0.0};   // D (xy), E (xz), F (yz)
    Vec3 linear_terms{0.0, 0.0, 0.0};  // G, H, I
    double constant = 1.0;             // J

    // Whether any of A to F is non-zero: set by the parser, never recomputed.
    // Without it the t^2 coefficient is taken as 0.
    bool quadratic = false;

    // Kept for the eye ray, whose origin is fixed for the picture: the part of
    // the constant coefficient without the mixed terms.
    double eye_constant = 0.0;
    bool eye_cached = false;

private:
    // The surface moved by t: its polynomial becomes f(P x t.inverse).
    void transform_coefficients(const Transform& t);
};

// The quadric x^2 + y^2 + z^2 + 1 (no real points), marked not quadratic,
// owned by the scene.
Quadric* new_quadric();

} // namespace orv
