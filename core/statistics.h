#pragma once

#include <cstdint>
#include <cstdio>

namespace orv {

// Counters of one thread's work; the run's figures are their sum. Kept 64 bits
// wide so that long renders do not wrap; printed in fields of 10.
struct Statistics {
    std::int64_t rays = 0;
    std::int64_t pixels = 0;
    std::int64_t pixels_supersampled = 0;
    std::int64_t sphere_tests = 0, sphere_hits = 0;
    std::int64_t plane_tests = 0, plane_hits = 0;
    std::int64_t triangle_tests = 0, triangle_hits = 0;
    std::int64_t quadric_tests = 0, quadric_hits = 0;
    std::int64_t quartic_tests = 0, quartic_hits = 0;
    std::int64_t bounds_tests = 0, bounds_hits = 0;
    std::int64_t box_tests = 0, box_hits = 0; // boxes of the bounding hierarchy
    std::int64_t noise_calls = 0, dnoise_calls = 0;
    std::int64_t shadow_ray_tests = 0;
    std::int64_t blocking_objects = 0;
    std::int64_t reflected_rays = 0, refracted_rays = 0, transmitted_rays = 0;
    double trace_seconds = 0.0;

    Statistics& operator+=(const Statistics& other);
    Statistics& operator-=(const Statistics& other);
};

extern constinit thread_local Statistics thread_statistics;

// The counters of the current thread.
inline Statistics& statistics() { return thread_statistics; }

// The row of the bounding hierarchy's boxes is printed only when it was used.
void print_statistics(const Statistics& stats, std::FILE* out, bool box_row = false);

} // namespace orv
