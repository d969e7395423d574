/*
 * Sets the floating-point environment of the calling thread; threads already running keep theirs.
 */
#include "core/float_mode.h"

#include <cfenv>

namespace orv {

void set_run_float_mode() {
    fedisableexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TOWARDZERO);
}

} // namespace orv
