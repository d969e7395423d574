/*
 * Checks that rotations, translations and scalings move points as expected, and that the inverse
 * matrix carried in the same Transform takes them back. Rotations are compared within a tolerance,
 * while cases built from small whole numbers are compared exactly.
 */
#include "core/transform.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// The degree factor is not exactly pi / 180: a quarter turn leaves about 5e-11.
void expect_near(Vec3 actual, Vec3 expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(Transform, RotationsTurnByTheRightHandRule) {
    struct Case {
        Vec3 angles, point, expected;
    };
    // The fourth case fixes the order of the angles: turning (1, 0, 0) about x leaves it, about y
    // gives (0, 0, -1), and about z leaves that. The other five orders end elsewhere.
    const Case cases[] = {
        {{0, 0, 90}, {1, 0, 0}, {0, 1, 0}},
        {{90, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 90, 0}, {0, 0, 1}, {1, 0, 0}},
        {{90, 90, 90}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        const Transform t = make_rotation(c.angles);
        expect_near(transform_point(c.point, t), c.expected);
        expect_near(inverse_transform_point(c.expected, t), c.point);
    }
    const Transform none = make_rotation({0, 0, 0});
    EXPECT_EQ(none.matrix, make_identity());
    EXPECT_EQ(none.inverse, make_identity());
}

TEST(Transform, TranslationAndItsInverse) {
    const Transform t = make_translation({10, 20, 30});
    const Vec3 moved = transform_point({1, 2, 3}, t);
    EXPECT_EQ(moved, (Vec3{11, 22, 33}));
    EXPECT_EQ(inverse_transform_point(moved, t), (Vec3{1, 2, 3}));
}

TEST(Transform, ComposeAppliesTheFirstTransformFirst) {
    // The origin moves to 1 and is then doubled to 2; scaling first would give 1.
    Transform t = make_translation({1, 0, 0});
    compose_transform(t, make_scaling({2, 2, 2}));
    EXPECT_EQ(transform_point({0, 0, 0}, t), (Vec3{2, 0, 0}));
    EXPECT_EQ(inverse_transform_point({2, 0, 0}, t), (Vec3{0, 0, 0}));
}

TEST(Transform, MultiplyIntoAnOperandGivesTheSameProduct) {
    Matrix a = make_rotation({10, 20, 30}).matrix, b = make_translation({1, 2, 3}).matrix;
    // Puts an entry off the diagonal of the rotation part, so that b is more than a plain
    // translation.
    b[0][1] = 0.5;
    const Matrix separate = matrix_multiply(a, b);
    Matrix into_a = a;
    into_a = matrix_multiply(into_a, b);
    Matrix into_b = b;
    into_b = matrix_multiply(a, into_b);
    EXPECT_EQ(into_a, separate);
    EXPECT_EQ(into_b, separate);
    EXPECT_EQ(matrix_transpose(matrix_transpose(a)), a);
}

TEST(Transform, ScalingByZeroIsNotRefused) {
    const Transform t = make_scaling({0, 1, 2});
    // The inverse holds the reciprocals, 1/0 and 1/2, and the zero factor passes through as
    // infinity.
    EXPECT_TRUE(std::isinf(t.inverse[0][0]));
    EXPECT_EQ(t.inverse[2][2], 0.5);
}

} // namespace
} // namespace orv
