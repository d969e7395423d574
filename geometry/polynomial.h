#pragma once

#include <span>

namespace orv {

// Real roots of polynomials of degree two to four in closed form. Coefficients
// come highest power first; the roots are written in the order the formulas
// give them, neither sorted nor polished, and the count written is returned.
// Every test against 0 and 1 is exact, so a leading coefficient that is
// merely tiny is not treated as missing.

// c[0] t^2 + c[1] t + c[2] = 0: 0, 1 or 2 roots; a double root is written twice.
int solve_quadratic(std::span<const double, 3> c, std::span<double, 2> roots);

// c[0] t^3 + c[1] t^2 + c[2] t + c[3] = 0: 0 to 3 roots; a triple root is
// written three times.
int solve_cubic(std::span<const double, 4> c, std::span<double, 3> roots);

// c[0] t^4 + ... + c[4] = 0 by Ferrari's method: 0 to 4 roots. c is scratch:
// it is divided by c[0].
int solve_quartic(std::span<double, 5> c, std::span<double, 4> roots);

} // namespace orv
