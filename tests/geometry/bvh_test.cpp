#include "geometry/bvh.h"

#include "core/float_mode.h"
#include "geometry/build_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {
namespace {

// Random boxes of the kinds the build treats apart: spread about, all alike,
// with centres on a line, and clusters much denser than the rest.
std::vector<Box> boxes_of(const std::string& kind, int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<Box> boxes;
    for (int i = 0; i < n; ++i) {
        Vec3 centre{100.0 * unit(random), 30.0 * unit(random), 60.0 * unit(random)};
        double half = 0.5 + 0.4 * unit(random);
        if (kind == "equal") {
            centre = {1.0, 2.0, 3.0};
            half = 0.5;
        } else if (kind == "line") {
            const double t = unit(random);
            centre = {10.0 * t, -3.0 * t, 0.5};
        } else if (kind == "clusters") {
            if (i % 3 != 0) centre = Vec3{(i % 7) * 40.0, 0.0, 0.0} + 0.01 * centre;
            half *= 0.01;
        }
        boxes.push_back({centre - Vec3{half, half, half}, centre + Vec3{half, 2 * half, half}});
    }
    return boxes;
}

void expect_same_tree(const Bvh& a, const Bvh& b, std::size_t items, const std::string& name) {
    ASSERT_EQ(a.node_count(), b.node_count()) << name;
    EXPECT_EQ(a.depth(), b.depth()) << name;
    for (std::size_t i = 0; i < a.node_count(); ++i) {
        const Bvh::Node &m = a.node(static_cast<std::uint32_t>(i)), &n = b.node(static_cast<std::uint32_t>(i));
        ASSERT_EQ(std::memcmp(m.child, n.child, sizeof m.child), 0) << name << " node " << i;
        ASSERT_EQ(std::memcmp(m.count, n.count, sizeof m.count), 0) << name << " node " << i;
        ASSERT_EQ(std::memcmp(m.box, n.box, sizeof m.box), 0) << name << " node " << i;
    }
    for (std::uint32_t i = 0; i < items; ++i) ASSERT_EQ(a.item(i), b.item(i)) << name << " item " << i;
}

// Every item is in one leaf, every child's box holds the boxes below it, a
// node's children fill its first slots and its inner children follow it, and
// the slots past them hold no box.
void expect_whole_tree(const Bvh& bvh, const std::vector<Box>& boxes, const std::vector<std::uint32_t>& ids,
                       const std::string& name) {
    std::vector<int> seen(boxes.size(), 0);
    std::vector<std::uint32_t> place_of_id(boxes.size());
    for (std::uint32_t i = 0; i < ids.size(); ++i) place_of_id[ids[i] - 1000] = i;
    auto holds = [](const Bvh::Node& outer, int c, const float (&box)[2][3]) {
        for (int k = 0; k < 3; ++k)
            if (!(outer.box[k][0][c] <= box[0][k] && box[1][k] <= outer.box[k][1][c])) return false;
        return true;
    };
    auto box_of = [](const Bvh::Node& n, int c) {
        std::array<std::array<float, 3>, 2> b;
        for (int k = 0; k < 3; ++k) {
            b[0][k] = n.box[k][0][c];
            b[1][k] = n.box[k][1][c];
        }
        return b;
    };
    std::function<void(std::uint32_t)> visit = [&](std::uint32_t i) {
        const Bvh::Node& n = bvh.node(i);
        const int children = Bvh::children(n);
        ASSERT_GE(children, 1) << name << " node " << i;
        for (int c = 0; c < Bvh::WIDTH; ++c) {
            if (c >= children) {
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(n.box[k][0][c], INFINITY) << name << " node " << i << " slot " << c;
                    ASSERT_EQ(n.box[k][1][c], -INFINITY) << name << " node " << i << " slot " << c;
                }
                ASSERT_EQ(n.count[c], 0u) << name << " node " << i << " slot " << c;
                continue;
            }
            if (n.count[c]) {
                for (std::uint32_t k = 0; k < n.count[c]; ++k) {
                    const std::uint32_t place = place_of_id[bvh.item(n.child[c] + k) - 1000];
                    ++seen[place];
                    const Box& b = boxes[place];
                    const float box[2][3] = {{static_cast<float>(b.min.x), static_cast<float>(b.min.y),
                                              static_cast<float>(b.min.z)},
                                             {static_cast<float>(b.max.x), static_cast<float>(b.max.y),
                                              static_cast<float>(b.max.z)}};
                    ASSERT_TRUE(holds(n, c, box)) << name << " leaf " << i << " slot " << c;
                }
                continue;
            }
            ASSERT_GT(n.child[c], i) << name << " node " << i;
            ASSERT_LT(n.child[c], bvh.node_count()) << name << " node " << i;
            const Bvh::Node& inner = bvh.node(n.child[c]);
            for (int g = 0; g < Bvh::children(inner); ++g) {
                const auto b = box_of(inner, g);
                const float box[2][3] = {{b[0][0], b[0][1], b[0][2]}, {b[1][0], b[1][1], b[1][2]}};
                ASSERT_TRUE(holds(n, c, box)) << name << " node " << i << " slot " << c;
            }
            visit(n.child[c]);
        }
    };
    visit(0);
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << name << " item " << i;
}

// On any number of threads the tree is the one the caller's thread alone
// builds, node for node, for sets small enough to be built on one thread,
// sets built in a grid of cells, and sets large enough for many subtrees
// built apart, also when all boxes are alike or lie on a line; and so in the
// run's floating-point mode too.
TEST(Bvh, TheTreeIsTheSameOnAnyNumberOfThreads) {
    struct Case {
        const char* kind;
        int n;
    };
    const Case cases[] = {{"spread", 1}, {"spread", 2}, {"spread", 9}, {"spread", 3000}, {"spread", 5000},   {"spread", 16383},  {"spread", 16384},
                          {"spread", 40000},  {"spread", 150000}, {"equal", 20000},   {"equal", 70000},
                          {"line", 20000},    {"line", 70000},    {"clusters", 60000}};
    const std::fenv_t before = [] {
        std::fenv_t e;
        std::fegetenv(&e);
        return e;
    }();
    for (bool run_mode : {false, true}) {
        if (run_mode) set_run_float_mode();
        for (const Case& c : cases) {
            const std::vector<Box> boxes = boxes_of(c.kind, c.n, static_cast<unsigned>(c.n));
            std::vector<std::uint32_t> ids(boxes.size());
            for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = 1000 + static_cast<std::uint32_t>(ids.size()) - 1 - i;
            const Bvh alone(boxes, ids);
            const std::string name = std::string(c.kind) + " " + std::to_string(c.n) + (run_mode ? " run mode" : "");
            expect_whole_tree(alone, boxes, ids, name);
            for (int threads : {1, 2, 3, 8}) {
                Build_Pool pool(threads);
                const Bvh built(boxes, ids, &pool);
                expect_same_tree(alone, built, boxes.size(), name + " on " + std::to_string(threads));
            }
        }
    }
    std::fesetenv(&before);
}

// Every task runs once, in the caller's floating-point mode, and the error of
// the lowest task that fails is the one thrown; the pool then takes more work.
TEST(BuildPool, RunsEveryTaskOnceAndPassesOnTheFirstError) {
    for (int threads : {1, 2, 8}) {
        Build_Pool pool(threads);
        for (int round = 0; round < 3; ++round) {
            std::vector<int> runs(1000, 0);
            std::vector<int> rounding(1000, 0);
            std::fesetround(round == 1 ? FE_TOWARDZERO : FE_TONEAREST);
            pool.run(runs.size(), [&](std::size_t i) {
                ++runs[i];
                rounding[i] = std::fegetround();
            });
            const int mode = std::fegetround();
            for (std::size_t i = 0; i < runs.size(); ++i) {
                ASSERT_EQ(runs[i], 1) << threads << " task " << i;
                ASSERT_EQ(rounding[i], mode) << threads << " task " << i;
            }
        }
        std::fesetround(FE_TONEAREST);
        try {
            pool.run(500, [](std::size_t i) {
                if (i % 100 == 37) throw std::runtime_error(std::to_string(i));
            });
            ADD_FAILURE() << threads << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "37") << threads;
        }
        int ran = 0;
        pool.run(1, [&](std::size_t) { ++ran; });
        EXPECT_EQ(ran, 1);
    }
}

} // namespace
} // namespace orv
