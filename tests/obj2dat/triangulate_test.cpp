#include "obj2dat/triangulate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace orv {
namespace {

std::vector<Vec3> in_xy(const std::vector<std::pair<double, double>>& corners) {
    std::vector<Vec3> points;
    for (auto [x, y] : corners)
        points.push_back({x, y, 0.0});
    return points;
}

// Twice the signed area in the xy plane.
double turn(Vec3 a, Vec3 b, Vec3 c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double polygon_area(const std::vector<Vec3>& p) {
    double twice = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec3 a = p[i], b = p[(i + 1) % p.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2.0;
}

TEST(Triangulate, ConvexPolygonsBecomeAFanFromTheFirstCorner) {
    std::vector<Corner_Triple> t;
    triangulate(in_xy({{0, 0}, {2, 0}, {2, 2}, {0, 2}}), t);
    EXPECT_EQ(t, (std::vector<Corner_Triple>{{0, 1, 2}, {0, 2, 3}}));
    t.clear();
    // Turning the other way, and with a corner on a straight edge.
    triangulate(in_xy({{0, 0}, {0, 2}, {1, 2}, {2, 2}, {2, 0}}), t);
    EXPECT_EQ(t, (std::vector<Corner_Triple>{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}));
}

TEST(Triangulate, AConcaveCornerIsNeverCutAcross) {
    // An L: the corner at (1, 1) turns inwards, so the fan from (0, 0) would
    // cover the missing square.
    std::vector<Corner_Triple> t;
    triangulate(in_xy({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}), t);
    EXPECT_EQ(t, (std::vector<Corner_Triple>{{0, 1, 2}, {0, 2, 3}, {5, 0, 3}, {4, 5, 3}}));
}

// Star-shaped polygons of many corners, concave at random, in planes of
// every direction: the triangles turn the polygon's way and cover exactly its
// area.
TEST(Triangulate, StarShapedPolygonsAreCoveredExactlyOnce) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> radius(0.2, 1.0);
    for (int round = 0; round < 200; ++round) {
        const int n = 4 + round % 40;
        std::vector<Vec3> flat;
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * M_PI * i / n, r = radius(random);
            flat.push_back({r * std::cos(a), r * std::sin(a), 0.0});
        }
        if (round % 2) std::reverse(flat.begin(), flat.end());
        const double area = polygon_area(flat);
        // The same polygon in the xz or yz plane, facing either way.
        std::vector<Vec3> placed;
        for (Vec3 p : flat) {
            switch (round % 3) {
            case 0:
                placed.push_back(p);
                break;
            case 1:
                placed.push_back({p.x, 5.0, p.y});
                break;
            default:
                placed.push_back({-3.0, p.y, p.x});
                break;
            }
        }
        std::vector<Corner_Triple> t;
        triangulate(placed, t);
        ASSERT_EQ(t.size(), static_cast<std::size_t>(n - 2));
        double covered = 0.0;
        for (const Corner_Triple& c : t) {
            const double piece = turn(flat[c[0]], flat[c[1]], flat[c[2]]) / 2.0;
            EXPECT_GT(piece * area, 0.0) << "round " << round;
            covered += piece;
        }
        EXPECT_NEAR(covered, area, 1e-12) << "round " << round;
    }
}

TEST(Triangulate, APolygonWithoutAreaStillGivesItsTriangles) {
    std::vector<Corner_Triple> t;
    triangulate(in_xy({{0, 0}, {1, 0}, {2, 0}, {3, 0}}), t);
    EXPECT_EQ(t.size(), 2u);
    t.clear();
    // A bow tie crosses itself.
    triangulate(in_xy({{0, 0}, {2, 2}, {2, 0}, {0, 2}}), t);
    EXPECT_EQ(t.size(), 2u);
}

} // namespace
} // namespace orv
