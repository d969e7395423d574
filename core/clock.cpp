#include "core/clock.h"

#include <chrono>

namespace orv {
namespace {

// Steady: a render's time neither jumps with the wall clock nor stops at
// whole seconds.
class Steady_Clock : public Clock {
public:
    double seconds() override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration<double>(since).count();
    }
};

Steady_Clock steady_clock;
Clock* current = &steady_clock;

} // namespace

Clock& run_clock() { return *current; }

Clock* set_clock(Clock* replacement) {
    Clock* previous = current;
    current = replacement ? replacement : &steady_clock;
    return previous;
}

} // namespace orv
