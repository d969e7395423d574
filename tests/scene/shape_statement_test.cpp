/*
 * Parses single shape statements for planes, triangles, quadrics and quartics and checks the
 * stored fields and the errors for malformed text. Valid shapes are wrapped in an OBJECT, parsed
 * by the fixture and fetched from the head of the object list. Texts meant to fail go through
 * error_of(), which returns the fatal message. Reported line numbers start at 0.
 */
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/quartic.h"
#include "geometry/triangle.h"
#include "parser_fixture.h"

namespace orv {
namespace {

using namespace orv::testing;
using ShapeStatement = Parser_Test;

// The cast is unchecked, so T must match the statement parsed. Objects go in at the head of the
// list, which makes this the shape of the last one written.
template <class T> T* shape_of(Scene& sc) {
    return static_cast<T*>(static_cast<Object*>(sc.objects)->shape);
}

std::string object_with(const std::string& shape) { return "OBJECT " + shape + " END_OBJECT"; }

TEST_F(ShapeStatement, PlanesKeepTheirNormalAsWritten) {
    Plane* p = shape_of<Plane>(parse(object_with("PLANE <0 1 0> 2 END_PLANE")));
    EXPECT_EQ(p->normal_vector, (Vec3{0, 1, 0}));
    // The distance is stored with its sign reversed.
    EXPECT_EQ(p->distance, -2);
    reset_scene();
    Plane* q = shape_of<Plane>(parse(object_with("PLANE <0 2 0> 2 END_PLANE")));
    EXPECT_EQ(q->normal_vector, (Vec3{0, 2, 0}));
    // The normal keeps its length of 2, so the surface lies where 2y = 2: y = 0.5 is inside and y
    // = 1.5 is outside.
    EXPECT_TRUE(q->inside({0, 0.5, 0}));
    EXPECT_FALSE(q->inside({0, 1.5, 0}));
}

// Corners and normals alternate in the text. Each normal is divided by its length, 5 for <3 4 0>,
// so one without length is refused. END_TRIANGLE also closes the statement, but the message names
// END_SMOOTH_TRIANGLE.
TEST_F(ShapeStatement, SmoothTrianglesHaveUnitNormalsAndTwoEndWords) {
    Smooth_Triangle* t = shape_of<Smooth_Triangle>(parse(object_with(
        "SMOOTH_TRIANGLE <0 0 0> <0 0 5> <1 0 0> <0 0 -2> <0 1 0> <3 4 0> END_TRIANGLE")));
    EXPECT_EQ(t->normal1, (Vec3{0, 0, 1}));
    EXPECT_EQ(t->normal2, (Vec3{0, 0, -1}));
    EXPECT_EQ(t->normal3, (Vec3{0.6, 0.8, 0}));
    EXPECT_EQ(error_of(object_with("SMOOTH_TRIANGLE <0 0 0> <0 0 1> <1 0 0> <0 0 1> <0 1 0> <0 0 1> "
                                   "END_SPHERE")),
              "Error in file scene.dat line 0\nEND_SMOOTH_TRIANGLE expected but END_SPHERE found instead\n");
    EXPECT_EQ(error_of(object_with("SMOOTH_TRIANGLE <0 0 0> <0 0 0> <1 0 0> <0 0 1> <0 1 0> <0 0 1> "
                                   "END_SMOOTH_TRIANGLE")),
              "Error in file scene.dat line 0\nA SMOOTH_TRIANGLE normal has no length\n");
}

TEST_F(ShapeStatement, QuadricsKnowWhetherTheyAreQuadratic) {
    Quadric* sphere = shape_of<Quadric>(parse(object_with("QUADRIC <1 1 1> <0 0 0> <0 0 0> -1 END_QUADRIC")));
    EXPECT_TRUE(sphere->quadratic);
    EXPECT_EQ(sphere->constant, -1);
    reset_scene();
    // Only the linear term is left, the plane y = 0, so the quadratic flag must be off.
    Quadric* plane = shape_of<Quadric>(parse(object_with("QUADRIC <0 0 0> <0 0 0> <0 1 0> 0 END_QUADRIC")));
    EXPECT_FALSE(plane->quadratic);
    EXPECT_EQ(plane->linear_terms, (Vec3{0, 1, 0}));
}

TEST_F(ShapeStatement, DegenerateTrianglesAreAllListedBeforeTheRunStops) {
    const std::string text =
        "OBJECT TRIANGLE <0 0 0> <1 1 1>\n <2 2 2> END_TRIANGLE END_OBJECT\n"
        "DECLARE Flat = TRIANGLE <0 0 0> <1 0 0> <2 0 0> END_TRIANGLE\n"
        "OBJECT TRIANGLE Flat END_TRIANGLE END_OBJECT\n"
        "OBJECT TRIANGLE <0 0 0> <1 0 0> <0 1 0> END_TRIANGLE END_OBJECT\n"
        "DECLARE P = <5 5 5>\nOBJECT TRIANGLE <5 5 5> <5 5 5> P END_TRIANGLE END_OBJECT\n";
    // Each bad triangle goes to the message sink while reading carries on; the exception follows
    // at the end and carries only this sentence.
    EXPECT_EQ(error_of(text), "Cannot continue due to degenerate triangles.\n");
    // The declared one is tested when declared, not when copied.
    EXPECT_EQ(capture_.err, "Degenerate triangle on line 1.  Please remove.\n"
                            "Degenerate triangle on line 2.  Please remove.\n"
                            "Degenerate triangle on line 6.  Please remove.\n");
}

TEST_F(ShapeStatement, HeadsAndModifiers) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"DECLARE Floor = PLANE <0 1 0> 0 END_PLANE " + object_with("SPHERE Floor END_SPHERE"),
         "Error in file scene.dat line 0\nIdentifier Floor is the wrong type\n"},
        {object_with("PLANE 1 END_PLANE"), "Error in file scene.dat line 0\n< expected but FLOAT found instead\n"},
        {object_with("PLANE <0 1 0> 0 TILE2 END_PLANE"),
         "Error in file scene.dat line 0\nEND_PLANE expected but TILE2 found instead\n"},
        {object_with("QUADRIC <1 1 1> <0 0 0> <0 0 0> END_QUADRIC"),
         "Error in file scene.dat line 0\nFLOAT expected but END_QUADRIC found instead\n"},
        {object_with("TRIANGLE <0 0 0> <1 0 0> <0 1 0> END_PLANE"),
         "Error in file scene.dat line 0\nEND_TRIANGLE expected but END_PLANE found instead\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

} // namespace
} // namespace orv

namespace orv {
namespace {

using QuarticStatement = orv::testing::Parser_Test;

std::string numbers(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += std::to_string(i) + " ";
    return text;
}

// A polynomial of degree four in x, y and z has 35 coefficients, and coefficient() counts them
// from 1. One too few or too many shows up at the closing bracket.
TEST_F(QuarticStatement, ThirtyFiveCoefficientsInTheOrderWritten) {
    Scene& sc = parse("OBJECT QUARTIC <" + numbers(35) + "> END_QUARTIC END_OBJECT");
    const Quartic* q = static_cast<Quartic*>(static_cast<Object*>(sc.objects)->shape);
    EXPECT_EQ(q->coefficient(1), 1);
    EXPECT_EQ(q->coefficient(35), 35);
    EXPECT_EQ(error_of("OBJECT QUARTIC <" + numbers(34) + "> END_QUARTIC END_OBJECT"),
              "Error in file scene.dat line 0\nFLOAT expected but > found instead\n");
    EXPECT_EQ(error_of("OBJECT QUARTIC <" + numbers(36) + "> END_QUARTIC END_OBJECT"),
              "Error in file scene.dat line 0\n> expected but FLOAT found instead\n");
}

} // namespace
} // namespace orv
