#include "core/clock.h"

#include <ctime>

namespace orv {
namespace {

class Wall_Clock : public Clock {
public:
    double seconds() override { return static_cast<double>(std::time(nullptr)); }
};

Wall_Clock wall_clock;
Clock* current = &wall_clock;

} // namespace

Clock& run_clock() { return *current; }

Clock* set_clock(Clock* replacement) {
    Clock* previous = current;
    current = replacement ? replacement : &wall_clock;
    return previous;
}

} // namespace orv
