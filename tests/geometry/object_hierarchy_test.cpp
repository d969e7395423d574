#include "geometry/object_hierarchy.h"

#include "core/float_mode.h"
#include "core/ray.h"
#include "core/statistics.h"
#include "geometry/object.h"
#include "render/trace.h"
#include "scene/parser_fixture.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orv {
namespace {

using namespace orv::testing;

// Random scenes of every kind of object the hierarchy treats apart: spheres
// (some twice at the same place, so that hits tie), triangles, planes, bounded
// quadrics, CSG boxes, differences, unions, objects whose bounds cut their
// shape, bounded planes, quartics, and composites three deep.
class Random_Scene {
public:
    explicit Random_Scene(unsigned seed) : random_(seed) {}

    std::string text(int objects) {
        std::string out = "VIEW_POINT LOCATION <0 2 -20> LOOK_AT <0 0 0> END_VIEW_POINT\n";
        for (int i = 0; i < objects; ++i) out += object(0) + "\n";
        return out;
    }

private:
    double number(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::string num(double lo, double hi) { return std::to_string(number(lo, hi)); }
    std::string vec(double lo, double hi) { return "<" + num(lo, hi) + " " + num(lo, hi) + " " + num(lo, hi) + ">"; }
    std::string colour() { return " TEXTURE COLOUR RED " + num(0, 1) + " GREEN " + num(0, 1) + " BLUE 0.5 END_TEXTURE"; }

    std::string sphere() {
        last_sphere_ = "SPHERE " + vec(-9, 9) + " " + num(0.2, 2) + " END_SPHERE";
        return last_sphere_;
    }

    std::string shape() {
        const std::string six = "PLANE <1 0 0> 1 END_PLANE PLANE <-1 0 0> 1 END_PLANE PLANE <0 1 0> 1 END_PLANE "
                                "PLANE <0 -1 0> 1 END_PLANE PLANE <0 0 1> 1 END_PLANE PLANE <0 0 -1> 1 END_PLANE";
        switch (pick(12)) {
        case 0: return sphere();
        case 1: return last_sphere_.empty() ? sphere() : last_sphere_; // the same sphere again: ties
        case 2: return "TRIANGLE " + vec(-9, 9) + " " + vec(-9, 9) + " " + vec(-9, 9) + " END_TRIANGLE";
        case 3:
            return "SMOOTH_TRIANGLE " + vec(-9, 9) + " <0 0 1> " + vec(-9, 9) + " <0 1 0> " + vec(-9, 9) +
                   " <1 0 0> END_SMOOTH_TRIANGLE";
        case 4:
            return "QUADRIC <1 2 3> <0.3 -0.2 0.1> <0 0 0> -" + num(0.5, 3) + " ROTATE " + vec(-90, 90) +
                   " TRANSLATE " + vec(-9, 9) + " END_QUADRIC";
        case 5:
            return "INTERSECTION QUADRIC <1 0 1> <0 0 0> <0 0 0> -0.5 END_QUADRIC PLANE <0 1 0> 2 END_PLANE "
                   "PLANE <0 -1 0> 0 END_PLANE TRANSLATE " + vec(-9, 9) + " END_INTERSECTION";
        case 6: return "INTERSECTION " + six + " ROTATE " + vec(-90, 90) + " TRANSLATE " + vec(-9, 9) + " END_INTERSECTION";
        case 7: {
            const std::string c = vec(-9, 9);
            return "DIFFERENCE SPHERE " + c + " 1.5 END_SPHERE SPHERE " + c + " 1 TRANSLATE <1 0 0> END_SPHERE END_DIFFERENCE";
        }
        case 8: return "UNION " + sphere() + " " + sphere() + " END_UNION";
        case 9:
            return "INTERSECTION " + sphere() + " SPHERE " + vec(-9, 9) + " " + num(0.5, 3) +
                   " INVERSE END_SPHERE END_INTERSECTION";
        case 10:
            // x^2 + y^2 + z^2 - r as a quartic: its hits are not boxed.
            return "QUARTIC <0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 1 0 -" + num(0.5, 2) +
                   "> TRANSLATE " + vec(-9, 9) + " END_QUARTIC";
        default: return pick(8) == 0 ? "PLANE " + vec(-1, 1) + " " + num(-12, 12) + " END_PLANE" : sphere();
        }
    }

    std::string object(int depth) {
        if (depth < 3 && pick(6) == 0) {
            std::string out = "COMPOSITE ";
            const int n = 1 + pick(5);
            for (int i = 0; i < n; ++i) out += object(depth + 1) + " ";
            if (pick(2)) out += "BOUNDED_BY SPHERE " + vec(-6, 6) + " " + num(3, 12) + " END_SPHERE END_BOUND ";
            return out + "END_COMPOSITE";
        }
        std::string out = "OBJECT " + shape() + colour();
        switch (pick(6)) {
        case 0: // bounds that may cut the shape
            out += " BOUNDED_BY SPHERE " + vec(-9, 9) + " " + num(1, 8) + " END_SPHERE END_BOUND";
            break;
        case 1: // bounds of two shapes
            out += " BOUNDED_BY SPHERE " + vec(-3, 3) + " 10 END_SPHERE INTERSECTION PLANE <0 1 0> 6 END_PLANE "
                   "PLANE <0 -1 0> 6 END_PLANE END_INTERSECTION END_BOUND";
            break;
        default: break;
        }
        return out + " END_OBJECT";
    }

    std::mt19937 random_;
    std::string last_sphere_;
};

// One hit as bits, so that rounding differences show.
std::string bits(const std::optional<Hit>& hit) {
    if (!hit) return "none";
    std::ostringstream out;
    const double values[] = {hit->depth, hit->point.x, hit->point.y, hit->point.z};
    for (double v : values) {
        unsigned long long b;
        std::memcpy(&b, &v, sizeof b);
        out << std::hex << b << " ";
    }
    out << hit->object << " " << hit->shape;
    return out.str();
}

std::optional<Hit> scan_nearest(const Ray& ray) {
    std::optional<Hit> nearest;
    for (Scene_Object* o = scene().objects; o; o = o->next) {
        std::optional<Hit> hit = o->first_hit(ray);
        if (hit && (!nearest || hit->depth < nearest->depth)) nearest = hit;
    }
    return nearest;
}

// The hits a shadow ray filters a light through, in the order it filters
// them: each object's hits nearest first, the objects in list order.
std::vector<std::string> scan_blockers(const Ray& ray, double distance) {
    std::vector<std::string> out;
    Pooled_Queue q;
    for (Scene_Object* o = scene().objects; o; o = o->next) {
        o->all_hits(ray, *q);
        while (const Hit* h = top_hit(*q)) {
            if (h->depth < distance - 0.001 && h->depth > 0.001) out.push_back(bits(*h));
            pop_hit(*q);
        }
    }
    return out;
}

std::vector<std::string> hierarchy_blockers(const Object_Hierarchy& h, const Ray& ray, double distance) {
    std::vector<std::string> out;
    std::vector<std::uint32_t> positions;
    const Object_Hierarchy::Query query = h.query(ray);
    h.objects_on_segment(query, distance, positions);
    Pooled_Queue q;
    for (std::uint32_t p : positions) {
        h.all_hits(query, p, *q);
        while (const Hit* hit = top_hit(*q)) {
            if (hit->depth < distance - 0.001 && hit->depth > 0.001) out.push_back(bits(*hit));
            pop_hit(*q);
        }
    }
    return out;
}

class ObjectHierarchy : public Parser_Test {};

// Eye rays, rays from anywhere and rays leaving the last hit, each also as a
// shadow ray towards a light somewhere along it, against the parsed scene:
// the hierarchy finds the scan's nearest hit and the scan's blockers.
struct Ray_Counts {
    int hits = 0, blockers = 0;
    std::int64_t scan_tests = 0, hierarchy_tests = 0;
};

Ray_Counts check_random_rays(unsigned seed, int rays, double reach) {
    statistics() = Statistics{};
    prepare_eye_ray_caches();
    const Object_Hierarchy h(scene().objects);
    std::mt19937 random(seed * 7919);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Ray_Counts counts;
    Ray eye;
    eye.origin = scene().view_point.location;
    eye.is_eye_ray = true;
    std::optional<Hit> previous;
    for (int i = 0; i < rays; ++i) {
        Ray free_ray;
        free_ray.origin = previous && i % 3 == 1
                              ? previous->point
                              : Vec3{reach * unit(random), reach * unit(random), reach * unit(random)};
        const Vec3 d = normalised({unit(random), unit(random), unit(random)});
        Ray& ray = i % 3 == 0 ? eye : free_ray;
        ray.direction = i % 3 == 0 ? normalised(Vec3{0.6 * unit(random), 0.6 * unit(random), 1.0}) : d;
        ray.products_valid = false;

        Statistics before = statistics();
        const std::optional<Hit> expected = scan_nearest(ray);
        counts.scan_tests += statistics().sphere_tests - before.sphere_tests;
        before = statistics();
        const std::optional<Hit> found = h.nearest_hit(ray);
        counts.hierarchy_tests += statistics().sphere_tests - before.sphere_tests;
        EXPECT_EQ(bits(found), bits(expected)) << "seed " << seed << " ray " << i;
        if (bits(found) != bits(expected)) return counts;
        if (expected) ++counts.hits;
        previous = expected;

        Ray shadow = free_ray;
        shadow.origin = ray.origin;
        shadow.direction = ray.direction;
        shadow.products_valid = false;
        const double distance = 2.5 * reach * (unit(random) + 1.0);
        const std::vector<std::string> scan = scan_blockers(shadow, distance);
        EXPECT_EQ(hierarchy_blockers(h, shadow, distance), scan) << "seed " << seed << " ray " << i;
        if (hierarchy_blockers(h, shadow, distance) != scan) return counts;
        counts.blockers += static_cast<int>(scan.size());
    }
    return counts;
}

TEST_F(ObjectHierarchy, RandomRaysFindTheHitsOfTheScan) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        Random_Scene generator(seed);
        parse(generator.text(120));
        const Ray_Counts counts = check_random_rays(seed, 3000, 12.0);
        EXPECT_GT(counts.hits, 1000) << seed;
        EXPECT_GT(counts.blockers, 1000) << seed;
        // The hierarchy leaves most spheres untested.
        EXPECT_LT(counts.hierarchy_tests * 3, counts.scan_tests) << seed;
        reset_scene();
    }
}

// Sets of some thousands of objects are built in two stages, over cells of a
// grid and then within each cell: spheres on both sides of cell walls, some
// twice at one place, some in a cluster that fills one cell alone, a
// composite of as many children, and an unbounded plane among them.
TEST_F(ObjectHierarchy, LargeSetsFindTheHitsOfTheScan) {
    std::mt19937 random(77);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto sphere = [&](double spread, double radius) {
        char text[160];
        std::snprintf(text, sizeof text, "OBJECT SPHERE <%.4f %.4f %.4f> %.4f END_SPHERE END_OBJECT\n",
                      spread * unit(random), spread * unit(random), spread * unit(random),
                      radius * (0.5 + 0.5 * unit(random) * unit(random)));
        return std::string(text);
    };
    std::string text = "VIEW_POINT LOCATION <0 2 -30> LOOK_AT <0 0 0> END_VIEW_POINT\n"
                       "OBJECT PLANE <0 1 0> -9 END_PLANE END_OBJECT\n";
    for (int i = 0; i < 4500; ++i) {
        const std::string s = sphere(9.0, 0.15);
        text += s;
        if (i % 50 == 0) text += s; // hits that tie
    }
    for (int i = 0; i < 300; ++i) text += sphere(0.05, 0.01); // one cell's worth and more
    text += "COMPOSITE\n";
    for (int i = 0; i < 4300; ++i) text += sphere(9.0, 0.1);
    text += "END_COMPOSITE\n";
    parse(text);
    const Ray_Counts counts = check_random_rays(5, 1500, 9.0);
    EXPECT_GT(counts.hits, 500);
    EXPECT_GT(counts.blockers, 300);
    EXPECT_LT(counts.hierarchy_tests * 20, counts.scan_tests);
}

// A hierarchy built on several threads is the one built on one: every ray
// finds the same hit, the same objects on a segment and makes the same box
// tests, on a list long enough to be sorted and built on threads, with every
// kind of object and lights among it, and a composite as long.
TEST_F(ObjectHierarchy, TheHierarchyIsTheSameOnAnyNumberOfThreads) {
    std::mt19937 random(21);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto sphere = [&](double spread) {
        char text[160];
        std::snprintf(text, sizeof text, "OBJECT SPHERE <%.4f %.4f %.4f> %.4f END_SPHERE END_OBJECT\n",
                      spread * unit(random), spread * unit(random), spread * unit(random), 0.05 + 0.04 * unit(random));
        return std::string(text);
    };
    Random_Scene generator(21);
    std::string text = generator.text(400);
    for (int i = 0; i < 18000; ++i) {
        text += sphere(12.0);
        if (i % 3000 == 0)
            text += "OBJECT SPHERE <0 0 0> 0.1 END_SPHERE LIGHT_SOURCE COLOUR RED 1 GREEN 1 BLUE 1 TRANSLATE <" +
                    std::to_string(i / 1000) + " 5 -3> END_OBJECT\n";
    }
    text += "COMPOSITE\n";
    for (int i = 0; i < 17000; ++i) text += sphere(6.0);
    text += "END_COMPOSITE\n";
    parse(text);
    prepare_eye_ray_caches();
    const Object_Hierarchy one(scene().objects, 1);
    for (int threads : {2, 3, 8}) {
        const Object_Hierarchy many(scene().objects, threads);
        EXPECT_EQ(many.object_count(), one.object_count());
        EXPECT_EQ(many.memory_bytes(), one.memory_bytes());
        std::uint32_t lights = 0;
        for (const Scene_Object* o = scene().objects; o; o = o->next) {
            if (o->type != OBJECT_TYPE || !static_cast<const Object*>(o)->is_light) continue;
            EXPECT_EQ(many.light_position(*o), one.light_position(*o));
            lights += one.light_position(*o) != Object_Hierarchy::NO_POSITION;
        }
        EXPECT_GE(lights, 6u);
        for (int i = 0; i < 400; ++i) {
            Ray ray;
            ray.origin = Vec3{14.0 * unit(random), 14.0 * unit(random), 14.0 * unit(random)};
            ray.direction = normalised({unit(random), unit(random), unit(random)});
            const Statistics before = statistics();
            const std::optional<Hit> expected = one.nearest_hit(ray);
            const std::int64_t expected_tests = statistics().box_tests - before.box_tests;
            const Statistics middle = statistics();
            EXPECT_EQ(bits(many.nearest_hit(ray)), bits(expected)) << threads << " ray " << i;
            EXPECT_EQ(statistics().box_tests - middle.box_tests, expected_tests) << threads << " ray " << i;
            std::vector<std::uint32_t> a, b;
            one.objects_on_segment(one.query(ray), 10.0, a);
            many.objects_on_segment(many.query(ray), 10.0, b);
            EXPECT_EQ(b, a) << threads << " ray " << i;
        }
    }
}

// Rays exactly along an axis, or across it by 0, -0 or ±1e-300, through a
// lattice of touching spheres, from the lattice's lines, from the planes the
// spheres touch and from between them, find the scan's hits, to nearest and
// in the run's rounding mode.
TEST_F(ObjectHierarchy, RaysAlongTheAxesFindTheHitsOfTheScan) {
    std::string text = "VIEW_POINT LOCATION <0 2 -30> LOOK_AT <0 0 0> END_VIEW_POINT\n";
    for (int x = -6; x < 6; ++x)
        for (int y = -6; y < 6; ++y)
            for (int z = -6; z < 6; ++z)
                if ((x + 2 * y + 3 * z) % 4 != 0)
                    text += "OBJECT SPHERE <" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) +
                            "> 0.5 END_SPHERE END_OBJECT\n";
    parse(text);
    prepare_eye_ray_caches();
    const std::fenv_t saved = [] {
        std::fenv_t e;
        std::fegetenv(&e);
        return e;
    }();
    const Object_Hierarchy h(scene().objects);
    int hits = 0, blockers = 0;
    for (bool run_mode : {false, true}) {
        if (run_mode) set_run_float_mode();
        for (int axis = 0; axis < 3; ++axis) {
            for (double along : {1.0, -1.0}) {
                for (double across : {0.0, -0.0, 1e-300, -1e-300}) {
                    for (double a : {-2.0, -1.5, 0.0, 0.5, 1.25, 3.0, 5.5}) {
                        for (double b : {-3.5, -1.0, 0.5, 2.0, 4.5}) {
                            double o[3], d[3];
                            o[axis] = along > 0 ? -20.0 : 20.0;
                            o[(axis + 1) % 3] = a;
                            o[(axis + 2) % 3] = b;
                            d[axis] = along;
                            d[(axis + 1) % 3] = across;
                            d[(axis + 2) % 3] = -across;
                            Ray ray;
                            ray.origin = {o[0], o[1], o[2]};
                            ray.direction = {d[0], d[1], d[2]};
                            const std::string name = std::to_string(axis) + " " + std::to_string(along) + " " +
                                                     std::to_string(across) + " " + std::to_string(a) + " " +
                                                     std::to_string(b) + (run_mode ? " run mode" : "");
                            const std::optional<Hit> expected = scan_nearest(ray);
                            ASSERT_EQ(bits(h.nearest_hit(ray)), bits(expected)) << name;
                            hits += expected.has_value();
                            const std::vector<std::string> scan = scan_blockers(ray, 30.0);
                            ASSERT_EQ(hierarchy_blockers(h, ray, 30.0), scan) << name;
                            blockers += static_cast<int>(scan.size());
                        }
                    }
                }
            }
        }
    }
    std::fesetenv(&saved);
    EXPECT_GT(hits, 300);
    EXPECT_GT(blockers, 300);
}

// Rays the hierarchy cannot box (no number, or a direction far from unit
// length, as a mirror of a plane written with a long normal gives) are
// answered by testing every object.
TEST_F(ObjectHierarchy, RaysItCannotBoxAreScanned) {
    parse("OBJECT SPHERE <0 0 5> 1 END_SPHERE END_OBJECT\n"
          "OBJECT SPHERE <0 0 5> 1 END_SPHERE END_OBJECT\n"
          "OBJECT SPHERE <8 0 5> 1 END_SPHERE END_OBJECT\n");
    const Object_Hierarchy h(scene().objects);
    struct Case {
        const char* name;
        Vec3 origin, direction;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"long direction", {4, 0, 0}, {0, 0, 10}},
        {"no number", {0, 0, 0}, {nan, nan, nan}},
        {"unit", {0, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Ray ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        EXPECT_EQ(bits(h.nearest_hit(ray)), bits(scan_nearest(ray))) << c.name;
        EXPECT_EQ(hierarchy_blockers(h, ray, 100), scan_blockers(ray, 100)) << c.name;
    }
}

} // namespace
} // namespace orv
