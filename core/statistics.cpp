/*
 * Adds, subtracts and prints the render counters. Both operators go through one list of fields,
 * each_counter, and differ only in the operation they pass to it. trace_seconds is not on that
 * list, so it keeps the left operand's value and has to be set separately. Printing reads just the
 * object it is given, so the threads' counters must be summed beforehand to show a whole run.
 */
#include "core/statistics.h"

namespace orv {

// constinit makes the build fail if the initialiser ever stops being a constant, so each thread
// starts from zeroed counters with no code run at first access.
constinit thread_local Statistics thread_statistics;

namespace {

// A new counter needs a line here as well as its field, or sums and differences will pass over it.
// Both arguments of a line must name the same field.
template <class Op> void each_counter(Statistics& a, const Statistics& b, Op op) {
    op(a.rays, b.rays);
    op(a.pixels, b.pixels);
    op(a.pixels_supersampled, b.pixels_supersampled);
    op(a.sphere_tests, b.sphere_tests);
    op(a.sphere_hits, b.sphere_hits);
    op(a.plane_tests, b.plane_tests);
    op(a.plane_hits, b.plane_hits);
    op(a.triangle_tests, b.triangle_tests);
    op(a.triangle_hits, b.triangle_hits);
    op(a.quadric_tests, b.quadric_tests);
    op(a.quadric_hits, b.quadric_hits);
    op(a.quartic_tests, b.quartic_tests);
    op(a.quartic_hits, b.quartic_hits);
    op(a.bounds_tests, b.bounds_tests);
    op(a.bounds_hits, b.bounds_hits);
    op(a.box_tests, b.box_tests);
    op(a.box_hits, b.box_hits);
    op(a.noise_calls, b.noise_calls);
    op(a.dnoise_calls, b.dnoise_calls);
    op(a.shadow_ray_tests, b.shadow_ray_tests);
    op(a.blocking_objects, b.blocking_objects);
    op(a.reflected_rays, b.reflected_rays);
    op(a.refracted_rays, b.refracted_rays);
    op(a.transmitted_rays, b.transmitted_rays);
}
} // namespace

Statistics& Statistics::operator+=(const Statistics& other) {
    each_counter(*this, other, [](std::int64_t& a, std::int64_t b) { a += b; });
    return *this;
}

// Subtracting an earlier copy leaves the work done since: 150 rays now less 100 then gives 50.
Statistics& Statistics::operator-=(const Statistics& other) {
    each_counter(*this, other, [](std::int64_t& a, std::int64_t b) { a -= b; });
    return *this;
}

// The widths are minimums: a count of 12345678901 prints all eleven digits and shifts the rest of
// its row instead of being cut.
void print_statistics(const Statistics& s, std::FILE* out, bool box_row) {
    // The %ld conversions need a long, which std::int64_t is not on every platform.
    auto n = [](std::int64_t v) { return static_cast<long>(v); };
    std::fprintf(out, "                  Statistics\n");
    std::fprintf(out, "                  ----------\n");
    std::fprintf(out, "# Rays:  %10ld    # Pixels:  %10ld  # Pixels supersampled: %10ld\n\n",
                 n(s.rays), n(s.pixels), n(s.pixels_supersampled));
    std::fprintf(out, "\nIntersection Tests:\n\n");
    std::fprintf(out, "   Type       Tests    Succeeded\n");
    std::fprintf(out, "   ----    ----------  ----------\n");
    std::fprintf(out, "  Sphere   %10ld  %10ld\n", n(s.sphere_tests), n(s.sphere_hits));
    std::fprintf(out, "  Plane    %10ld  %10ld\n", n(s.plane_tests), n(s.plane_hits));
    std::fprintf(out, "  Triangle %10ld  %10ld\n", n(s.triangle_tests), n(s.triangle_hits));
    std::fprintf(out, "  Quadric  %10ld  %10ld\n", n(s.quadric_tests), n(s.quadric_hits));
    std::fprintf(out, "  Quartic  %10ld  %10ld\n", n(s.quartic_tests), n(s.quartic_hits));
    if (box_row) std::fprintf(out, "  Boxes    %10ld  %10ld\n", n(s.box_tests), n(s.box_hits));
    std::fprintf(out, "  Bounds   %10ld  %10ld\n\n", n(s.bounds_tests), n(s.bounds_hits));
    std::fprintf(out, "  Calls to Noise:   %10ld\n", n(s.noise_calls));
    std::fprintf(out, "  Calls to DNoise:  %10ld\n", n(s.dnoise_calls));
    std::fprintf(out, "  Shadow Ray Tests: %10ld     Blocking Objects Found:  %10ld\n",
                 n(s.shadow_ray_tests), n(s.blocking_objects));
    std::fprintf(out, "  Reflected Rays:   %10ld\n", n(s.reflected_rays));
    std::fprintf(out, "  Refracted Rays:   %10ld\n", n(s.refracted_rays));
    std::fprintf(out, "  Transmitted Rays: %10ld\n", n(s.transmitted_rays));
    // No newline ends this last line, so whatever is written to out next continues on it.
    std::fprintf(out, "  Time For Trace:   %10.2f Seconds.", s.trace_seconds);
}

} // namespace orv
