/*
 * Builds 4 by 4 matrices for points taken as row vectors, with the translation in row 3. Each
 * Transform pairs a matrix with its inverse, and the two are built side by side, so no general
 * matrix inversion is needed. Any change to one must be matched in the other, as compose_transform
 * does.
 */
#include "core/transform.h"

#include "core/scene.h"

#include <cmath>

namespace orv {

Matrix make_zero_matrix() {
    Matrix m;
    for (auto& row : m) row.fill(0.0);
    return m;
}

Matrix make_identity() {
    Matrix m = make_zero_matrix();
    for (int i = 0; i < 4; ++i) m[i][i] = 1.0;
    return m;
}

// The product is gathered in r, so a caller may assign it back to one of the operands, as
// make_rotation does.
Matrix matrix_multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
            r[i][j] = sum;
        }
    return r;
}

Matrix matrix_transpose(const Matrix& m) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[i][j] = m[j][i];
    return r;
}

// Moving (1, 0, 0) by a translation of (2, 3, 4) gives (3, 3, 4), the offsets coming from row 3.
Vec3 transform_point(Vec3 p, const Matrix& m) {
    // The fourth component would be computed and dropped: nothing divides by it.
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

Transform identity_transform() { return {make_identity(), make_identity()}; }

// The factors must be non-zero for the inverse to be finite; a factor of 2 puts 0.5 there.
Transform make_scaling(Vec3 s) {
    Transform t = identity_transform();
    t.matrix[0][0] = s.x;
    t.matrix[1][1] = s.y;
    t.matrix[2][2] = s.z;
    t.inverse[0][0] = 1.0 / s.x;
    t.inverse[1][1] = 1.0 / s.y;
    t.inverse[2][2] = 1.0 / s.z;
    return t;
}

Transform make_translation(Vec3 v) {
    Transform t = identity_transform();
    t.matrix[3][0] = v.x;
    t.matrix[3][1] = v.y;
    t.matrix[3][2] = v.z;
    // Subtracting from 0.0 gives +0.0 for a zero component, where a unary minus would give -0.0.
    t.inverse[3][0] = 0.0 - v.x;
    t.inverse[3][1] = 0.0 - v.y;
    t.inverse[3][2] = 0.0 - v.z;
    return t;
}

// A turn of 90 about z takes (1, 0, 0) to (0, 1, 0), up to rounding.
Transform make_rotation(Vec3 a) {
    const double x = a.x * DEGREES, y = a.y * DEGREES, z = a.z * DEGREES;
    const double cx = std::cos(x), sx = std::sin(x);
    const double cy = std::cos(y), sy = std::sin(y);
    const double cz = std::cos(z), sz = std::sin(z);

    // About x first, then y, then z; each inverse is its transpose.
    Matrix rx = make_identity();
    rx[1][1] = cx;
    rx[1][2] = sx;
    rx[2][1] = -sx;
    rx[2][2] = cx;
    Transform t{rx, matrix_transpose(rx)};

    Matrix ry = make_identity();
    ry[0][0] = cy;
    ry[0][2] = -sy;
    ry[2][0] = sy;
    ry[2][2] = cy;
    t.matrix = matrix_multiply(t.matrix, ry);
    // The inverse of a product reverses its factors, so the newest one goes in front.
    t.inverse = matrix_multiply(matrix_transpose(ry), t.inverse);

    Matrix rz = make_identity();
    rz[0][0] = cz;
    rz[0][1] = sz;
    rz[1][0] = -sz;
    rz[1][1] = cz;
    t.matrix = matrix_multiply(t.matrix, rz);
    t.inverse = matrix_multiply(matrix_transpose(rz), t.inverse);
    return t;
}

// Appends m, so a point goes through the old t first. Order matters: scaling by 2 and then moving
// by 3 takes x = 1 to 5, the reverse takes it to 8.
void compose_transform(Transform& t, const Transform& m) {
    t.matrix = matrix_multiply(t.matrix, m.matrix);
    t.inverse = matrix_multiply(m.inverse, t.inverse);
}

// The record belongs to the scene's arena, so callers must not delete it.
Transform* new_transform() { return scene().records.make<Transform>(identity_transform()); }

} // namespace orv
