#pragma once

#include "geometry/object.h"

namespace orv {

// A flat triangle. The set-up (compute_triangle) finds its plane, the axis
// along which its projection is largest and an order of the vertices that lets
// every edge use the same inequality; run it after changing the vertices.
class Triangle : public Primitive {
public:
    Triangle() : Primitive(TRIANGLE_TYPE) {}

    bool all_hits(const Ray& ray, Hit_Queue& queue) override;
    bool inside(Vec3) const override { return false; } // a triangle holds no point
    Vec3 normal(Vec3 point) const override;
    Shape* copy() const override;
    void translate(Vec3 offset) override;
    void rotate(Vec3 angles) override;
    void scale(Vec3 factors) override;
    void invert() override;
    void prepare_eye_ray(Vec3 origin) override;

    // The depth where the ray meets the triangle (or, inverted, its plane
    // outside it), or false; counted in the triangle statistics.
    bool intersect(const Ray& ray, double& depth) const;

    Vec3 normal_vector{0.0, 1.0, 0.0}; // unit length after the set-up
    double distance = 0.0;             // the plane is N . P + distance = 0

    // Kept for the eye ray, whose origin is fixed for the picture.
    double eye_value = 0.0; // -(N . origin + distance)
    bool eye_cached = false;

    int dominant_axis = 0; // 0 x, 1 y, 2 z: edges are tested in the other two
    bool inverted = false;
    Vec3 p1{0.0, 0.0, 0.0};
    Vec3 p2{1.0, 0.0, 0.0};
    Vec3 p3{0.0, 1.0, 0.0};

protected:
    explicit Triangle(int type) : Primitive(type) {}
};

// A triangle whose normal is interpolated between the normals of its vertices.
class Smooth_Triangle : public Triangle {
public:
    Smooth_Triangle() : Triangle(SMOOTH_TRIANGLE_TYPE) {}

    Vec3 normal(Vec3 point) const override;
    Shape* copy() const override;
    void translate(Vec3 offset) override;
    void rotate(Vec3 angles) override;
    void scale(Vec3 factors) override;

    // Unit length; each belongs to its vertex and is swapped with it.
    Vec3 normal1{0.0, 1.0, 0.0};
    Vec3 normal2{0.0, 1.0, 0.0};
    Vec3 normal3{0.0, 1.0, 0.0};

    // G with G . (p1 - p3) = -1 and G . (X - p3) = 0 on the line through p2
    // and p3: G . (P - p1) runs from 0 at p1 to 1 on that edge.
    Vec3 edge_gradient{0.0, 0.0, 0.0};
    double edge_span = 0.0; // p3 - p2 along edge_axis
    int edge_axis = 0;
};

// The triangle (0,0,0), (1,0,0), (0,1,0) before its set-up, owned by the scene.
Triangle* new_triangle();
Smooth_Triangle* new_smooth_triangle();

// The set-up of either kind, ending with compute_smooth_triangle for a smooth
// one. Returns false for a degenerate triangle (its unnormalised normal
// shorter than 1e-9), which keeps that normal and is otherwise unchanged.
bool compute_triangle(Triangle& triangle);

// The edge gradient of a smooth triangle; part of compute_triangle, which is
// what callers use.
void compute_smooth_triangle(Smooth_Triangle& triangle);

} // namespace orv
