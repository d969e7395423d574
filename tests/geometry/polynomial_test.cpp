#include "geometry/polynomial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <vector>

namespace orv {
namespace {

// The solvers run under the rounding of the render (toward zero) as well as
// the default one.
struct Rounding_Mode {
    int mode;
    const char* name;
};
const Rounding_Mode ROUNDING_MODES[] = {{FE_TONEAREST, "to nearest"},
                                        {FE_TOWARDZERO, "toward zero"}};

class Rounding {
  public:
    explicit Rounding(Rounding_Mode m) : saved_(std::fegetround()) { std::fesetround(m.mode); }
    ~Rounding() { std::fesetround(saved_); }

  private:
    int saved_;
};

// The solver of the polynomial's degree, highest power first.
std::vector<double> solve(std::vector<double> c) {
    std::array<double, 4> roots{};
    int n = 0;
    switch (c.size()) {
    case 3:
        n = solve_quadratic(std::span<const double, 3>(c.data(), 3),
                            std::span<double, 2>(roots.data(), 2));
        break;
    case 4:
        n = solve_cubic(std::span<const double, 4>(c.data(), 4),
                        std::span<double, 3>(roots.data(), 3));
        break;
    case 5:
        n = solve_quartic(std::span<double, 5>(c.data(), 5), roots);
        break;
    default:
        ADD_FAILURE() << "no solver for " << c.size() << " coefficients";
    }
    return {roots.begin(), roots.begin() + n};
}

TEST(Polynomial, ExamplesGiveTheirRootsInTheOrderOfTheFormulas) {
    struct Case {
        const char* name;
        std::vector<double> coefficients;
        std::vector<double> roots; // in the order written
        double tolerance;
    };
    const Case cases[] = {
        {"quadratic: + root first", {1, -10, 24}, {6, 4}, 0},
        {"quadratic: none", {1, 0, 1}, {}, 0},
        {"quadratic: double root twice", {1, -2, 1}, {1, 1}, 0},
        {"quadratic: linear", {0, 2, -4}, {2}, 0},
        {"quadratic: constant", {0, 0, 5}, {}, 0},
        {"cubic: three roots by angle", {1, -6, 11, -6}, {1, 3, 2}, 1e-12},
        {"cubic: one real root", {1, 0, 0, -8}, {2}, 1e-12},
        {"cubic: quadratic", {0, 1, -10, 24}, {6, 4}, 0},
        {"cubic: triple root 0", {1, 0, 0, 0}, {0, 0, 0}, 0},
        {"cubic: triple root 1", {1, -3, 3, -1}, {1, 1, 1}, 0},
        {"cubic: triple root, not monic", {2, -6, 6, -2}, {1, 1, 1}, 0},
        {"quartic: both quadratics", {1, -10, 35, -50, 24}, {2, 1, 4, 3}, 1e-12},
        {"quartic: two real", {1, 0, 0, 0, -16}, {2, -2}, 1e-12},
        {"quartic: none", {1, 0, 1, 0, 1}, {}, 0},
        {"quartic: not monic", {2, -20, 70, -100, 48}, {2, 1, 4, 3}, 1e-12},
        {"quartic: root 0 and a cubic", {1, -10, 35, -50, 0}, {0, 5}, 1e-12},
        {"quartic: linear", {0, 0, 0, 1, -1}, {1}, 0},
        {"quartic: resolvent with a triple root", {1, -4, 6, -4, 1}, {1, 1, 1, 1}, 0},
        {"quartic: fourfold root 0", {1, 0, 0, 0, 0}, {0, 0, 0, 0}, 0},
    };
    for (const Rounding_Mode& mode : ROUNDING_MODES) {
        Rounding rounding(mode);
        for (const Case& c : cases) {
            const std::vector<double> roots = solve(c.coefficients);
            ASSERT_EQ(roots.size(), c.roots.size()) << c.name << ", rounding " << mode.name;
            for (std::size_t i = 0; i < roots.size(); ++i)
                EXPECT_NEAR(roots[i], c.roots[i], c.tolerance)
                    << c.name << ", root " << i << ", rounding " << mode.name;
        }
    }
}

TEST(Polynomial, QuarticDividesItsScratchCoefficients) {
    std::array<double, 5> c{2, -20, 70, -100, 48};
    std::array<double, 4> roots;
    ASSERT_EQ(solve_quartic(c, roots), 4);
    EXPECT_EQ(c, (std::array<double, 5>{2, -10, 35, -50, 24}));
}

// p at t in long double, by Horner's rule.
long double evaluate(const std::vector<double>& c, long double t) {
    long double v = 0.0L;
    for (double k : c)
        v = v * t + k;
    return v;
}

// The root of p in [low, high], where p changes sign, by bisection in long
// double down to adjacent numbers.
long double bisect(const std::vector<double>& c, long double low, long double high) {
    const bool low_negative = evaluate(c, low) < 0.0L;
    for (;;) {
        const long double mid = low + (high - low) / 2.0L;
        if (mid <= low || mid >= high) return mid;
        const long double v = evaluate(c, mid);
        if (v == 0.0L) return mid;
        if ((v < 0.0L) == low_negative)
            low = mid;
        else
            high = mid;
    }
}

// product times factor, both highest power first, in long double.
void multiply(std::vector<long double>& product, std::initializer_list<long double> factor) {
    std::vector<long double> result(product.size() + factor.size() - 1, 0.0L);
    for (std::size_t i = 0; i < product.size(); ++i) {
        std::size_t j = 0;
        for (long double f : factor)
            result[i + j++] += product[i] * f;
    }
    product = result;
}

std::vector<double> rounded(const std::vector<long double>& c) {
    return {c.begin(), c.end()};
}

// A polynomial made from real roots at least MIN_GAP apart and, perhaps, one
// pair of complex roots, with its coefficients rounded to doubles.
struct Random_Polynomial {
    std::vector<double> coefficients;
    std::vector<double> real_roots; // where the product was built from
};

constexpr double MIN_GAP = 0.5;

Random_Polynomial random_polynomial(std::mt19937_64& random, int degree, bool complex_pair) {
    std::uniform_real_distribution<double> place(-10.0, 10.0);
    std::uniform_real_distribution<double> size(0.5, 4.0);
    const int real_count = complex_pair ? degree - 2 : degree;
    Random_Polynomial p;
    while (static_cast<int>(p.real_roots.size()) < real_count) {
        const double r = place(random);
        bool apart = true;
        for (double other : p.real_roots)
            apart = apart && std::fabs(r - other) >= MIN_GAP;
        if (apart) p.real_roots.push_back(r);
    }
    std::vector<long double> product{random() % 2 ? size(random) : -size(random)};
    for (double r : p.real_roots)
        multiply(product, {1.0L, -static_cast<long double>(r)});
    if (complex_pair) {
        const long double m = place(random), s = size(random) * 1.25L; // imaginary part >= 0.625
        multiply(product, {1.0L, -2.0L * m, m * m + s * s});
    }
    p.coefficients = rounded(product);
    return p;
}

// The worst error of the solver's roots against the reference roots,
// relative to the root where it is larger than 1.
double worst_error(const std::vector<double>& found, const std::vector<long double>& reference) {
    double worst = 0.0;
    for (long double ref : reference) {
        double nearest = INFINITY;
        for (double x : found)
            nearest = std::min(
                nearest, static_cast<double>(std::fabs(x - ref) / std::max(1.0L, std::fabs(ref))));
        worst = std::max(worst, nearest);
    }
    return worst;
}

TEST(Polynomial, AgreesWithBisectionOnRandomPolynomialsWithSeparateRoots) {
    struct Kind {
        const char* name;
        int degree;
        bool complex_pair;
        double bound;
    };
    const Kind kinds[] = {
        {"quadratic", 2, false, 1e-13},
        {"cubic", 3, false, 1e-12},
        {"cubic with a complex pair", 3, true, 1e-12},
        {"quartic", 4, false, 1e-11},
        {"quartic with a complex pair", 4, true, 1e-11},
    };
    constexpr int POLYNOMIALS = 3000;
    for (const Rounding_Mode& mode : ROUNDING_MODES) {
        Rounding rounding(mode);
        for (const Kind& kind : kinds) {
            std::mt19937_64 random(20240607);
            double worst = 0.0;
            for (int n = 0; n < POLYNOMIALS; ++n) {
                const Random_Polynomial p =
                    random_polynomial(random, kind.degree, kind.complex_pair);
                std::vector<long double> reference;
                for (double r : p.real_roots)
                    reference.push_back(bisect(p.coefficients, r - MIN_GAP / 2, r + MIN_GAP / 2));
                const std::vector<double> found = solve(p.coefficients);
                ASSERT_EQ(found.size(), reference.size()) << kind.name << " #" << n;
                const double error = worst_error(found, reference);
                EXPECT_LT(error, kind.bound) << kind.name << " #" << n;
                worst = std::max(worst, error);
            }
            std::printf("%-28s rounding %-11s worst relative error %.3g\n", kind.name, mode.name,
                        worst);
        }
    }
}

// A quartic symmetric about t = m has a depressed form without the odd term
// (q = 0, up to rounding when m is not 0): the factors then come from the
// square root of v^2, not from q / u with u nearly 0.
TEST(Polynomial, QuarticsSymmetricAboutTheirMiddleKeepTheirRoots) {
    for (const Rounding_Mode& mode : ROUNDING_MODES) {
        Rounding rounding(mode);
        std::mt19937_64 random(5);
        std::uniform_real_distribution<double> middle(-3, 3), square(0.1, 10);
        for (int n = 0; n < 2000; ++n) {
            // ((t - m)^2 - s)((t - m)^2 + w): the roots m + sqrt(s) and m - sqrt(s);
            // every fourth one with m = 0, where q is 0 exactly.
            const double m = n % 4 == 0 ? 0.0 : middle(random), s = square(random),
                         w = square(random);
            std::vector<long double> product{1.0L};
            multiply(product, {1.0L, -2.0L * m, static_cast<long double>(m) * m - s});
            multiply(product, {1.0L, -2.0L * m, static_cast<long double>(m) * m + w});
            const std::vector<double> found = solve(rounded(product));
            ASSERT_EQ(found.size(), 2u) << "m " << m << " s " << s << " w " << w;
            const long double root = std::sqrt(static_cast<long double>(s));
            EXPECT_LT(worst_error(found, {m + root, m - root}), 1e-12)
                << "m " << m << " s " << s << " w " << w << ", rounding " << mode.name;
        }
    }
}

// Near a multiple root the closed forms lose digits: two roots 1e-6 apart come
// out with errors of about the rounding error over their distance (1e-10
// here; a double root loses half the digits), while the other roots of the
// same quartic stay accurate.
TEST(Polynomial, NearlyDoubleRootsLoseAccuracy) {
    // (t - 1)(t - 1.000001)(t + 2)(t - 3)
    std::vector<long double> product{1.0L};
    for (long double r : {1.0L, 1.000001L, -2.0L, 3.0L})
        multiply(product, {1.0L, -r});
    const std::vector<double> c = rounded(product);

    const std::vector<double> found = solve(c);
    ASSERT_EQ(found.size(), 4u);
    auto error_at = [&](long double low, long double high) {
        return worst_error(found, {bisect(c, low, high)});
    };
    const double far_error = std::max(error_at(-2.5L, -1.5L), error_at(2.5L, 3.5L));
    const double near_error = std::max(error_at(0.9L, 1.0000005L), error_at(1.0000005L, 1.1L));
    std::printf("isolated roots %.3g, roots 1e-6 apart %.3g\n", far_error, near_error);
    EXPECT_LT(far_error, 1e-13);
    EXPECT_GT(near_error, 1000 * far_error);
}

} // namespace
} // namespace orv
