#include "geometry/bvh.h"

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

constexpr int BINS = 16;
constexpr std::uint32_t MAX_LEAF = 8;
// The cost of testing a pair of child boxes against that of testing one item:
// an item test calls into a shape and takes a hit queue.
constexpr double TRAVERSAL_COST = 1.0;
// From this depth on nodes are split at the median, which ends every branch
// within a few dozen more levels whatever the boxes.
constexpr int MEDIAN_DEPTH = 40;

float down(double v) {
    float f = static_cast<float>(v);
    if (static_cast<double>(f) > v) f = std::nextafter(f, -INFINITY);
    return f;
}

float up(double v) {
    float f = static_cast<float>(v);
    if (static_cast<double>(f) < v) f = std::nextafter(f, INFINITY);
    return f;
}

double get(const Vec3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

struct Builder {
    std::span<const Box> boxes;
    std::vector<Vec3> centres;
    std::vector<std::uint32_t> order; // positions into boxes
    std::vector<Bvh::Node>& nodes;
    int depth = 0;

    Box box_of(std::uint32_t begin, std::uint32_t end) const {
        Box b = Box::nothing();
        for (std::uint32_t i = begin; i < end; ++i) b = hull(b, boxes[order[i]]);
        return b;
    }

    void set_box(Bvh::Node& n, const Box& b) {
        n.lo[0] = down(b.min.x);
        n.lo[1] = down(b.min.y);
        n.lo[2] = down(b.min.z);
        n.hi[0] = up(b.max.x);
        n.hi[1] = up(b.max.y);
        n.hi[2] = up(b.max.z);
    }

    // Splits order[begin, end) in two by the heuristic; the first part's end,
    // or begin when a leaf is cheaper.
    std::uint32_t split(std::uint32_t begin, std::uint32_t end, const Box& bounds, int level) {
        const std::uint32_t count = end - begin;
        Box centre_box = Box::nothing();
        for (std::uint32_t i = begin; i < end; ++i) {
            const Vec3 c = centres[order[i]];
            centre_box = hull(centre_box, Box{c, c});
        }
        const Vec3 extent = centre_box.max - centre_box.min;
        int widest = 0;
        if (extent.y > get(extent, widest)) widest = 1;
        if (extent.z > get(extent, widest)) widest = 2;

        auto median = [&](int a) {
            const std::uint32_t mid = begin + count / 2;
            std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end,
                             [&](std::uint32_t p, std::uint32_t q) {
                                 const double cp = get(centres[p], a), cq = get(centres[q], a);
                                 return cp < cq || (cp == cq && p < q);
                             });
            return mid;
        };
        if (level >= MEDIAN_DEPTH) return count <= 2 ? begin : median(widest);
        if (get(extent, widest) <= 0.0) return count <= MAX_LEAF ? begin : median(widest);

        // Binned surface area heuristic over the three axes.
        double best_cost = INFINITY;
        int best_axis = -1, best_bin = 0;
        for (int a = 0; a < 3; ++a) {
            const double lo = get(centre_box.min, a), width = get(extent, a);
            if (width <= 0.0) continue;
            const double scale = BINS / width;
            Box bin_box[BINS];
            std::uint32_t bin_count[BINS] = {};
            for (std::uint32_t i = begin; i < end; ++i) {
                int b = static_cast<int>((get(centres[order[i]], a) - lo) * scale);
                b = std::clamp(b, 0, BINS - 1);
                bin_box[b] = hull(bin_box[b], boxes[order[i]]);
                ++bin_count[b];
            }
            double right_area[BINS];
            std::uint32_t right_count[BINS];
            Box acc = Box::nothing();
            std::uint32_t n = 0;
            for (int b = BINS - 1; b > 0; --b) {
                acc = hull(acc, bin_box[b]);
                n += bin_count[b];
                right_area[b] = acc.empty() ? 0.0 : surface_area(acc);
                right_count[b] = n;
            }
            acc = Box::nothing();
            n = 0;
            for (int b = 1; b < BINS; ++b) {
                acc = hull(acc, bin_box[b - 1]);
                n += bin_count[b - 1];
                if (n == 0 || right_count[b] == 0) continue;
                const double cost = surface_area(acc) * n + right_area[b] * right_count[b];
                if (cost < best_cost) {
                    best_cost = cost;
                    best_axis = a;
                    best_bin = b;
                }
            }
        }
        const double area = surface_area(bounds);
        const double split_cost = TRAVERSAL_COST + (area > 0.0 ? best_cost / area : count);
        if (best_axis < 0) return count <= MAX_LEAF ? begin : median(widest);
        if (count <= MAX_LEAF && count <= split_cost) return begin;

        const double lo = get(centre_box.min, best_axis), scale = BINS / get(extent, best_axis);
        auto left_side = [&](std::uint32_t p) {
            const int b = std::clamp(static_cast<int>((get(centres[p], best_axis) - lo) * scale), 0, BINS - 1);
            return b < best_bin;
        };
        const auto mid = std::partition(order.begin() + begin, order.begin() + end, left_side);
        const std::uint32_t m = static_cast<std::uint32_t>(mid - order.begin());
        if (m == begin || m == end) return median(widest);
        return m;
    }

    void build(std::uint32_t node, std::uint32_t begin, std::uint32_t end, int level) {
        depth = std::max(depth, level + 1);
        const Box bounds = box_of(begin, end);
        set_box(nodes[node], bounds);
        const std::uint32_t mid = level + 1 >= Bvh::MAX_DEPTH ? begin : split(begin, end, bounds, level);
        if (mid == begin) {
            nodes[node].index = begin;
            nodes[node].count = end - begin;
            return;
        }
        const std::uint32_t left = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        build(left, begin, mid, level + 1);
        const std::uint32_t right = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        nodes[node].index = right;
        nodes[node].count = 0;
        build(right, mid, end, level + 1);
    }
};

} // namespace

Bvh::Bvh(std::span<const Box> boxes, std::span<const std::uint32_t> ids) {
    if (boxes.empty()) return;
    const std::uint32_t n = static_cast<std::uint32_t>(boxes.size());
    Builder b{boxes, {}, {}, nodes_};
    b.centres.resize(n);
    b.order.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        b.centres[i] = (boxes[i].min + boxes[i].max) * 0.5;
        b.order[i] = i;
    }
    nodes_.reserve(2 * static_cast<std::size_t>(n));
    nodes_.emplace_back();
    b.build(0, 0, n, 0);
    nodes_.shrink_to_fit();
    depth_ = b.depth;
    items_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) items_[i] = ids[b.order[i]];
}

Box_Ray::Box_Ray(const Ray& ray, double margin) {
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    for (int a = 0; a < 3; ++a) {
        origin_plus[a] = o[a] + margin;
        origin_minus[a] = o[a] - margin;
        negative[a] = d[a] < 0.0;
        // A direction of 0 along an axis meets the slab everywhere or nowhere:
        // a tiny one gives the same answer without 0 times infinity.
        const double dd = std::fabs(d[a]) < 1e-300 ? (negative[a] ? -1e-300 : 1e-300) : d[a];
        inverse[a] = 1.0 / dd;
    }
}

} // namespace orv
