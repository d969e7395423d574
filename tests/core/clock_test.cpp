#include "core/clock.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

// The clock of a run ticks in fractions of a second: the first change seen
// is far below a second (a clock of whole seconds moves by exactly 1), and
// it never goes back.
TEST(Clock, TicksInFractionsOfASecondAndNeverBack) {
    Clock& clock = run_clock();
    const double start = clock.seconds();
    double now = start;
    for (long reads = 0; now == start && reads < 100000000; ++reads) now = clock.seconds();
    EXPECT_GT(now, start);
    EXPECT_LT(now - start, 0.01);
    for (int i = 0; i < 1000; ++i) {
        const double later = clock.seconds();
        EXPECT_GE(later, now);
        now = later;
    }
}

} // namespace
} // namespace orv
