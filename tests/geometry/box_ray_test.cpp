#include "geometry/bvh.h"

#include "core/float_mode.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace orv {
namespace {

using Corners = std::array<double, 6>; // low x, y, z, then high x, y, z

// A node of the children given, their boxes in floats rounded outwards, the
// slots past them empty.
Bvh::Node node_of(const std::vector<Corners>& boxes) {
    Bvh::Node n;
    for (int c = 0; c < Bvh::WIDTH; ++c) {
        for (int a = 0; a < 3; ++a) {
            const bool real = c < static_cast<int>(boxes.size());
            n.box[a][0][c] = real ? float_below(boxes[c][a]) : INFINITY;
            n.box[a][1][c] = real ? float_above(boxes[c][3 + a]) : -INFINITY;
        }
        n.child[c] = 0;
        n.count[c] = 1;
    }
    return n;
}

Ray ray_of(Vec3 origin, Vec3 direction) {
    Ray r;
    r.origin = origin;
    r.direction = direction;
    return r;
}

// The answer of the test a walk takes for the ray, entries in doubles.
template <int SIGNS> unsigned meets_signed(const Box_Ray& r, const Bvh::Node& n, double far, double entry[4], bool one_by_one) {
    if (!r.floats) return Double_Box_Test<SIGNS>(r).meets(n, far, entry);
    const Float_Box_Test<SIGNS> test(r);
    float e[4];
    const unsigned mask = one_by_one ? test.meets_one_by_one(n, test.limit(far), e) : test.meets(n, test.limit(far), e);
    for (int c = 0; c < 4; ++c) entry[c] = e[c];
    return mask;
}

unsigned meets(const Box_Ray& r, const Bvh::Node& n, double far, double entry[4], bool one_by_one = false) {
    using Test = unsigned (*)(const Box_Ray&, const Bvh::Node&, double, double*, bool);
    static constexpr Test tests[8] = {&meets_signed<0>, &meets_signed<1>, &meets_signed<2>, &meets_signed<3>,
                                      &meets_signed<4>, &meets_signed<5>, &meets_signed<6>, &meets_signed<7>};
    return tests[r.signs()](r, n, far, entry, one_by_one);
}

// The slab test of child c grown by the margin in long doubles, with the
// ray's own direction, between 0 and far.
bool exactly_meets(const Bvh::Node& n, int c, const Ray& ray, double margin, double far, long double& entry) {
    const long double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const long double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    long double t0 = 0.0L, t1 = far;
    for (int a = 0; a < 3; ++a) {
        const long double lo = static_cast<long double>(n.box[a][0][c]) - margin;
        const long double hi = static_cast<long double>(n.box[a][1][c]) + margin;
        if (d[a] == 0.0L) {
            if (o[a] < lo || o[a] > hi) return false;
            continue;
        }
        long double ta = (lo - o[a]) / d[a], tb = (hi - o[a]) / d[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    entry = t0;
    return t0 <= t1;
}

class Float_Env_Guard {
public:
    Float_Env_Guard() { std::fegetenv(&saved_); }
    ~Float_Env_Guard() { std::fesetenv(&saved_); }

private:
    std::fenv_t saved_;
};

// Rays along an axis, with a direction of exactly 0 or ±1e-300 across it,
// meet a box they run through, and miss one beside them, in floats and in
// doubles; one starting inside a box meets it at 0 whatever its direction.
TEST(BoxRay, RaysAlongAnAxisAndFromInside) {
    const Float_Env_Guard guard;
    for (bool run_mode : {false, true}) {
        if (run_mode) set_run_float_mode();
        for (double across : {0.0, -0.0, 1e-300, -1e-300}) {
            for (double u : {1.0, 1e26}) { // in floats, and beyond their reach
                const double m = 1e-3 * u;
                const Bvh::Node node =
                    node_of({{0, 0, 0, u, u, u}, {2 * u, 0, 0, 3 * u, u, u}, {0, 0, 19 * u, u, u, 20 * u}});
                for (double along : {1.0, -1.0}) {
                    const Vec3 origin{0.5 * u, 0.5 * u, (along > 0 ? -10.0 : 30.0) * u};
                    const Box_Ray r(ray_of(origin, {across, across, along}), m, 20 * u);
                    ASSERT_EQ(r.floats, u == 1.0);
                    double entry[4];
                    const unsigned mask = meets(r, node, INFINITY, entry);
                    const std::string name = std::to_string(across) + " " + std::to_string(u) + " " +
                                             std::to_string(along) + (run_mode ? " run mode" : "");
                    EXPECT_EQ(mask, 0b101u) << name;
                    const int near = along > 0 ? 0 : 2;
                    EXPECT_LE(entry[near], 10.0 * u - m) << name;
                    EXPECT_NEAR(entry[near], 10.0 * u - m, 1e-3 * u) << name;
                    // Nothing is met before it starts.
                    EXPECT_EQ(meets(r, node, 9.9 * u, entry), 0u) << name;
                }
                for (int signs = 0; signs < 8; ++signs) {
                    const Vec3 d = normalised({signs & 1 ? -1.0 : 1.0, signs & 2 ? -across : across, signs & 4 ? -2.0 : 2.0});
                    const Box_Ray r(ray_of({0.5 * u, 0.5 * u, 0.5 * u}, d), m, 20 * u);
                    double entry[4];
                    EXPECT_EQ(meets(r, node, 0.0, entry) & 1u, 1u) << signs;
                    EXPECT_EQ(entry[0], 0.0) << signs;
                }
            }
        }
    }
}

// A box whose face lies within the margin of a ray passing it is met, one
// a few margins away is not; a side that passes exactly through the moved
// origin of a ray along it gives 0 times infinity, which counts as met.
TEST(BoxRay, FacesWithinTheMarginAreMet) {
    const Float_Env_Guard guard;
    const double m = 1e-3;
    for (bool run_mode : {false, true}) {
        if (run_mode) set_run_float_mode();
        for (double across : {0.0, 1e-300, -1e-300, 1e-9}) {
            const Box_Ray r(ray_of({0.5, 0.5, -10}, normalised({across, -across, 1.0})), m, 10.0);
            const Bvh::Node node = node_of({{0.5 + 0.9 * m, 0, 0, 2, 1, 1},
                                            {-1, 0, 0, 0.5 - 0.9 * m, 1, 1},
                                            {0.5 + 3 * m, 0, 0, 2, 1, 1},
                                            {-1, 0.5 + 3 * m, 0, 1, 1, 1}});
            double entry[4];
            EXPECT_EQ(meets(r, node, INFINITY, entry), 0b0011u) << across << (run_mode ? " run mode" : "");
            EXPECT_EQ(meets(r, node, INFINITY, entry, true), 0b0011u) << across << (run_mode ? " run mode" : "");
        }
        const Box_Ray r(ray_of({0.5, 0.5, -10}, {0, 0, 1}), m, 10.0);
        ASSERT_TRUE(r.floats);
        Bvh::Node node = node_of({{0, 0, 0, 1, 1, 1}});
        node.box[0][0][0] = r.near_float[0]; // (side - moved origin) * infinity: no number
        node.box[1][1][0] = r.far_float[1];
        double entry[4];
        EXPECT_EQ(meets(r, node, INFINITY, entry), 1u);
        EXPECT_EQ(meets(r, node, INFINITY, entry, true), 1u);
    }
}

// Random rays of every kind: from near the boxes and far from them, along
// axes and not, with directions across an axis of 0, ±1e-300 and other tiny
// ones, against boxes of every size that they pass by a hair or meet.
struct Random_Case {
    Ray ray;
    double margin, scale, far;
    Bvh::Node node;
    int children;
};

Random_Case random_case(std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0), share(0.0, 1.0);
    auto pick = [&](std::initializer_list<double> values) {
        return *(values.begin() + static_cast<std::size_t>(random() % values.size()));
    };
    Random_Case k;
    const double size = std::pow(10.0, -3.0 + 31.0 * share(random)); // to 1e28, beyond the reach of floats
    const double reach = size * std::pow(10.0, -2.0 + 3.0 * share(random));
    const Vec3 origin{reach * unit(random), reach * unit(random), reach * unit(random)};
    Vec3 d{unit(random), unit(random), unit(random)};
    double* axes[3] = {&d.x, &d.y, &d.z};
    for (double* a : axes)
        if (random() % 3 == 0) *a = pick({0.0, -0.0, 1e-300, -1e-300, 1e-30, -1e-30, 0x1p-40, -0x1p-40, 0x1.000002p-40, 1e-8});
    if (std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) < 1e-3) d.z = 1.0;
    // Unit length, the tiny components kept as they are.
    const double big = std::sqrt((std::fabs(d.x) > 1e-6 ? d.x * d.x : 0) + (std::fabs(d.y) > 1e-6 ? d.y * d.y : 0) +
                                 (std::fabs(d.z) > 1e-6 ? d.z * d.z : 0));
    for (double* a : axes)
        if (std::fabs(*a) > 1e-6) *a /= big;
    k.ray = ray_of(origin, d);
    const double biggest = std::max({std::fabs(origin.x), std::fabs(origin.y), std::fabs(origin.z)});
    k.margin = pick({1e-5 * (biggest + size) + 1e-12, 0.0, 1e-12});
    k.far = random() % 2 ? INFINITY : 3.0 * reach * share(random);
    k.children = 1 + static_cast<int>(random() % 4);
    std::vector<Corners> boxes;
    for (int c = 0; c < k.children; ++c) {
        const double t = 2.0 * (reach + size) * share(random);
        const double p[3] = {origin.x + t * d.x, origin.y + t * d.y, origin.z + t * d.z};
        Corners b;
        for (int a = 0; a < 3; ++a) {
            const double half = size * std::pow(10.0, -6.0 * share(random));
            const double centre = p[a] + half * 1.5 * unit(random);
            b[a] = centre - half;
            b[3 + a] = centre + half;
        }
        // A face just past the point, within the margin or just beyond it.
        const int a = static_cast<int>(random() % 3);
        const double by = k.margin * pick({0.999, 0.5, 1.001, 0.0}) + pick({0.0, 1e-7 * size});
        if (random() % 2)
            b[a] = p[a] + by, b[3 + a] = std::max(b[3 + a], b[a]);
        else
            b[3 + a] = p[a] - by, b[a] = std::min(b[a], b[3 + a]);
        boxes.push_back(b);
    }
    k.node = node_of(boxes);
    k.scale = 0.0;
    for (int c = 0; c < k.children; ++c)
        for (int a = 0; a < 3; ++a)
            for (int side = 0; side < 2; ++side) k.scale = std::max(k.scale, std::fabs(static_cast<double>(k.node.box[a][side][c])));
    return k;
}

// The test never misses a box that the ray meets in (nearly) exact
// arithmetic when it is grown by the margin, nor puts its entry later, in
// the run's rounding mode or to nearest; the slots without a child are never
// met.
TEST(BoxRay, NeverMissesABoxMetExactly) {
    const Float_Env_Guard guard;
    std::mt19937_64 random(2112);
    int met = 0, in_floats = 0, cases = 0;
    for (bool run_mode : {true, false}) {
        if (run_mode) set_run_float_mode();
        for (int i = 0; i < 200000; ++i) {
            const Random_Case k = random_case(random);
            const Box_Ray r(k.ray, k.margin, k.scale);
            double entry[4];
            const unsigned mask = meets(r, k.node, k.far, entry);
            in_floats += r.floats;
            ++cases;
            ASSERT_EQ(mask >> k.children, 0u) << i;
            for (int c = 0; c < k.children; ++c) {
                long double exact;
                if (!exactly_meets(k.node, c, k.ray, k.margin, k.far, exact)) continue;
                ++met;
                ASSERT_TRUE(mask >> c & 1) << "case " << i << " child " << c << (run_mode ? " run mode" : "");
                ASSERT_LE(static_cast<long double>(entry[c]), exact) << "case " << i << " child " << c;
            }
        }
    }
    // Enough of them meet, and in floats.
    EXPECT_GT(met, cases / 2);
    EXPECT_GT(in_floats, cases / 2);
    EXPECT_LT(in_floats, cases);
}

// The vector test and the one child at a time give the same answers and the
// same entries, bit for bit.
TEST(BoxRay, VectorAndOneByOneAgree) {
    const Float_Env_Guard guard;
    std::mt19937_64 random(77);
    for (bool run_mode : {true, false}) {
        if (run_mode) set_run_float_mode();
        for (int i = 0; i < 100000; ++i) {
            const Random_Case k = random_case(random);
            const Box_Ray r(k.ray, k.margin, k.scale);
            if (!r.floats) continue;
            double a[4], b[4];
            ASSERT_EQ(meets(r, k.node, k.far, a), meets(r, k.node, k.far, b, true)) << i;
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << i;
        }
    }
}

} // namespace
} // namespace orv
