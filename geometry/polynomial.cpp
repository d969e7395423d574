#include "geometry/polynomial.h"

#include <array>
#include <cmath>

namespace orv {

namespace {
// The constants are written out as the doubles the solvers have always used,
// so that the roots come out bit for bit alike.
constexpr double ONE_THIRD = 0.3333333333333333;
constexpr double TWO_THIRDS_PI = 2.0943951023931957;
constexpr double FOUR_THIRDS_PI = 4.188790204786391;
} // namespace

int solve_quadratic(std::span<const double, 3> c, std::span<double, 2> roots) {
    const double b = -c[1];
    if (c[0] != 0.0) {
        const double d = b * b - 4.0 * c[0] * c[2];
        if (d < 0.0) return 0;
        const double s = std::sqrt(d);
        roots[0] = (s + b) / (2.0 * c[0]);
        roots[1] = (b - s) / (2.0 * c[0]);
        return 2;
    }
    // A linear equation, or none at all.
    if (c[1] == 0.0) return 0;
    roots[0] = -c[2] / c[1];
    return 1;
}

int solve_cubic(std::span<const double, 4> c, std::span<double, 3> roots) {
    if (c[0] == 0.0) return solve_quadratic(c.last<3>(), roots.first<2>());

    // Monic form t^3 + a1 t^2 + a2 t + a3.
    double a1 = c[1], a2 = c[2], a3 = c[3];
    if (c[0] != 1.0) {
        a1 = c[1] / c[0];
        a2 = c[2] / c[0];
        a3 = c[3] / c[0];
    }

    const double a1_squared = a1 * a1;
    const double q = (a1_squared - 3.0 * a2) / 9.0;
    const double r = (2.0 * a1_squared * a1 - 9.0 * a1 * a2 + 27.0 * a3) / 54.0;
    const double q_cubed = q * q * q;
    const double r_squared = r * r;

    // One real root.
    if (q_cubed - r_squared < 0.0) {
        const double a = std::pow(std::fabs(r) + std::sqrt(r_squared - q_cubed), ONE_THIRD);
        if (r >= 0.0) {
            roots[0] = -(q / a + a + a1 / 3.0);
        } else {
            roots[0] = (q / a + a) - a1 / 3.0;
        }
        return 1;
    }

    // A triple root: Q and R vanish (or Q^3 is too small for a double), and
    // the angle below would be 0 / 0. Give the root itself, three times as a
    // double root of the quadratic is given twice.
    if (q_cubed == 0.0) {
        const double root = -a1 / 3.0;
        roots[0] = root;
        roots[1] = root;
        roots[2] = root;
        return 3;
    }

    // Three real roots by the angle whose cosine is R / sqrt(Q^3).
    const double x = r / std::sqrt(q_cubed);
    const double theta = std::atan2(std::sqrt((1.0 + x) * (1.0 - x)), x);
    const double m = -2.0 * std::sqrt(q);
    roots[0] = m * std::cos(theta / 3.0) - a1 / 3.0;
    roots[1] = m * std::cos(theta / 3.0 + TWO_THIRDS_PI) - a1 / 3.0;
    roots[2] = m * std::cos(theta / 3.0 + FOUR_THIRDS_PI) - a1 / 3.0;
    return 3;
}

int solve_quartic(std::span<double, 5> c, std::span<double, 4> roots) {
    if (c[0] == 0.0) return solve_cubic(c.last<4>(), roots.first<3>());

    // A root at 0: the rest is a cubic.
    if (c[4] == 0.0) {
        roots[0] = 0.0;
        return 1 + solve_cubic(c.first<4>(), roots.last<3>());
    }

    // Monic form t^4 + a t^3 + b t^2 + cc t + d.
    if (c[0] != 1.0) {
        c[1] /= c[0];
        c[2] /= c[0];
        c[3] /= c[0];
        c[4] /= c[0];
    }
    const double a = c[1], b = c[2], cc = c[3], d = c[4];

    // Depressed quartic y^4 + p y^2 + q y + r in y = t + a / 4.
    const double a_squared = a * a;
    const double a_cubed = a_squared * a;
    const double p = -3.0 * a_squared / 8.0 + b;
    const double q = a_cubed / 8.0 - a * b / 2.0 + cc;
    const double r = -3.0 * (a_cubed * a) / 256.0 + a_squared * b / 16.0 - a * cc / 4.0 + d;

    // The largest root z of the resolvent cubic.
    const std::array<double, 4> resolvent{1.0, -p / 2.0, -r, p * r / 2.0 - q * q / 8.0};
    std::array<double, 3> z_roots;
    const int n = solve_cubic(resolvent, z_roots);
    double z = z_roots[0];
    for (int i = 1; i < n; ++i)
        if (z_roots[i] > z) z = z_roots[i];

    // The quartic splits into (y^2 + u y + z - v)(y^2 - u y + z + v), with
    // u^2 = 2 z - p, v^2 = z^2 - r and u v = q / 2. The larger of u and v is
    // taken by its square root and the smaller from q: q / (2 u) with a u of
    // rounding noise (every quartic symmetric about its middle, where q is 0
    // or nearly so) would lose the roots or move them far off.
    const double u_squared = 2.0 * z - p;
    const double v_squared = z * z - r;
    double u, v;
    if (u_squared >= v_squared) {
        if (u_squared < 0.0) return 0;
        if (u_squared == 0.0) {
            if (v_squared < 0.0) return 0;
            v = std::sqrt(v_squared);
            u = 0.0;
        } else {
            u = std::sqrt(u_squared);
            v = (q * 0.5) / u;
        }
    } else {
        // v^2 > u^2, and u^2 is never below 0 but by rounding. With v^2 at
        // or below 0 as well, there is no real pair of factors.
        if (v_squared <= 0.0) return 0;
        v = std::sqrt(v_squared);
        if (q < 0.0) v = -v; // so that u is not below 0, as above
        u = (q * 0.5) / v;
    }

    // The roots of both quadratics, shifted back to t.
    const std::array<double, 3> first{1.0, u, z - v};
    const std::array<double, 3> second{1.0, -u, z + v};
    std::array<double, 2> y;
    int count = 0;
    for (const std::array<double, 3>& factor : {first, second}) {
        const int found = solve_quadratic(factor, y);
        for (int i = 0; i < found; ++i)
            roots[count++] = y[i] - a / 4.0;
    }
    return count;
}

} // namespace orv
