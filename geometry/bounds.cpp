#include "geometry/bounds.h"

#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"

#include <algorithm>
#include <cmath>

namespace orv {

// Boxes

namespace {

double& axis(Vec3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
double axis(const Vec3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

Vec3 min_of(Vec3 a, Vec3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vec3 max_of(Vec3 a, Vec3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

bool is_number(double v) { return v == v; }

// A box with a side at no number holds everything on that axis.
Box sane(Box b) {
    for (int a = 0; a < 3; ++a) {
        if (!is_number(axis(b.min, a))) axis(b.min, a) = -INFINITE_EXTENT;
        if (!is_number(axis(b.max, a))) axis(b.max, a) = INFINITE_EXTENT;
    }
    return b;
}

Box around(Vec3 centre, Vec3 half) { return sane({centre - half, centre + half}); }

} // namespace

bool Box::finite() const {
    return !empty() && std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(min.z) &&
           std::isfinite(max.x) && std::isfinite(max.y) && std::isfinite(max.z);
}

Box hull(const Box& a, const Box& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {min_of(a.min, b.min), max_of(a.max, b.max)};
}

Box overlap(const Box& a, const Box& b) {
    Box o{max_of(a.min, b.min), min_of(a.max, b.max)};
    return o.empty() ? Box::nothing() : o;
}

Box hull_of(Vec3 a, Vec3 b, Vec3 c) { return sane({min_of(a, min_of(b, c)), max_of(a, max_of(b, c))}); }

double surface_area(const Box& b) {
    const Vec3 e = b.max - b.min;
    return 2.0 * (e.x * e.y + e.y * e.z + e.z * e.x);
}

Box padded(const Box& box, double by) {
    if (box.empty()) return box;
    Box p = box;
    for (int a = 0; a < 3; ++a) {
        const double lo = axis(box.min, a), hi = axis(box.max, a);
        if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
        const double grow = by + 1e-7 * (std::fabs(lo) + std::fabs(hi) + (hi - lo)) + 1e-12;
        axis(p.min, a) = lo - grow;
        axis(p.max, a) = hi + grow;
    }
    return p;
}

// Regions

namespace {

// The number x / n moved away from the box, so that a cut folded into the
// box keeps every point it allowed.
double outward(double x, bool upper) {
    return std::nextafter(x, upper ? INFINITE_EXTENT : -INFINITE_EXTENT);
}

// Half-spaces beyond this many are left out: the box is then only larger.
constexpr std::size_t MAX_CUTS = 24;

// Sides of the box this far out count as lying at infinity.
constexpr double FAR = 1e12;

} // namespace

Box bounding_box(const Region& region) {
    Box box = sane(region.box);
    if (box.empty()) return Box::nothing();

    // A cut along an axis moves one side of the box.
    std::vector<Half_Space> general;
    for (const Half_Space& h : region.cuts) {
        const Vec3 n = h.normal;
        const int zeros = (n.x == 0.0) + (n.y == 0.0) + (n.z == 0.0);
        if (!is_number(n.x) || !is_number(n.y) || !is_number(n.z) || !is_number(h.offset)) continue;
        if (zeros == 3) {
            if (h.offset > 0.0) return Box::nothing(); // holds no point
            continue;
        }
        if (zeros == 2) {
            const int a = n.x != 0.0 ? 0 : n.y != 0.0 ? 1 : 2;
            const double k = axis(n, a);
            const double limit = -h.offset / k;
            if (k > 0.0)
                axis(box.max, a) = std::min(axis(box.max, a), outward(limit, true));
            else
                axis(box.min, a) = std::max(axis(box.min, a), outward(limit, false));
            continue;
        }
        general.push_back(h);
    }
    if (box.empty()) return Box::nothing();
    if (general.empty() || general.size() > MAX_CUTS) return box;

    // The region is a polytope: its box is the box of its corners. Sides at
    // infinity are closed far away, and what reaches them stays open.
    std::vector<Half_Space> faces = general;
    for (int a = 0; a < 3; ++a) {
        Vec3 n{0.0, 0.0, 0.0};
        axis(n, a) = 1.0;
        faces.push_back({n, -std::min(axis(box.max, a), FAR)});
        axis(n, a) = -1.0;
        faces.push_back({n, std::max(axis(box.min, a), -FAR)});
    }
    Box corners = Box::nothing();
    const std::size_t count = faces.size();
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            for (std::size_t k = j + 1; k < count; ++k) {
                const Vec3 a = faces[i].normal, b = faces[j].normal, c = faces[k].normal;
                const Vec3 bc = cross(b, c), ca = cross(c, a), ab = cross(a, b);
                const double det = dot(a, bc);
                // Three planes that meet in no single point.
                if (!(std::fabs(det) > 1e-12 * length(a) * length(b) * length(c))) continue;
                const Vec3 v =
                    (bc * -faces[i].offset + ca * -faces[j].offset + ab * -faces[k].offset) / det;
                bool inside = true;
                for (std::size_t l = 0; l < count && inside; ++l) {
                    const Vec3 n = faces[l].normal;
                    const double slack =
                        1e-9 * (std::fabs(n.x * v.x) + std::fabs(n.y * v.y) + std::fabs(n.z * v.z) +
                                std::fabs(faces[l].offset)) +
                        1e-12;
                    if (dot(n, v) + faces[l].offset > slack) inside = false;
                }
                if (inside) corners = hull(corners, Box{v, v});
            }
    if (corners.empty()) return Box::nothing();
    for (int a = 0; a < 3; ++a) {
        if (axis(corners.min, a) <= -FAR * 0.5) axis(corners.min, a) = -INFINITE_EXTENT;
        if (axis(corners.max, a) >= FAR * 0.5) axis(corners.max, a) = INFINITE_EXTENT;
    }
    // The corners are found with rounding: the box is grown a little.
    return overlap(padded(corners), box);
}

// Shapes

namespace {

// Eigenvalues and eigenvectors of a symmetric n x n matrix (n up to 3) by
// Jacobi rotations: a is left with the eigenvalues on its diagonal, the
// columns of v hold the eigenvectors.
void jacobi(int n, double a[3][3], double v[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) v[r][c] = r == c ? 1.0 : 0.0;
    for (int sweep = 0; sweep < 64; ++sweep) {
        double off = 0.0;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) off += std::fabs(a[p][q]);
        if (off == 0.0) return;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                if (a[p][q] == 0.0) continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                const double apq = a[p][q];
                a[p][p] -= t * apq;
                a[q][q] += t * apq;
                a[p][q] = a[q][p] = 0.0;
                for (int r = 0; r < n; ++r) {
                    if (r == p || r == q) continue;
                    const double arp = a[r][p], arq = a[r][q];
                    a[r][p] = a[p][r] = c * arp - s * arq;
                    a[r][q] = a[q][r] = s * arp + c * arq;
                }
                for (int r = 0; r < n; ++r) {
                    const double vrp = v[r][p], vrq = v[r][q];
                    v[r][p] = c * vrp - s * vrq;
                    v[r][q] = s * vrp + c * vrq;
                }
            }
    }
}

// Eigenvalues this far apart leave too little precision in the ray test for a
// box to be sure: such a quadric is taken as unbounded.
constexpr double MIN_EIGENVALUE_RATIO = 0.01;

// The boxes of the surface f = 0 and of the points f < 0.001 of a quadric
// whose second-degree part is definite on the axes it uses; axes it does not
// use are open. False when it has no such boxes.
bool quadric_boxes(const Quadric& q, Box& surface, Box& inside) {
    const Vec3 sq = q.squared_terms, mix = q.mixed_terms, lin = q.linear_terms;
    const double full[3][3] = {{sq.x, mix.x / 2.0, mix.y / 2.0},
                               {mix.x / 2.0, sq.y, mix.z / 2.0},
                               {mix.y / 2.0, mix.z / 2.0, sq.z}};
    const double g_full[3] = {lin.x, lin.y, lin.z};

    // The axes the polynomial depends on.
    int used[3], n = 0;
    for (int i = 0; i < 3; ++i)
        if (full[i][0] != 0.0 || full[i][1] != 0.0 || full[i][2] != 0.0 || g_full[i] != 0.0)
            used[n++] = i;
    if (n == 0) return false;

    double a[3][3] = {}, v[3][3], g[3] = {};
    for (int r = 0; r < n; ++r) {
        g[r] = g_full[used[r]];
        for (int c = 0; c < n; ++c) a[r][c] = full[used[r]][used[c]];
    }
    jacobi(n, a, v);
    double lo = INFINITE_EXTENT, hi = -INFINITE_EXTENT, big = 0.0;
    for (int k = 0; k < n; ++k) {
        lo = std::min(lo, a[k][k]);
        hi = std::max(hi, a[k][k]);
        big = std::max(big, std::fabs(a[k][k]));
    }
    // Negative definite: the same surface as its negation, the inside outside it.
    double sign = 1.0;
    if (hi < 0.0) sign = -1.0;
    else if (!(lo > 0.0)) return false;
    const double smallest = std::min(std::fabs(lo), std::fabs(hi));
    if (!(smallest >= MIN_EIGENVALUE_RATIO * big)) return false;

    // f = (P - c)^T A (P - c) - kappa, with c = -A^-1 g / 2.
    Vec3 centre{0.0, 0.0, 0.0};
    double along[3] = {}, inverse_diagonal[3] = {};
    double kappa = -sign * q.constant;
    for (int k = 0; k < n; ++k) {
        const double lambda = sign * a[k][k];
        double vg = 0.0;
        for (int r = 0; r < n; ++r) vg += v[r][k] * sign * g[r];
        kappa += vg * vg / (4.0 * lambda);
        for (int r = 0; r < n; ++r) {
            along[r] += -v[r][k] * vg / (2.0 * lambda);
            inverse_diagonal[r] += v[r][k] * v[r][k] / lambda;
        }
    }
    surface = Box::everything();
    inside = Box::everything();
    for (int r = 0; r < n; ++r) {
        axis(centre, used[r]) = along[r];
        const double s = std::sqrt(std::max(kappa, 0.0) * inverse_diagonal[r]) * (1.0 + 1e-6);
        const double t = std::sqrt(std::max(kappa + 0.001, 0.0) * inverse_diagonal[r]) * (1.0 + 1e-6);
        axis(surface.min, used[r]) = along[r] - s;
        axis(surface.max, used[r]) = along[r] + s;
        axis(inside.min, used[r]) = along[r] - t;
        axis(inside.max, used[r]) = along[r] + t;
    }
    surface = padded(sane(surface));
    inside = padded(sane(inside));
    if (sign < 0.0) inside = Box::everything();
    return true;
}

// The points f < 0.001 of an elliptic cylinder, at any angle, lie in a
// four-sided prism around its axis: its cuts. False for other quadrics.
bool cylinder_cuts(const Quadric& q, std::vector<Half_Space>& cuts) {
    const Vec3 sq = q.squared_terms, mix = q.mixed_terms, lin = q.linear_terms;
    double a[3][3] = {{sq.x, mix.x / 2.0, mix.y / 2.0},
                      {mix.x / 2.0, sq.y, mix.z / 2.0},
                      {mix.y / 2.0, mix.z / 2.0, sq.z}};
    double v[3][3];
    jacobi(3, a, v);
    const Vec3 g = lin;
    double big = 0.0;
    for (int k = 0; k < 3; ++k) big = std::max(big, std::fabs(a[k][k]));
    if (!(big > 0.0)) return false;
    // Two eigenvalues well above 0, one at 0 up to rounding, and no linear
    // term along the axis (which would make a paraboloid).
    int axis_k = -1, across = 0;
    for (int k = 0; k < 3; ++k) {
        const double lambda = a[k][k];
        if (lambda >= MIN_EIGENVALUE_RATIO * big)
            ++across;
        else if (std::fabs(lambda) <= 1e-12 * big)
            axis_k = k;
        else
            return false;
    }
    if (across != 2 || axis_k < 0) return false;
    const Vec3 along{v[0][axis_k], v[1][axis_k], v[2][axis_k]};
    if (!(std::fabs(dot(g, along)) <= 1e-12 * (length(g) + big))) return false;

    // f = sum over the two across of lambda (e . P - c)^2 - kappa.
    double kappa = -q.constant;
    Vec3 e[2];
    double lambda[2], centre[2];
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        if (k == axis_k) continue;
        e[n] = {v[0][k], v[1][k], v[2][k]};
        lambda[n] = a[k][k];
        const double eg = dot(e[n], g);
        centre[n] = -eg / (2.0 * lambda[n]);
        kappa += eg * eg / (4.0 * lambda[n]);
        ++n;
    }
    for (int k = 0; k < 2; ++k) {
        const double w = std::sqrt(std::max(kappa + 0.001, 0.0) / lambda[k]) * (1.0 + 1e-6) +
                         1e-9 * (std::fabs(centre[k]) + 1.0);
        cuts.push_back({e[k], -(centre[k] + w)});
        cuts.push_back({-e[k], centre[k] - w});
    }
    return true;
}

Box sphere_hits(const Sphere& s) {
    const double r = std::fabs(s.radius);
    return padded(around(s.centre, {r, r, r}));
}

Shape_Extent sphere_extent(const Sphere& s) {
    Shape_Extent e;
    e.hits = sphere_hits(s);
    // inside allows a little beyond the surface.
    const double reach = std::sqrt(s.radius_squared + 0.001);
    e.reach.box = s.inverted ? Box::everything() : padded(around(s.centre, {reach, reach, reach}));
    return e;
}

Shape_Extent triangle_extent(const Triangle& t) {
    Shape_Extent e;
    // Its hits lie on it when its plane is that of its corners; inverted it
    // is met anywhere on its plane outside it.
    const double len = length(t.normal_vector);
    bool flat = !t.inverted && len > 0.999 && len < 1.001;
    for (Vec3 p : {t.p1, t.p2, t.p3})
        if (!(std::fabs(dot(t.normal_vector, p) + t.distance) <= 1e-6 * (1.0 + length(p)))) flat = false;
    e.hits = flat ? padded(hull_of(t.p1, t.p2, t.p3)) : Box::everything();
    e.reach.box = e.hits; // no point is inside a triangle
    return e;
}

Shape_Extent plane_extent(const Plane& p) {
    Shape_Extent e;
    e.hits = Box::everything();
    e.reach.cuts.push_back({p.normal_vector, p.distance - 0.001});
    return e;
}

Shape_Extent quadric_extent(const Quadric& q) {
    Shape_Extent e;
    const Vec3 sq = q.squared_terms, mix = q.mixed_terms;
    const bool second_degree =
        sq.x != 0.0 || sq.y != 0.0 || sq.z != 0.0 || mix.x != 0.0 || mix.y != 0.0 || mix.z != 0.0;
    if (!q.quadratic) {
        e.hits = Box::everything();
        if (second_degree) {
            // The ray test leaves out terms the inside test counts.
            e.reach.box = Box::everything();
        } else {
            // A plane: G x + H y + I z + J < 0.001 inside.
            const Vec3 g = q.linear_terms;
            if (g.x == 0.0 && g.y == 0.0 && g.z == 0.0) e.hits = Box::nothing();
            e.reach.cuts.push_back({g, q.constant - 0.001});
        }
        return e;
    }
    Box surface, inside;
    if (quadric_boxes(q, surface, inside)) {
        e.hits = surface;
        e.reach.box = inside;
    } else {
        e.hits = Box::everything();
        e.reach.box = Box::everything();
        cylinder_cuts(q, e.reach.cuts);
    }
    return e;
}

Shape_Extent csg_extent(const Csg_Node& node) {
    Shape_Extent e;
    if (node.type == UNION_TYPE) {
        // Hits of any member; inside any member.
        e.hits = Box::nothing();
        e.reach.box = Box::nothing();
        for (const Shape* m = node.children; m; m = m->next) {
            const Shape_Extent me = shape_extent(*m);
            e.hits = hull(e.hits, me.hits);
            e.reach.box = hull(e.reach.box, bounding_box(me.reach));
            e.queues = std::max(e.queues, me.queues);
            e.nan_hits = e.nan_hits || me.nan_hits;
            e.accepts_nan = e.accepts_nan || me.accepts_nan;
        }
        return e;
    }

    // A hit of one member lies inside every other member, and on or inside
    // itself: in the overlap of all their reaches.
    std::vector<Shape_Extent> members;
    for (const Shape* m = node.children; m; m = m->next) members.push_back(shape_extent(*m));
    Box member_hits = Box::nothing();
    e.accepts_nan = true;
    for (const Shape_Extent& me : members) {
        e.reach.box = overlap(e.reach.box, me.reach.box);
        e.reach.cuts.insert(e.reach.cuts.end(), me.reach.cuts.begin(), me.reach.cuts.end());
        member_hits = hull(member_hits, me.hits);
        e.queues = std::max(e.queues, me.queues);
        e.accepts_nan = e.accepts_nan && me.accepts_nan;
    }
    e.queues += 1; // its own local queue
    // A hit at no number passes only members whose inside holds there.
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!members[i].nan_hits) continue;
        bool passes = true;
        for (std::size_t j = 0; j < members.size(); ++j)
            if (j != i && !members[j].accepts_nan) passes = false;
        if (passes) e.nan_hits = true;
    }
    e.hits = overlap(bounding_box(e.reach), member_hits);
    return e;
}

Box bounds_box(const Shape* bounds, int& queues) {
    // Every bound must be passed: any one of them alone limits the rays that
    // pass; the smallest is the most use.
    Box best = Box::everything();
    for (const Shape* b = bounds; b; b = b->next) {
        const Shape_Extent be = shape_extent(*b);
        queues = std::max(queues, 1 + be.queues); // the bound's first_hit holds one
        const Box box = hull(bounding_box(be.reach), be.hits);
        if (box.empty()) return Box::nothing();
        if (box.finite() && (!best.finite() || surface_area(box) < surface_area(best))) best = box;
    }
    return best;
}

} // namespace

Shape_Extent shape_extent(const Shape& shape) {
    switch (shape.type) {
    case SPHERE_TYPE:
        return sphere_extent(static_cast<const Sphere&>(shape));
    case TRIANGLE_TYPE:
    case SMOOTH_TRIANGLE_TYPE:
        return triangle_extent(static_cast<const Triangle&>(shape));
    case PLANE_TYPE:
        return plane_extent(static_cast<const Plane&>(shape));
    case QUADRIC_TYPE:
        return quadric_extent(static_cast<const Quadric&>(shape));
    case UNION_TYPE:
    case INTERSECTION_TYPE:
        return csg_extent(static_cast<const Csg_Node&>(shape));
    default: {
        // A quartic, or anything not known here: met anywhere.
        Shape_Extent e;
        e.hits = Box::everything();
        e.nan_hits = true;
        return e;
    }
    }
}

Object_Extent object_extent(const Object& object) {
    Object_Extent e;
    if (object.shape && object.shape->type == SPHERE_TYPE) {
        // The most common object: only where its hits lie is needed.
        e.hits = sphere_hits(static_cast<const Sphere&>(*object.shape));
    } else if (object.shape) {
        const Shape_Extent se = shape_extent(*object.shape);
        e.hits = se.hits;
        e.queues = se.queues;
        e.nan_hits = se.nan_hits;
    } else {
        e.hits = Box::nothing();
    }
    e.bounds = bounds_box(object.bounds, e.queues);
    return e;
}

Object_Extent composite_extent(const Composite& composite, const std::vector<Object_Extent>& children) {
    Object_Extent e;
    e.hits = Box::nothing();
    for (const Object_Extent& c : children) {
        e.hits = hull(e.hits, c.hits);
        e.queues = std::max(e.queues, c.queues);
        e.nan_hits = e.nan_hits || c.nan_hits;
    }
    e.bounds = bounds_box(composite.bounds, e.queues);
    return e;
}

} // namespace orv
