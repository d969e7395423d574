/*
 * Holds the single Options object, built with its defaults on the first call.
 */
#include "core/options.h"

namespace orv {

Options& options() {
    static Options the_options;
    return the_options;
}

} // namespace orv
