/*
 * Describes a surface as the zeros of a polynomial of degree four in x, y and z, finds where rays
 * cross it, and moves it by rewriting its 35 coefficients. One fixed term order, built at compile
 * time, ties the parts together: point evaluation, gradient, ray expansion and transformations all
 * index the coefficients by it. For a ray, the polynomial is turned into one in the depth t,
 * solved in closed form, and the usable roots are queued as hits. A transformation substitutes
 * columns of an inverse matrix for x, y and z and multiplies out, and the texture is moved
 * alongside.
 */
#include "geometry/quartic.h"

#include "core/fatal_error.h"
#include "core/math_checked.h"
#include "core/ray.h"
#include "core/scene.h"
#include "core/statistics.h"
#include "geometry/polynomial.h"
#include "texture/texture.h"

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

// Compared with the value of the polynomial, not with a distance, so multiplying all coefficients
// by a factor changes how thick the tolerated layer is.
constexpr double TOLERANCE = 0.001; // of inside
// An absolute size, applied both to matrix entries before a transformation and to the coefficients
// after it.
constexpr double CLEAN_LIMIT = 1e-5;

// Exponents (a1, a2, a3, a4) with a fixed sum: of x, y, z and the constant
// factor, or of the four rows of a matrix column.
using Exponents = std::array<int, 4>;
using Term_Table = std::array<Exponents, QUARTIC_TERMS>;

// Every quadruple with the given sum, in descending order. For the sum 4 this
// is the term order of the coefficients.
constexpr Term_Table make_term_table(int degree) {
    Term_Table table{};
    // The fourth exponent is whatever the first three leave, so three loops reach every quadruple
    // once. For degree 1 they give (1,0,0,0), (0,1,0,0), (0,0,1,0), (0,0,0,1).
    int n = 0;
    for (int a1 = degree; a1 >= 0; --a1)
        for (int a2 = degree - a1; a2 >= 0; --a2)
            for (int a3 = degree - a1 - a2; a3 >= 0; --a3)
                table[n++] = {a1, a2, a3, degree - a1 - a2 - a3};
    return table;
}

// Indexed by degree. Every table has room for 35 quadruples, and those past the count for its
// degree stay all zero, so loops must stop at TERM_COUNTS and not at the table's size.
constexpr std::array<Term_Table, 5> TERM_TABLES = {make_term_table(0), make_term_table(1),
                                                   make_term_table(2), make_term_table(3),
                                                   make_term_table(4)};
// The number of ways to split a degree d over four exponents, (d+1)(d+2)(d+3)/6: for d = 2 that is
// 3 * 4 * 5 / 6 = 10.
constexpr std::array<int, 5> TERM_COUNTS = {1, 4, 10, 20, 35};
constexpr std::array<double, 5> FACTORIALS = {1.0, 1.0, 2.0, 6.0, 24.0};

constexpr const Term_Table& QUARTIC_TERM_ORDER = TERM_TABLES[4];

// quartic_ray_coefficients has the positions written out by hand while the other functions read
// them from the table. These checks stop the build if the two orders drift apart at the sampled
// places.
static_assert(QUARTIC_TERM_ORDER[0] == Exponents{4, 0, 0, 0});  // 1: x^4
static_assert(QUARTIC_TERM_ORDER[10] == Exponents{1, 3, 0, 0}); // 11: x y^3
static_assert(QUARTIC_TERM_ORDER[20] == Exponents{0, 4, 0, 0}); // 21: y^4
static_assert(QUARTIC_TERM_ORDER[34] == Exponents{0, 0, 0, 4}); // 35: 1

// The powers 0 to 4 of the coordinates of a point.
struct Powers {
    explicit Powers(Vec3 p) {
        // The power 0 is 1 even for a coordinate of 0, so a term that lacks a variable is not
        // wiped out by it.
        x[0] = y[0] = z[0] = 1.0;
        for (int n = 1; n <= 4; ++n) {
            x[n] = x[n - 1] * p.x;
            y[n] = y[n - 1] * p.y;
            z[n] = z[n - 1] * p.z;
        }
    }
    std::array<double, 5> x, y, z;
};

// The multinomial weight of one way of picking the rows of a matrix column:
// degree! / (a1! a2! a3! a4!) times the column's entries to these powers.
double column_weight(const Exponents& a, int degree, const Matrix& m, int column) {
    // For degree 2 and the exponents (1,0,0,1) this is 2 / (1 * 1 * 1 * 1) = 2, the factor of the
    // mixed product m[0][column] * m[3][column] in the square of the column's sum.
    double w = FACTORIALS[degree] /
               (FACTORIALS[a[0]] * FACTORIALS[a[1]] * FACTORIALS[a[2]] * FACTORIALS[a[3]]);
    for (int row = 0; row < 4; ++row) {
        // A factor with exponent 0 is 1, also for an entry 0.
        if (a[row] != 0) w *= math_pow(m[row][column], a[row]);
    }
    return w;
}

// Both comparisons are strict, so a value of exactly the limit is kept, and so is one that is not
// a number.
void clean(double& value) {
    if (-CLEAN_LIMIT < value && value < CLEAN_LIMIT) value = 0.0;
}

} // namespace

Quartic* new_quartic() {
    return scene().records.make<Quartic>();
}

// The position, counted from 1, of x^i y^j z^k in the coefficient order; callers subtract 1 to
// index the array. For example (1,3,0) gives 11 and (0,0,0) gives 35.
int roll_term_indices(int i, int j, int k) {
    // The exponent of the constant factor fills the sum up to 4. When i + j + k is above 4 it is
    // negative, and the range check below throws.
    const int l = 4 - (i + j + k);
    auto out_of_range = [](int e) { return e < 0 || e > 4; };
    if (out_of_range(i) || out_of_range(j) || out_of_range(k) || out_of_range(l))
        throw Fatal_Error(
            format_text("Error in 'roll_term_indices': i = %d, j = %d, k = %d, l = %d\n", i, j, k,
                        l),
            Stream::out);
    const Exponents wanted{i, j, k, l};
    for (int n = 0; n < QUARTIC_TERMS; ++n)
        if (QUARTIC_TERM_ORDER[n] == wanted) return n + 1;
    throw Fatal_Error(
        format_text("Term not  in 'roll_term_indices': i = %d, j = %d, k = %d, l = %d\n", i, j, k,
                    l),
        Stream::out);
}

// The coefficients of f(origin + t * direction), highest power of t first, as solve_quartic
// expects them. A term of degree n in x, y and z reaches t^n at most, so the terms below degree
// four add nothing to c4.
std::array<double, 5> quartic_ray_coefficients(const Ray& ray, const Quartic& q) {
    // The powers of the six components, formed once.
    const double ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
    const double dx = ray.direction.x, dy = ray.direction.y, dz = ray.direction.z;
    const double ox2 = ox * ox, ox3 = ox2 * ox, ox4 = ox3 * ox;
    const double oy2 = oy * oy, oy3 = oy2 * oy, oy4 = oy3 * oy;
    const double oz2 = oz * oz, oz3 = oz2 * oz, oz4 = oz3 * oz;
    const double dx2 = dx * dx, dx3 = dx2 * dx, dx4 = dx3 * dx;
    const double dy2 = dy * dy, dy3 = dy2 * dy, dy4 = dy3 * dy;
    const double dz2 = dz * dz, dz3 = dz2 * dz, dz4 = dz3 * dz;

    // Each term adds the expansion of its product of binomials
    // (ox + t dx)^i (oy + t dy)^j (oz + t dz)^k to the powers of t; terms
    // with coefficient 0, most of them in most quartics, are passed over.
    double c4 = 0.0, c3 = 0.0, c2 = 0.0, c1 = 0.0, c0 = 0.0;
    // Skipping is more than a saving: with a far origin a power such as ox4 can overflow to
    // infinity, and 0 times infinity would turn the whole sum into no number.
    if (const double c = q.coefficients[0]; c != 0.0) { // 1: x^4
        c4 += c * dx4;
        c3 += c * (4.0 * ox * dx3);
        c2 += c * (6.0 * ox2 * dx2);
        c1 += c * (4.0 * ox3 * dx);
        c0 += c * ox4;
    }
    if (const double c = q.coefficients[1]; c != 0.0) { // 2: x^3 y
        c4 += c * (dx3 * dy);
        c3 += c * (dx3 * oy + 3.0 * ox * dx2 * dy);
        c2 += c * (3.0 * ox * dx2 * oy + 3.0 * ox2 * dx * dy);
        c1 += c * (3.0 * ox2 * dx * oy + ox3 * dy);
        c0 += c * (ox3 * oy);
    }
    if (const double c = q.coefficients[2]; c != 0.0) { // 3: x^3 z
        c4 += c * (dx3 * dz);
        c3 += c * (dx3 * oz + 3.0 * ox * dx2 * dz);
        c2 += c * (3.0 * ox * dx2 * oz + 3.0 * ox2 * dx * dz);
        c1 += c * (3.0 * ox2 * dx * oz + ox3 * dz);
        c0 += c * (ox3 * oz);
    }
    if (const double c = q.coefficients[3]; c != 0.0) { // 4: x^3
        c3 += c * dx3;
        c2 += c * (3.0 * ox * dx2);
        c1 += c * (3.0 * ox2 * dx);
        c0 += c * ox3;
    }
    // A pattern for the mixed terms: (ox + t dx)^2 gives ox2, 2 ox dx and dx2 for t^0, t^1 and
    // t^2, and y likewise. The products whose powers add to 2 are dx2 oy2, (2 ox dx)(2 oy dy) and
    // ox2 dy2, hence the factor 4 in c2.
    if (const double c = q.coefficients[4]; c != 0.0) { // 5: x^2 y^2
        c4 += c * (dx2 * dy2);
        c3 += c * (2.0 * dx2 * oy * dy + 2.0 * ox * dx * dy2);
        c2 += c * (dx2 * oy2 + 4.0 * ox * dx * oy * dy + ox2 * dy2);
        c1 += c * (2.0 * ox * dx * oy2 + 2.0 * ox2 * oy * dy);
        c0 += c * (ox2 * oy2);
    }
    if (const double c = q.coefficients[5]; c != 0.0) { // 6: x^2 y z
        c4 += c * (dx2 * dy * dz);
        c3 += c * (dx2 * dy * oz + dx2 * oy * dz + 2.0 * ox * dx * dy * dz);
        c2 +=
            c * (dx2 * oy * oz + 2.0 * ox * dx * dy * oz + 2.0 * ox * dx * oy * dz + ox2 * dy * dz);
        c1 += c * (2.0 * ox * dx * oy * oz + ox2 * dy * oz + ox2 * oy * dz);
        c0 += c * (ox2 * oy * oz);
    }
    if (const double c = q.coefficients[6]; c != 0.0) { // 7: x^2 y
        c3 += c * (dx2 * dy);
        c2 += c * (dx2 * oy + 2.0 * ox * dx * dy);
        c1 += c * (2.0 * ox * dx * oy + ox2 * dy);
        c0 += c * (ox2 * oy);
    }
    if (const double c = q.coefficients[7]; c != 0.0) { // 8: x^2 z^2
        c4 += c * (dx2 * dz2);
        c3 += c * (2.0 * dx2 * oz * dz + 2.0 * ox * dx * dz2);
        c2 += c * (dx2 * oz2 + 4.0 * ox * dx * oz * dz + ox2 * dz2);
        c1 += c * (2.0 * ox * dx * oz2 + 2.0 * ox2 * oz * dz);
        c0 += c * (ox2 * oz2);
    }
    if (const double c = q.coefficients[8]; c != 0.0) { // 9: x^2 z
        c3 += c * (dx2 * dz);
        c2 += c * (dx2 * oz + 2.0 * ox * dx * dz);
        c1 += c * (2.0 * ox * dx * oz + ox2 * dz);
        c0 += c * (ox2 * oz);
    }
    if (const double c = q.coefficients[9]; c != 0.0) { // 10: x^2
        c2 += c * dx2;
        c1 += c * (2.0 * ox * dx);
        c0 += c * ox2;
    }
    if (const double c = q.coefficients[10]; c != 0.0) { // 11: x y^3
        c4 += c * (dx * dy3);
        c3 += c * (3.0 * dx * oy * dy2 + ox * dy3);
        c2 += c * (3.0 * dx * oy2 * dy + 3.0 * ox * oy * dy2);
        c1 += c * (dx * oy3 + 3.0 * ox * oy2 * dy);
        c0 += c * (ox * oy3);
    }
    if (const double c = q.coefficients[11]; c != 0.0) { // 12: x y^2 z
        c4 += c * (dx * dy2 * dz);
        c3 += c * (dx * dy2 * oz + 2.0 * dx * oy * dy * dz + ox * dy2 * dz);
        c2 +=
            c * (2.0 * dx * oy * dy * oz + dx * oy2 * dz + ox * dy2 * oz + 2.0 * ox * oy * dy * dz);
        c1 += c * (dx * oy2 * oz + 2.0 * ox * oy * dy * oz + ox * oy2 * dz);
        c0 += c * (ox * oy2 * oz);
    }
    if (const double c = q.coefficients[12]; c != 0.0) { // 13: x y^2
        c3 += c * (dx * dy2);
        c2 += c * (2.0 * dx * oy * dy + ox * dy2);
        c1 += c * (dx * oy2 + 2.0 * ox * oy * dy);
        c0 += c * (ox * oy2);
    }
    if (const double c = q.coefficients[13]; c != 0.0) { // 14: x y z^2
        c4 += c * (dx * dy * dz2);
        c3 += c * (2.0 * dx * dy * oz * dz + dx * oy * dz2 + ox * dy * dz2);
        c2 +=
            c * (dx * dy * oz2 + 2.0 * dx * oy * oz * dz + 2.0 * ox * dy * oz * dz + ox * oy * dz2);
        c1 += c * (dx * oy * oz2 + ox * dy * oz2 + 2.0 * ox * oy * oz * dz);
        c0 += c * (ox * oy * oz2);
    }
    if (const double c = q.coefficients[14]; c != 0.0) { // 15: x y z
        c3 += c * (dx * dy * dz);
        c2 += c * (dx * dy * oz + dx * oy * dz + ox * dy * dz);
        c1 += c * (dx * oy * oz + ox * dy * oz + ox * oy * dz);
        c0 += c * (ox * oy * oz);
    }
    if (const double c = q.coefficients[15]; c != 0.0) { // 16: x y
        c2 += c * (dx * dy);
        c1 += c * (dx * oy + ox * dy);
        c0 += c * (ox * oy);
    }
    if (const double c = q.coefficients[16]; c != 0.0) { // 17: x z^3
        c4 += c * (dx * dz3);
        c3 += c * (3.0 * dx * oz * dz2 + ox * dz3);
        c2 += c * (3.0 * dx * oz2 * dz + 3.0 * ox * oz * dz2);
        c1 += c * (dx * oz3 + 3.0 * ox * oz2 * dz);
        c0 += c * (ox * oz3);
    }
    if (const double c = q.coefficients[17]; c != 0.0) { // 18: x z^2
        c3 += c * (dx * dz2);
        c2 += c * (2.0 * dx * oz * dz + ox * dz2);
        c1 += c * (dx * oz2 + 2.0 * ox * oz * dz);
        c0 += c * (ox * oz2);
    }
    if (const double c = q.coefficients[18]; c != 0.0) { // 19: x z
        c2 += c * (dx * dz);
        c1 += c * (dx * oz + ox * dz);
        c0 += c * (ox * oz);
    }
    if (const double c = q.coefficients[19]; c != 0.0) { // 20: x
        c1 += c * dx;
        c0 += c * ox;
    }
    if (const double c = q.coefficients[20]; c != 0.0) { // 21: y^4
        c4 += c * dy4;
        c3 += c * (4.0 * oy * dy3);
        c2 += c * (6.0 * oy2 * dy2);
        c1 += c * (4.0 * oy3 * dy);
        c0 += c * oy4;
    }
    if (const double c = q.coefficients[21]; c != 0.0) { // 22: y^3 z
        c4 += c * (dy3 * dz);
        c3 += c * (dy3 * oz + 3.0 * oy * dy2 * dz);
        c2 += c * (3.0 * oy * dy2 * oz + 3.0 * oy2 * dy * dz);
        c1 += c * (3.0 * oy2 * dy * oz + oy3 * dz);
        c0 += c * (oy3 * oz);
    }
    if (const double c = q.coefficients[22]; c != 0.0) { // 23: y^3
        c3 += c * dy3;
        c2 += c * (3.0 * oy * dy2);
        c1 += c * (3.0 * oy2 * dy);
        c0 += c * oy3;
    }
    if (const double c = q.coefficients[23]; c != 0.0) { // 24: y^2 z^2
        c4 += c * (dy2 * dz2);
        c3 += c * (2.0 * dy2 * oz * dz + 2.0 * oy * dy * dz2);
        c2 += c * (dy2 * oz2 + 4.0 * oy * dy * oz * dz + oy2 * dz2);
        c1 += c * (2.0 * oy * dy * oz2 + 2.0 * oy2 * oz * dz);
        c0 += c * (oy2 * oz2);
    }
    if (const double c = q.coefficients[24]; c != 0.0) { // 25: y^2 z
        c3 += c * (dy2 * dz);
        c2 += c * (dy2 * oz + 2.0 * oy * dy * dz);
        c1 += c * (2.0 * oy * dy * oz + oy2 * dz);
        c0 += c * (oy2 * oz);
    }
    if (const double c = q.coefficients[25]; c != 0.0) { // 26: y^2
        c2 += c * dy2;
        c1 += c * (2.0 * oy * dy);
        c0 += c * oy2;
    }
    if (const double c = q.coefficients[26]; c != 0.0) { // 27: y z^3
        c4 += c * (dy * dz3);
        c3 += c * (3.0 * dy * oz * dz2 + oy * dz3);
        c2 += c * (3.0 * dy * oz2 * dz + 3.0 * oy * oz * dz2);
        c1 += c * (dy * oz3 + 3.0 * oy * oz2 * dz);
        c0 += c * (oy * oz3);
    }
    if (const double c = q.coefficients[27]; c != 0.0) { // 28: y z^2
        c3 += c * (dy * dz2);
        c2 += c * (2.0 * dy * oz * dz + oy * dz2);
        c1 += c * (dy * oz2 + 2.0 * oy * oz * dz);
        c0 += c * (oy * oz2);
    }
    if (const double c = q.coefficients[28]; c != 0.0) { // 29: y z
        c2 += c * (dy * dz);
        c1 += c * (dy * oz + oy * dz);
        c0 += c * (oy * oz);
    }
    if (const double c = q.coefficients[29]; c != 0.0) { // 30: y
        c1 += c * dy;
        c0 += c * oy;
    }
    if (const double c = q.coefficients[30]; c != 0.0) { // 31: z^4
        c4 += c * dz4;
        c3 += c * (4.0 * oz * dz3);
        c2 += c * (6.0 * oz2 * dz2);
        c1 += c * (4.0 * oz3 * dz);
        c0 += c * oz4;
    }
    if (const double c = q.coefficients[31]; c != 0.0) { // 32: z^3
        c3 += c * dz3;
        c2 += c * (3.0 * oz * dz2);
        c1 += c * (3.0 * oz2 * dz);
        c0 += c * oz3;
    }
    if (const double c = q.coefficients[32]; c != 0.0) { // 33: z^2
        c2 += c * dz2;
        c1 += c * (2.0 * oz * dz);
        c0 += c * oz2;
    }
    if (const double c = q.coefficients[33]; c != 0.0) { // 34: z
        c1 += c * dz;
        c0 += c * oz;
    }
    // The constant term holds no t, so it goes into c0 alone, and adding a 0 needs no test.
    c0 += q.coefficients[34]; // 35: 1
    return {c4, c3, c2, c1, c0};
}

// Returns the number of roots written; the entries of roots past that count are left untouched.
// Where the ray's t^4 coefficient is exactly 0, the solver falls back to the cubic by itself.
int quartic_ray_polynomial(const Ray& ray, const Quartic& q, std::span<double, 4> roots) {
    // A local copy that may be overwritten, since solve_quartic divides its coefficients in place.
    std::array<double, 5> c = quartic_ray_coefficients(ray, q);
    return solve_quartic(c, roots);
}

// Queues one hit for each distinct root that is deep enough and returns whether there was one. The
// roots come unsorted from the solver and are handed on in that order, not by depth.
bool Quartic::all_hits(const Ray& ray, Hit_Queue& queue) {
    ++statistics().quartic_tests;
    // Not initialised: only the first n entries may be read once the solver has returned.
    std::array<double, 4> roots;
    const int n = quartic_ray_polynomial(ray, *this, roots);
    // Counts rays with a real root, before depths are looked at, so a ray counted here may still
    // queue nothing and return false.
    if (n > 0) ++statistics().quartic_hits;

    bool inserted = false;
    for (int i = 0; i < n; ++i) {
        // With the roots 2, 2, 5, 5 the second and fourth find an equal value before them and are
        // skipped, leaving hits at 2 and 5. The comparison is exact, so roots that differ in the
        // last bit stay two hits.
        const double r = roots[i];
        // A root given twice (a double root) is one hit.
        if (std::find(roots.begin(), roots.begin() + i, r) != roots.begin() + i) continue;
        // Written so that a root that is not a number is dropped too.
        if (!(r >= MIN_HIT_DEPTH)) continue;
        insert_hit(queue, {r, owner, ray.origin + r * ray.direction, this});
        inserted = true;
    }
    return inserted;
}

// The polynomial at the point. The fourth exponent of a term is not used, because its factor is 1.
double Quartic::value(Vec3 point) const {
    const Powers p(point);
    double f = 0.0;
    for (int n = 0; n < QUARTIC_TERMS; ++n) {
        if (coefficients[n] == 0.0) continue;
        const Exponents& e = QUARTIC_TERM_ORDER[n];
        f += coefficients[n] * (p.x[e[0]] * p.y[e[1]] * p.z[e[2]]);
    }
    return f;
}

bool Quartic::inside(Vec3 point) const {
    // Points on the surface, and those just outside with a value below the tolerance, count as
    // inside. A value of 0.0005 is inside both before and after invert, as -0.0005 is below the
    // limit too.
    return value(point) < TOLERANCE;
}

Vec3 Quartic::normal(Vec3 point) const {
    // The gradient of f, term by term.
    const Powers p(point);
    // The sum is taken unnormalised and points towards growing f, that is, out of the inside;
    // invert therefore turns the normal round.
    Vec3 g{0.0, 0.0, 0.0};
    for (int n = 0; n < QUARTIC_TERMS; ++n) {
        const double c = coefficients[n];
        if (c == 0.0) continue;
        const int i = QUARTIC_TERM_ORDER[n][0], j = QUARTIC_TERM_ORDER[n][1],
                  k = QUARTIC_TERM_ORDER[n][2];
        // The derivative of x^i is i x^(i-1); the tests keep the index i - 1 from falling below 0.
        // For 3 x^2 y at x = 2, y = 5 this adds 3 * 2 * (2 * 5) = 60 to g.x and 3 * 1 * 4 = 12 to
        // g.y.
        if (i > 0) g.x += c * i * (p.x[i - 1] * p.y[j] * p.z[k]);
        if (j > 0) g.y += c * j * (p.x[i] * p.y[j - 1] * p.z[k]);
        if (k > 0) g.z += c * k * (p.x[i] * p.y[j] * p.z[k - 1]);
    }
    const double len = length(g);
    // Where the gradient vanishes (a singular point) any unit vector will do.
    if (len == 0.0) return {1.0, 0.0, 0.0};
    return g / len;
}

Shape* Quartic::copy() const {
    Quartic* c = new_quartic();
    *c = *this;
    // The assignment brought the original's list link along; keeping it would tie the copy to the
    // original's neighbours.
    c->next = nullptr;
    // The copy gets a texture of its own, because translate, rotate and scale move the texture
    // together with the shape.
    if (texture) c->texture = copy_texture(texture);
    return c;
}

// Replaces f(P) by f(P m) for the row P = (x, y, z, 1), so callers pass the inverse of the
// movement they want. Column 3 of m is not read. The matrix is taken by value because its entries
// are cleaned in place. For a shift by 2 along x, x becomes x - 2, and x^2 turns into x^2 - 4 x +
// 4.
void transform_quartic(Quartic& q, Matrix m) {
    // Entries left over from turns by multiples of 90 degrees, cleaned to keep
    // the result sparse.
    for (auto& row : m)
        for (double& entry : row)
            clean(entry);

    // Collected apart from q, since one old term spreads over several new ones and the old
    // coefficients are still being read.
    std::array<double, QUARTIC_TERMS> result{};
    for (int n = 0; n < QUARTIC_TERMS; ++n) {
        const double c = q.coefficients[n];
        if (c == 0.0) continue;
        const int i = QUARTIC_TERM_ORDER[n][0], j = QUARTIC_TERM_ORDER[n][1],
                  k = QUARTIC_TERM_ORDER[n][2];

        // x^i y^j z^k with x, y and z replaced by the columns 0, 1 and 2 of m
        // (x m00 + y m10 + z m20 + m30, ...), expanded by the multinomial theorem.
        for (int na = 0; na < TERM_COUNTS[i]; ++na) {
            // A variable with exponent 0 has a single, all-zero quadruple of weight 1, so its loop
            // runs once and leaves the product unchanged.
            const Exponents& a = TERM_TABLES[i][na];
            const double w1 = column_weight(a, i, m, 0);
            // Leaving early here spares both inner loops. Under a pure shift, column 0 has entries
            // only in rows 0 and 3, so for x^4 just 5 of the 35 quadruples go on.
            if (w1 == 0.0) continue;
            for (int nb = 0; nb < TERM_COUNTS[j]; ++nb) {
                const Exponents& b = TERM_TABLES[j][nb];
                const double w2 = column_weight(b, j, m, 1);
                if (w2 == 0.0) continue;
                for (int ne = 0; ne < TERM_COUNTS[k]; ++ne) {
                    const Exponents& e = TERM_TABLES[k][ne];
                    const double w3 = column_weight(e, k, m, 2);
                    if (w3 == 0.0) continue;
                    // Powers of the same new variable add up across the three columns. The row 3
                    // exponents are powers of 1 and are not passed. The three sums total at most i
                    // + j + k, which is at most 4, so the lookup stays in range.
                    const int term = roll_term_indices(a[0] + b[0] + e[0], a[1] + b[1] + e[1],
                                                       a[2] + b[2] + e[2]);
                    result[term - 1] += c * w1 * w2 * w3;
                }
            }
        }
    }

    // Rounding leftovers of cancelled terms.
    for (double& v : result)
        clean(v);
    // Stored only once complete, so an error thrown on the way leaves the quartic as it was.
    q.coefficients = result;
}

// Each transformation rewrites f with the inverse, so that the surface moves
// by the transformation itself.
void Quartic::translate(Vec3 v) {
    // The shape and its texture must move by the same vector, or the pattern would slide over the
    // surface.
    transform_quartic(*this, make_translation(v).inverse);
    translate_texture(texture, v);
}

void Quartic::rotate(Vec3 v) {
    transform_quartic(*this, make_rotation(v).inverse);
    rotate_texture(texture, v);
}

void Quartic::scale(Vec3 v) {
    // With the factor 2 the inverse puts x / 2 for x: x^4 - 1 becomes 0.0625 x^4 - 1, and the
    // crossing at x = 1 moves to x = 2.
    transform_quartic(*this, make_scaling(v).inverse);
    scale_texture(texture, v);
}

// The zeros stay where they are; only the sign changes, which swaps the side that inside accepts
// and reverses the normal.
void Quartic::invert() {
    for (double& c : coefficients)
        c = -c;
}

} // namespace orv
