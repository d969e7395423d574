#pragma once

#include "core/transform.h"
#include "geometry/object.h"

#include <array>
#include <span>

namespace orv {

constexpr int QUARTIC_TERMS = 35;

// The surface f(x, y, z) = 0 of a polynomial of degree at most four.
//
// The terms x^i y^j z^k (i + j + k <= 4) stand in a fixed order, numbered from
// 1: by the exponent of x from 4 down to 0, then of y, then of z, each from
// high to low. Term 1 is x^4, 2 x^3 y, 3 x^3 z, 4 x^3, 5 x^2 y^2, ... 11 x y^3,
// ... 21 y^4, ... 31 z^4, 32 z^3, 33 z^2, 34 z and 35 the constant.
class Quartic : public Primitive {
  public:
    Quartic() : Primitive(QUARTIC_TYPE) {}

    bool all_hits(const Ray& ray, Hit_Queue& queue) override;
    bool inside(Vec3 point) const override;
    Vec3 normal(Vec3 point) const override;
    Shape* copy() const override;
    void translate(Vec3 offset) override;
    void rotate(Vec3 angles) override;
    void scale(Vec3 factors) override;
    void invert() override;

    // The coefficient of term n, numbered from 1 as above.
    double& coefficient(int term) { return coefficients[term - 1]; }
    double coefficient(int term) const { return coefficients[term - 1]; }

    // f at a point.
    double value(Vec3 point) const;

    // coefficients[n - 1] belongs to term n.
    std::array<double, QUARTIC_TERMS> coefficients{};
};

// A quartic with every coefficient 0, owned by the scene.
Quartic* new_quartic();

// The number (1 to 35) of the term x^i y^j z^k. Exponents out of range end the run.
int roll_term_indices(int i, int j, int k);

// f along the ray, c[0] t^4 + c[1] t^3 + c[2] t^2 + c[3] t + c[4].
std::array<double, 5> quartic_ray_coefficients(const Ray& ray, const Quartic& quartic);

// The real roots of f along the ray, as the quartic solver gives them; returns
// their number (0 to 4).
int quartic_ray_polynomial(const Ray& ray, const Quartic& quartic, std::span<double, 4> roots);

// Rewrites the coefficients so that the new surface is f(P x m) = 0. m is a
// scratch copy: entries within 1e-5 of 0 are cleaned to 0 first.
void transform_quartic(Quartic& quartic, Matrix m);

} // namespace orv
