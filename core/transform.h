#pragma once

#include "core/vec3.h"

#include <array>

namespace orv {

// 4 x 4, row by row: m[r][c]. A point is the row (x, y, z, 1) multiplied on
// the left, so the translation of a matrix is its last row, and a x b applies
// a first and then b.
using Matrix = std::array<std::array<double, 4>, 4>;

// A transformation and its inverse, always built together: nothing is ever
// inverted by a general matrix inversion.
struct Transform {
    Matrix matrix;
    Matrix inverse;
};

// Degrees to radians, with the factor the program has always used (not the
// closest double to pi / 180).
constexpr double DEGREES = 0.01745329252049885;

Matrix make_zero_matrix();
Matrix make_identity();
Matrix matrix_multiply(const Matrix& a, const Matrix& b);
Matrix matrix_transpose(const Matrix& m);

Vec3 transform_point(Vec3 point, const Matrix& m);
inline Vec3 transform_point(Vec3 point, const Transform& t) { return transform_point(point, t.matrix); }
inline Vec3 inverse_transform_point(Vec3 point, const Transform& t) {
    return transform_point(point, t.inverse);
}

Transform identity_transform();
Transform make_scaling(Vec3 factors);
Transform make_translation(Vec3 offset);
Transform make_rotation(Vec3 angles); // degrees about x, then y, then z

// t becomes t followed by m.
void compose_transform(Transform& t, const Transform& m);

// A new identity Transform owned by the scene.
Transform* new_transform();

} // namespace orv
