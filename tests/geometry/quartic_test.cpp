#include "geometry/quartic.h"

#include "core/fatal_error.h"
#include "core/statistics.h"
#include "core/transform.h"
#include "geometry/shapes.h"
#include "texture/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

// The suite is named after the shape; the shape itself is always written
// orv::Quartic here.
namespace {

using orv::Ray;
using orv::Vec3;
using orv::testing::ray_from;

class Quartic : public ::testing::Test {
  protected:
    void SetUp() override {
        orv::testing::reset_scene();
        orv::statistics() = orv::Statistics{};
    }
    void TearDown() override { orv::testing::reset_scene(); }
};

// A quartic from (term number, coefficient) pairs; all other terms are 0.
orv::Quartic* quartic_of(std::initializer_list<std::pair<int, double>> terms) {
    orv::Quartic* q = orv::new_quartic();
    for (const auto& [term, value] : terms)
        q->coefficient(term) = value;
    return q;
}

// x^2 + y^2 + z^2 - 1.
orv::Quartic* unit_sphere() {
    return quartic_of({{10, 1}, {26, 1}, {33, 1}, {35, -1}});
}

// x^4: the plane x = 0 counted four times, with no gradient on it.
orv::Quartic* fourfold_plane() {
    return quartic_of({{1, 1}});
}

// x y^3 - 1.
orv::Quartic* x_y_cubed() {
    return quartic_of({{11, 1}, {35, -1}});
}

// x^4 + y^4 + z^4 - 16, a rounded box symmetric about the origin.
orv::Quartic* rounded_box() {
    return quartic_of({{1, 1}, {21, 1}, {31, 1}, {35, -16}});
}

// x^2 + y^2 - z^2, a double cone with its tip at the origin.
orv::Quartic* cone() {
    return quartic_of({{10, 1}, {26, 1}, {33, -1}});
}

// The torus about the z axis with radii R (to the middle of the tube) and r
// (of the tube): (x^2 + y^2 + z^2 + R^2 - r^2)^2 - 4 R^2 (x^2 + y^2), which is
// x^4 + y^4 + z^4 + 2 x^2 y^2 + 2 x^2 z^2 + 2 y^2 z^2
//     + (2 K - 4 R^2)(x^2 + y^2) + 2 K z^2 + K^2 with K = R^2 - r^2.
constexpr double R = 2.0, r = 0.5;

orv::Quartic* torus() {
    const double k = R * R - r * r;
    return quartic_of({{1, 1},                  // x^4
                       {5, 2},                  // x^2 y^2
                       {8, 2},                  // x^2 z^2
                       {10, 2 * k - 4 * R * R}, // x^2
                       {21, 1},                 // y^4
                       {24, 2},                 // y^2 z^2
                       {26, 2 * k - 4 * R * R}, // y^2
                       {31, 1},                 // z^4
                       {33, 2 * k},             // z^2
                       {35, k * k}});           // 1
}

// The distance from a point to that torus, below 0 inside the tube.
double torus_distance(Vec3 p) {
    const double ring = std::sqrt(p.x * p.x + p.y * p.y) - R;
    return std::sqrt(ring * ring + p.z * p.z) - r;
}

// The depths of the hits the shape puts into a queue, nearest first.
std::vector<double> hit_depths(orv::Quartic& q, const Ray& ray) {
    orv::Pooled_Queue queue;
    q.all_hits(ray, *queue);
    std::vector<double> depths;
    for (std::uint32_t i = 1; i <= queue->count; ++i)
        depths.push_back(queue->entries[i].depth);
    std::sort(depths.begin(), depths.end());
    return depths;
}

TEST_F(Quartic, TermNumbersRunFromXToTheFourthToTheConstant) {
    struct Case {
        int i, j, k, term;
    };
    const Case cases[] = {
        {4, 0, 0, 1},  {3, 1, 0, 2},  {3, 0, 1, 3},  {3, 0, 0, 4},  {2, 2, 0, 5},  {2, 1, 1, 6},
        {2, 0, 0, 10}, {1, 3, 0, 11}, {1, 1, 1, 15}, {1, 0, 0, 20}, {0, 4, 0, 21}, {0, 2, 0, 26},
        {0, 1, 2, 28}, {0, 0, 4, 31}, {0, 0, 2, 33}, {0, 0, 1, 34}, {0, 0, 0, 35},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orv::roll_term_indices(c.i, c.j, c.k), c.term) << c.i << c.j << c.k;

    // Every monomial of degree 4 or less has a number of its own, in the
    // descending order of the exponents of x, y, z and the constant factor.
    std::vector<std::vector<int>> by_number(36);
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; i + j <= 4; ++j)
            for (int k = 0; i + j + k <= 4; ++k) {
                const int term = orv::roll_term_indices(i, j, k);
                ASSERT_TRUE(term >= 1 && term <= 35);
                EXPECT_TRUE(by_number[term].empty()) << "term " << term << " twice";
                by_number[term] = {i, j, k, 4 - i - j - k};
            }
    for (int term = 2; term <= 35; ++term)
        EXPECT_GT(by_number[term - 1], by_number[term]);
}

TEST_F(Quartic, ExponentsOutOfRangeEndTheRun) {
    struct Case {
        int i, j, k;
        const char* message;
    };
    const Case cases[] = {
        {5, 0, 0, "Error in 'roll_term_indices': i = 5, j = 0, k = 0, l = -1\n"},
        {2, 2, 2, "Error in 'roll_term_indices': i = 2, j = 2, k = 2, l = -2\n"},
        {-1, 0, 0, "Error in 'roll_term_indices': i = -1, j = 0, k = 0, l = 5\n"},
        {0, 0, -2, "Error in 'roll_term_indices': i = 0, j = 0, k = -2, l = 6\n"},
    };
    for (const Case& c : cases) {
        try {
            orv::roll_term_indices(c.i, c.j, c.k);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const orv::Fatal_Error& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.stream(), orv::Stream::out);
            EXPECT_EQ(e.status(), 1);
        }
    }
}

TEST_F(Quartic, RayPolynomialAndHits) {
    struct Case {
        const char* name;
        orv::Quartic* (*shape)();
        Vec3 origin, direction;
        std::array<double, 5> polynomial; // t^4 first
        std::vector<double> depths;
        int quartic_hits;
    };
    // clang-format off
    const Case cases[] = {
        {"sphere from outside: a quadratic", unit_sphere, {0, 0, -5}, {0, 0, 1}, {0, 0, 1, -10, 24}, {4, 6}, 1},
        {"sphere from its centre", unit_sphere, {0, 0, 0}, {0, 0, 1}, {0, 0, 1, 0, -1}, {1}, 1},
        {"sphere behind the ray: roots, no hits", unit_sphere, {0, 0, 5}, {0, 0, 1}, {0, 0, 1, 10, 24}, {}, 1},
        {"sphere missed", unit_sphere, {2, 0, -5}, {0, 0, 1}, {0, 0, 1, -10, 28}, {}, 0},
        {"sphere touched: a double root, one hit", unit_sphere, {1, 0, -5}, {0, 0, 1}, {0, 0, 1, -10, 25}, {5}, 1},
        {"leaving the surface: root 0 dropped", unit_sphere, {0, 0, -1}, {0, 0, 1}, {0, 0, 1, -2, 0}, {2}, 1},
        {"x y^3 = 1 along y", x_y_cubed, {1, 0, 0}, {0, 1, 0}, {0, 1, 0, 0, -1}, {1}, 1},
        {"x y^3 = 1 along x", x_y_cubed, {0, 1, 0}, {1, 0, 0}, {0, 0, 0, 1, -1}, {1}, 1},
        {"x^4 = 0: a fourfold root", fourfold_plane, {-1, 0, 0}, {1, 0, 0}, {1, -4, 6, -4, 1}, {1}, 1},
        {"x^4 + y^4 + z^4 = 16 from its centre", rounded_box, {0, 0, 0}, {1, 0, 0}, {1, 0, 0, 0, -16}, {2}, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        orv::Quartic* q = c.shape();
        const Ray ray = ray_from(c.origin, c.direction);
        EXPECT_EQ(orv::quartic_ray_coefficients(ray, *q), c.polynomial) << c.name;
        orv::statistics() = orv::Statistics{};
        const std::vector<double> depths = hit_depths(*q, ray);
        ASSERT_EQ(depths.size(), c.depths.size()) << c.name;
        for (std::size_t i = 0; i < depths.size(); ++i)
            EXPECT_NEAR(depths[i], c.depths[i], 1e-12) << c.name;
        EXPECT_EQ(orv::statistics().quartic_tests, 1) << c.name;
        EXPECT_EQ(orv::statistics().quartic_hits, c.quartic_hits) << c.name;
    }
}

TEST_F(Quartic, HitsCarryOwnerPointAndShape) {
    orv::Quartic* q = unit_sphere();
    orv::Object* o = orv::testing::object_of(q);
    const std::optional<orv::Hit> hit = o->first_hit(ray_from({0, 0, -5}, {0, 0, 1}));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->depth, 4.0);
    EXPECT_EQ(hit->point, (Vec3{0, 0, -1}));
    EXPECT_EQ(hit->object, o);
    EXPECT_EQ(hit->shape, q);
}

TEST_F(Quartic, InsideIsBelowTheToleranceAndInverseTurnsIt) {
    orv::Quartic* q = unit_sphere();
    struct Case {
        Vec3 point;
        bool inside, inside_inverted;
    };
    const Case cases[] = {
        {{0, 0, 0}, true, false},      // f = -1
        {{2, 0, 0}, false, true},      // f = 3
        {{1, 0, 0}, true, true},       // f = 0: within the tolerance both ways
        {{1.0004, 0, 0}, true, true},  // f = 0.0008
        {{1.0006, 0, 0}, false, true}, // f = 0.0012
    };
    for (const Case& c : cases)
        EXPECT_EQ(q->inside(c.point), c.inside) << c.point.x;
    q->invert();
    EXPECT_EQ(q->coefficient(35), 1.0);
    EXPECT_EQ(q->coefficient(10), -1.0);
    for (const Case& c : cases)
        EXPECT_EQ(q->inside(c.point), c.inside_inverted) << c.point.x;
    // The surface and so its hits stay where they were.
    EXPECT_EQ(hit_depths(*q, ray_from({0, 0, -5}, {0, 0, 1})), (std::vector<double>{4, 6}));
}

TEST_F(Quartic, NormalIsTheUnitGradient) {
    struct Case {
        const char* name;
        orv::Quartic* (*shape)();
        Vec3 point, normal;
    };
    const Case cases[] = {
        {"sphere", unit_sphere, {0, 0, -1}, {0, 0, -1}},
        {"sphere, off an axis", unit_sphere, {0.6, 0.8, 0}, {0.6, 0.8, 0}},
        {"torus, outer equator", torus, {R + r, 0, 0}, {1, 0, 0}},
        {"torus, inner equator", torus, {0, R - r, 0}, {0, -1, 0}},
        {"torus, top of the tube", torus, {0, -R, r}, {0, 0, 1}},
        {"x^4 = 0 where its gradient vanishes", fourfold_plane, {0, 3, 4}, {1, 0, 0}},
        {"the cone at its tip", cone, {0, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const Vec3 n = c.shape()->normal(c.point);
        EXPECT_NEAR(n.x, c.normal.x, 1e-12) << c.name;
        EXPECT_NEAR(n.y, c.normal.y, 1e-12) << c.name;
        EXPECT_NEAR(n.z, c.normal.z, 1e-12) << c.name;
    }
}

TEST_F(Quartic, TransformationsRewriteTheCoefficientsWithoutLeftovers) {
    using Move = void (orv::Quartic::*)(Vec3);
    struct Case {
        const char* name;
        std::vector<std::pair<Move, Vec3>> moves;
        std::vector<std::pair<int, double>> terms; // every other term exactly 0
    };
    const Move translate = &orv::Quartic::translate, rotate = &orv::Quartic::rotate,
               scale = &orv::Quartic::scale;
    const Case cases[] = {
        {"translate <1 0 0>: (x - 1)^4 - 1",
         {{translate, {1, 0, 0}}},
         {{1, 1}, {4, -4}, {10, 6}, {20, -4}}},
        {"rotate <0 0 90>: y^4 - 1", {{rotate, {0, 0, 90}}}, {{21, 1}, {35, -1}}},
        {"rotate <0 90 0>: z^4 - 1", {{rotate, {0, 90, 0}}}, {{31, 1}, {35, -1}}},
        {"rotate <0 0 90> twice: x^4 - 1",
         {{rotate, {0, 0, 90}}, {rotate, {0, 0, 90}}},
         {{1, 1}, {35, -1}}},
        {"scale <2 1 1>: x^4 / 16 - 1", {{scale, {2, 1, 1}}}, {{1, 0.0625}, {35, -1}}},
        {"translate there and back",
         {{translate, {0.5, -3, 2}}, {translate, {-0.5, 3, -2}}},
         {{1, 1}, {35, -1}}},
    };
    for (const Case& c : cases) {
        orv::Quartic* q = quartic_of({{1, 1}, {35, -1}}); // x^4 - 1
        for (const auto& [move, v] : c.moves)
            (q->*move)(v);
        std::array<double, orv::QUARTIC_TERMS> expected{};
        for (const auto& [term, value] : c.terms)
            expected[term - 1] = value;
        for (int term = 1; term <= orv::QUARTIC_TERMS; ++term)
            EXPECT_EQ(q->coefficient(term), expected[term - 1]) << c.name << ", term " << term;
    }
}

TEST_F(Quartic, TransformedSurfaceMovesWithTheTransformation) {
    // f of the moved quartic at a moved point is f of the first at the point.
    orv::Quartic* q = torus();
    orv::Quartic* moved = static_cast<orv::Quartic*>(q->copy());
    moved->rotate({30, 45, 60});
    moved->translate({1, -2, 0.5});
    moved->scale({1.5, 1.5, 1.5});
    orv::Transform t = orv::make_rotation({30, 45, 60});
    orv::compose_transform(t, orv::make_translation({1, -2, 0.5}));
    orv::compose_transform(t, orv::make_scaling({1.5, 1.5, 1.5}));
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> place(-3, 3);
    for (int n = 0; n < 200; ++n) {
        const Vec3 p{place(random), place(random), place(random)};
        const double f = q->value(p);
        EXPECT_NEAR(moved->value(orv::transform_point(p, t)), f,
                    1e-9 * std::max(1.0, std::fabs(f)));
    }
}

TEST_F(Quartic, CopyHasItsOwnCoefficientsAndTexture) {
    orv::Quartic* q = unit_sphere();
    q->texture = orv::copy_texture(orv::new_texture());
    q->texture->pattern = orv::MARBLE_PATTERN;
    q->next = unit_sphere();
    orv::Quartic* c = static_cast<orv::Quartic*>(q->copy());
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->coefficients, q->coefficients);
    EXPECT_NE(c->texture, q->texture);
    c->translate({1, 0, 0});
    EXPECT_EQ(q->texture->transform, nullptr);
    EXPECT_NE(c->texture->transform, nullptr);
    EXPECT_EQ(q->coefficient(20), 0.0);
    EXPECT_EQ(c->coefficient(20), -2.0);
}

TEST_F(Quartic, TorusIsHitWhereATorusIs) {
    struct Case {
        const char* name;
        Vec3 origin, direction;
        std::vector<double> depths;
    };
    const double s = std::sqrt(r * r - 0.3 * 0.3); // half the tube's width at height 0.3
    const Case cases[] = {
        {"along x through the middle", {-5, 0, 0}, {1, 0, 0}, {2.5, 3.5, 6.5, 7.5}},
        {"down through the tube", {R, 0, 5}, {0, 0, -1}, {4.5, 5.5}},
        {"up through the hole", {0, 0, -5}, {0, 0, 1}, {}},
        {"along y above the middle",
         {0, -5, 0.3},
         {0, 1, 0},
         {5 - R - s, 5 - R + s, 5 + R - s, 5 + R + s}},
        {"diagonal through the middle", {-4, -3, 0}, {4, 3, 0}, {2.5, 3.5, 6.5, 7.5}},
        {"from inside the tube", {R, 0, 0}, {0, 0, 1}, {r}},
        {"over the top", {-5, 0, 0.6}, {1, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        orv::Quartic* q = torus();
        const std::vector<double> depths = hit_depths(*q, ray_from(c.origin, c.direction));
        ASSERT_EQ(depths.size(), c.depths.size()) << c.name;
        for (std::size_t i = 0; i < depths.size(); ++i)
            EXPECT_NEAR(depths[i], c.depths[i], 1e-9) << c.name;
    }
}

// The roots of the torus distance along the ray in (0.001, 20): where it
// changes sign between samples, refined by bisection in long double. Rays
// that come within GRAZE of the surface without crossing it are left out:
// there the two methods may rightly disagree about a touch.
constexpr double GRAZE = 0.01;

bool torus_roots(const Ray& ray, const orv::Matrix& to_torus, std::vector<double>& roots) {
    auto distance = [&](long double t) {
        const Vec3 p = ray.origin + static_cast<double>(t) * ray.direction;
        return static_cast<long double>(torus_distance(orv::transform_point(p, to_torus)));
    };
    constexpr long double STEP = 0.01L;
    roots.clear();
    long double t0 = 0.001L, d0 = distance(t0), before = INFINITY;
    for (long double t1 = t0 + STEP; t1 < 20.0L; t0 = t1, t1 += STEP) {
        const long double d1 = distance(t1);
        if ((d0 < 0) != (d1 < 0)) {
            long double low = t0, high = t1;
            for (int n = 0; n < 80; ++n) {
                const long double mid = (low + high) / 2;
                ((distance(mid) < 0) == (d0 < 0) ? low : high) = mid;
            }
            roots.push_back(static_cast<double>(low));
        } else if ((before < 0) == (d0 < 0) && std::fabs(d0) < std::fabs(before) &&
                   std::fabs(d0) < std::fabs(d1) && std::fabs(d0) < GRAZE) {
            return false; // nearest to the surface at t0, without crossing it
        }
        before = d0;
        d0 = d1;
    }
    return true;
}

TEST_F(Quartic, TorusAgreesWithTheTorusDistanceAlongRandomRays) {
    struct Case {
        const char* name;
        Vec3 angles;      // of a ROTATE applied to the quartic
        bool across_axis; // rays at right angles to the torus's axis
    };
    // A ray across the axis sees the torus symmetric about its middle: its
    // polynomial is symmetric about one depth, which the solver must survive.
    const Case cases[] = {
        {"as written", {0, 0, 0}, false},
        {"rotate <90 0 0>", {90, 0, 0}, false},
        {"rotate <30 45 60>", {30, 45, 60}, false},
        {"as written, rays across the axis", {0, 0, 0}, true},
        {"rotate <30 45 60>, rays across the axis", {30, 45, 60}, true},
    };
    constexpr int RAYS = 300;
    for (const Case& c : cases) {
        orv::Quartic* q = torus();
        q->rotate(c.angles);
        const orv::Transform turn = orv::make_rotation(c.angles);
        std::mt19937_64 random(99);
        std::uniform_real_distribution<double> place(-3, 3), unit(-1, 1), height(-0.6, 0.6);
        int compared = 0, hits = 0;
        double worst = 0.0;
        for (int n = 0; n < RAYS; ++n) {
            // In the torus's own frame: from a point 8 away towards a point
            // near the torus.
            Vec3 from, towards;
            if (c.across_axis) {
                const double angle = unit(random) * 3.14159, z = height(random);
                from = {8 * std::cos(angle), 8 * std::sin(angle), z};
                towards = {place(random), place(random), z};
            } else {
                from = orv::normalised({unit(random), unit(random), unit(random)}) * 8.0;
                towards = {place(random), place(random), place(random) / 3};
            }
            const Vec3 world_from = orv::transform_point(from, turn);
            const Ray ray = ray_from(world_from, orv::transform_point(towards, turn) - world_from);
            std::vector<double> expected;
            if (!torus_roots(ray, turn.inverse, expected)) continue;
            ++compared;
            const std::vector<double> depths = hit_depths(*q, ray);
            ASSERT_EQ(depths.size(), expected.size()) << c.name << ", ray " << n;
            for (std::size_t i = 0; i < depths.size(); ++i) {
                worst = std::max(worst, std::fabs(depths[i] - expected[i]));
                EXPECT_NEAR(depths[i], expected[i], 1e-7) << c.name << ", ray " << n;
            }
            hits += !depths.empty();
        }
        std::printf("%s: %d rays compared, %d hit, worst depth error %.3g\n", c.name, compared,
                    hits, worst);
        EXPECT_GT(compared, RAYS * 8 / 10) << c.name;
        EXPECT_GT(hits, compared / 3) << c.name;
    }
}

} // namespace
