#pragma once

namespace orv {

// The floating-point mode of a run from the moment the random generator is
// seeded: rounding toward zero, every exception masked (a division by zero or
// an invalid operation gives an infinity or a NaN instead of a trap). Every
// thread that renders sets it when it starts, so all of them compute alike.
void set_run_float_mode();

} // namespace orv
