#include "obj2dat/triangulate.h"

#include <cmath>

namespace orv {

namespace {

struct Point_2 {
    double s, u;
};

// Twice the signed area of the triangle a, b, c; positive when it turns
// counter-clockwise.
double turn(Point_2 a, Point_2 b, Point_2 c) {
    return (b.s - a.s) * (c.u - a.u) - (b.u - a.u) * (c.s - a.s);
}

// The polygon's normal by Newell's sum, which holds for polygons that are not
// quite flat or not convex.
Vec3 polygon_normal(const std::vector<Vec3>& p) {
    Vec3 n;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec3 a = p[i], b = p[(i + 1) % p.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

void fan(std::size_t n, std::vector<Corner_Triple>& triangles) {
    for (std::uint32_t i = 1; i + 1 < n; ++i)
        triangles.push_back({0, i, i + 1});
}

} // namespace

void triangulate(const std::vector<Vec3>& points, std::vector<Corner_Triple>& triangles) {
    const std::size_t n = points.size();
    if (n < 3) return;
    if (n == 3) {
        triangles.push_back({0, 1, 2});
        return;
    }

    // Project onto the coordinate plane the polygon faces most, keeping its
    // turn: counter-clockwise in (s, u) when `side` is 1.
    const Vec3 normal = polygon_normal(points);
    const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    if (!(ax + ay + az > 0.0)) {
        fan(n, triangles);
        return;
    }
    std::vector<Point_2> q(n);
    double side;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 p = points[i];
        if (ax >= ay && ax >= az)
            q[i] = {p.y, p.z};
        else if (ay >= az)
            q[i] = {p.z, p.x};
        else
            q[i] = {p.x, p.y};
    }
    if (ax >= ay && ax >= az)
        side = normal.x > 0.0 ? 1.0 : -1.0;
    else if (ay >= az)
        side = normal.y > 0.0 ? 1.0 : -1.0;
    else
        side = normal.z > 0.0 ? 1.0 : -1.0;

    // A convex polygon: the fan, as most programs cut it.
    bool convex = true;
    for (std::size_t i = 0; i < n && convex; ++i)
        convex = side * turn(q[(i + n - 1) % n], q[i], q[(i + 1) % n]) >= 0.0;
    if (convex) {
        fan(n, triangles);
        return;
    }

    // Ear by ear: a corner that turns the polygon's way and whose triangle
    // holds no other corner is cut off.
    std::vector<std::uint32_t> prev(n), next(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        prev[i] = static_cast<std::uint32_t>((i + n - 1) % n);
        next[i] = static_cast<std::uint32_t>((i + 1) % n);
    }
    auto reflex = [&](std::uint32_t i) { return side * turn(q[prev[i]], q[i], q[next[i]]) <= 0.0; };
    auto inside = [&](Point_2 p, Point_2 a, Point_2 b, Point_2 c) {
        return side * turn(a, b, p) >= 0.0 && side * turn(b, c, p) >= 0.0 &&
               side * turn(c, a, p) >= 0.0;
    };
    auto same = [](Point_2 a, Point_2 b) { return a.s == b.s && a.u == b.u; };
    auto is_ear = [&](std::uint32_t i) {
        const std::uint32_t a = prev[i], c = next[i];
        if (reflex(i)) return false;
        for (std::uint32_t j = next[c]; j != a; j = next[j]) {
            // Only a corner that turns against the polygon can reach into an ear.
            if (!reflex(j) || same(q[j], q[a]) || same(q[j], q[i]) || same(q[j], q[c])) continue;
            if (inside(q[j], q[a], q[i], q[c])) return false;
        }
        return true;
    };

    std::uint32_t i = 0;
    for (std::size_t remaining = n; remaining > 3; --remaining) {
        std::uint32_t ear = i;
        std::size_t tries = 0;
        while (tries < remaining && !is_ear(ear)) {
            ear = next[ear];
            ++tries;
        }
        // No ear: the polygon crosses itself; a corner is cut all the same.
        if (tries == remaining) ear = i;
        triangles.push_back({prev[ear], ear, next[ear]});
        next[prev[ear]] = next[ear];
        prev[next[ear]] = prev[ear];
        // The neighbours of a cut corner are the ones whose shape changed.
        i = prev[ear];
    }
    triangles.push_back({prev[i], i, next[i]});
}

} // namespace orv
