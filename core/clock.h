#pragma once

namespace orv {

// The time the statistics report for a render.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since some fixed moment; only differences mean anything.
    virtual double seconds() = 0;
};

// The clock of this run: the system's monotonic clock, in seconds and their
// fractions.
Clock& run_clock();

// Replaces the clock (tests); returns the one it replaces.
Clock* set_clock(Clock* replacement);

} // namespace orv
