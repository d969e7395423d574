#pragma once

namespace orv {

// Kinds of mathematical errors, as the C library's error hook numbers them.
enum Math_Error_Kind {
    DOMAIN_ERROR = 1,
    SING_ERROR = 2,
    OVERFLOW_ERROR = 3,
    UNDERFLOW_ERROR = 4,
    TLOSS_ERROR = 5,
    PLOSS_ERROR = 6,
    EDOM_ERROR = 33,
    ERANGE_ERROR = 34,
};

struct Math_Error {
    int kind;
    const char* name; // the function's name
};

// Called on a domain or range error of floor, pow, fmod or modf. With option z
// it prints the error on standard output. The error always counts as handled:
// the function returns its default result and the render goes on.
int math_error_hook(const Math_Error& error);

// floor, pow, fmod and modf with their errors reported to math_error_hook.
double math_floor(double x);
double math_pow(double x, double y);
double math_fmod(double x, double y);
double math_modf(double x, double* whole);

} // namespace orv
