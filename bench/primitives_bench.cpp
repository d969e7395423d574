// The cost of one ray test of each primitive: hits and misses, for the eye ray
// (with its cache filled before rendering) and for any other ray.
#include "core/ray.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace orv;

Ray ray_from(Vec3 origin, Vec3 direction, bool eye) {
    Ray ray;
    ray.origin = origin;
    ray.direction = normalised(direction);
    ray.is_eye_ray = eye;
    return ray;
}

// The shapes of the benchmarks, each seen from (0, 0, -5).
struct Shapes {
    Sphere* sphere = new_sphere();
    Plane* plane = new_plane();
    Triangle* triangle = new_triangle();
    Smooth_Triangle* smooth = new_smooth_triangle();
    Quadric* quadric = new_quadric();

    Shapes() {
        // A sphere of radius 1 about the origin.
        plane->normal_vector = {0, 0, 1}; // z = 0
        for (Triangle* t : {triangle, static_cast<Triangle*>(smooth)}) {
            t->p1 = {-1, -1, 0};
            t->p2 = {1, -1, 0};
            t->p3 = {0, 1, 0};
        }
        smooth->normal1 = normalised({-1, -1, 1});
        smooth->normal2 = normalised({1, -1, 1});
        smooth->normal3 = normalised({0, 1, 1});
        compute_triangle(*triangle);
        compute_triangle(*smooth);
        // An ellipsoid with every kind of term.
        quadric->squared_terms = {1, 2, 0.5};
        quadric->mixed_terms = {0.1, -0.2, 0.3};
        quadric->linear_terms = {0.1, 0.2, -0.1};
        quadric->constant = -1;
        quadric->quadratic = true;

        const Vec3 eye{0, 0, -5};
        sphere->prepare_eye_ray(eye);
        plane->prepare_eye_ray(eye);
        triangle->prepare_eye_ray(eye);
        smooth->prepare_eye_ray(eye);
        quadric->prepare_eye_ray(eye);
    }
};

Shapes& shapes() {
    static Shapes s;
    return s;
}

const Vec3 EYE{0, 0, -5};
const Vec3 TOWARDS{0.05, 0.1, 1}; // hits every shape
const Vec3 BESIDE{0.5, 0.5, 1};   // misses the sphere, the triangles and the quadric
const Vec3 AWAY{0, 0, -1};        // misses the plane

template <class Test> void ray_test(benchmark::State& state, Vec3 direction, bool eye, Test test) {
    Ray ray = ray_from(EYE, direction, eye);
    int hits = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ray);
        hits += test(ray);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hit"] = hits > 0 ? 1 : 0;
}

bool sphere_test(Ray& ray) {
    double t1, t2;
    return shapes().sphere->intersect(ray, t1, t2);
}
bool plane_test(Ray& ray) {
    double t;
    return shapes().plane->intersect(ray, t);
}
bool triangle_test(Ray& ray) {
    double t;
    return shapes().triangle->intersect(ray, t);
}
bool smooth_test(Ray& ray) {
    double t;
    return shapes().smooth->intersect(ray, t);
}
// The first quadric a ray meets fills its products.
bool quadric_first_test(Ray& ray) {
    double t1, t2;
    ray.products_valid = false;
    return shapes().quadric->intersect(ray, t1, t2);
}
// Every further quadric finds them filled.
bool quadric_test(Ray& ray) {
    double t1, t2;
    return shapes().quadric->intersect(ray, t1, t2);
}

void register_all() {
    struct Shape_Test {
        const char* name;
        bool (*test)(Ray&);
        Vec3 miss;
    };
    const Shape_Test tests[] = {
        {"sphere", sphere_test, BESIDE},
        {"plane", plane_test, AWAY},
        {"triangle", triangle_test, BESIDE},
        {"smooth_triangle", smooth_test, BESIDE},
        {"quadric_products_filled", quadric_test, BESIDE},
        {"quadric_first_on_ray", quadric_first_test, BESIDE},
    };
    for (const Shape_Test& s : tests)
        for (bool eye : {false, true})
            for (bool hit : {true, false}) {
                const std::string name = std::string("BM_") + s.name + (eye ? "/eye" : "/other") +
                                         (hit ? "/hit" : "/miss");
                const Vec3 direction = hit ? TOWARDS : s.miss;
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    ray_test(state, direction, eye, s.test);
                });
            }
}

// The interpolated normal of the smooth triangle, computed once per shaded hit.
void BM_smooth_triangle_normal(benchmark::State& state) {
    Vec3 point{0.1, -0.2, 0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(point);
        benchmark::DoNotOptimize(shapes().smooth->normal(point));
    }
}
BENCHMARK(BM_smooth_triangle_normal);

void BM_quadric_normal(benchmark::State& state) {
    Vec3 point{0.1, -0.2, 0.3};
    for (auto _ : state) {
        benchmark::DoNotOptimize(point);
        benchmark::DoNotOptimize(shapes().quadric->normal(point));
    }
}
BENCHMARK(BM_quadric_normal);

const int registered = (register_all(), 0);

} // namespace

BENCHMARK_MAIN();
