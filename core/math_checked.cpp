#include "core/math_checked.h"

#include "core/messages.h"
#include "core/options.h"

#include <cerrno>
#include <cmath>

namespace orv {

int math_error_hook(const Math_Error& error) {
    if (!options().has(DEBUG_TRACE)) return 1;
    const char* format;
    switch (error.kind) {
    case DOMAIN_ERROR: format = "DOMAIN error in '%s'\n"; break;
    case SING_ERROR: format = "SING   error in '%s'\n"; break;
    case OVERFLOW_ERROR: format = "OVERFLOW error in '%s'\n"; break;
    case UNDERFLOW_ERROR: format = "UNDERFLOW error in '%s'\n"; break;
    case TLOSS_ERROR: format = "TLOSS error in '%s'\n"; break;
    case PLOSS_ERROR: format = "PLOSS error in '%s'\n"; break;
    case EDOM_ERROR: format = "EDOM error in '%s'\n"; break;
    case ERANGE_ERROR: format = "ERANGE error in '%s'\n"; break;
    default: format = "Unknown math error in '%s'\n"; break;
    }
    print_message(Stream::out, format, error.name);
    return 1;
}

namespace {

// The C library reports these errors through errno; sort them into the hook's
// kinds. A range error is a pole when the argument was 0, otherwise an
// overflow or an underflow by the size of the result (under rounding toward
// zero an overflow gives the largest double, not infinity).
void report(const char* name, int error_number, double argument, double result) {
    if (error_number == EDOM) {
        math_error_hook({DOMAIN_ERROR, name});
    } else if (error_number == ERANGE) {
        int kind = argument == 0.0 ? SING_ERROR
                   : std::fabs(result) >= 1.0 ? OVERFLOW_ERROR
                                              : UNDERFLOW_ERROR;
        math_error_hook({kind, name});
    }
}

} // namespace

// floor and modf are exact for every double: no error can arise, and the
// wrappers only keep the calls in one place.
double math_floor(double x) { return std::floor(x); }

double math_modf(double x, double* whole) { return std::modf(x, whole); }

double math_pow(double x, double y) {
    errno = 0;
    double result = std::pow(x, y);
    if (errno != 0) report("pow", errno, x, result);
    return result;
}

double math_fmod(double x, double y) {
    errno = 0;
    double result = std::fmod(x, y);
    if (errno != 0) report("fmod", errno, x, result);
    return result;
}

} // namespace orv
