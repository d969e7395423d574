#include "geometry/bvh.h"

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

constexpr int BINS = 16;
constexpr std::uint32_t MAX_LEAF = 8;
// The cost of testing a pair of child boxes against that of testing one item.
// An item test calls into a shape, but box tests come in long dependent
// chains: on fields of spheres about equal costs give the fastest rays.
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

// An item with its box in floats rounded outwards, moved as the items are
// split: every pass over a node's items reads 32 bytes an item, in order.
struct Prim {
    float lo[3];
    float hi[3];
    std::uint32_t index; // into the boxes given
    float centre(int a) const { return lo[a] + hi[a]; } // twice the centre: only its order counts
};

struct Extent {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    void add(const float (&l)[3], const float (&h)[3]) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], l[k]);
            hi[k] = std::max(hi[k], h[k]);
        }
    }
    void add(float c, int k) {
        lo[k] = std::min(lo[k], c);
        hi[k] = std::max(hi[k], c);
    }
    double area() const {
        const double x = hi[0] - lo[0], y = hi[1] - lo[1], z = hi[2] - lo[2];
        return 2.0 * (x * y + y * z + z * x);
    }
};

// The boxes of the two parts of a split, when it found them.
struct Split_Extents {
    Extent box, centres;
    bool known = false;
};

struct Builder {
    explicit Builder(std::vector<Bvh::Node>& into) : nodes(into) {}
    std::vector<Prim> prims;
    std::vector<Bvh::Node>& nodes;
    int depth = 0;
    Split_Extents left, right;

    // The box around the items and the box around their centres.
    void measure(std::uint32_t begin, std::uint32_t end, Extent& box, Extent& centres) const {
        for (std::uint32_t i = begin; i < end; ++i) {
            const Prim& p = prims[i];
            box.add(p.lo, p.hi);
            for (int k = 0; k < 3; ++k) centres.add(p.centre(k), k);
        }
    }

    // Splits prims[begin, end) in two by the heuristic; the first part's end,
    // or begin when a leaf is cheaper.
    std::uint32_t split(std::uint32_t begin, std::uint32_t end, const Extent& bounds, const Extent& centres,
                        int level) {
        const std::uint32_t count = end - begin;
        int widest = 0;
        for (int k = 1; k < 3; ++k)
            if (centres.hi[k] - centres.lo[k] > centres.hi[widest] - centres.lo[widest]) widest = k;
        const double lo = centres.lo[widest], width = static_cast<double>(centres.hi[widest]) - lo;

        auto median = [&] {
            const std::uint32_t mid = begin + count / 2;
            std::nth_element(prims.begin() + begin, prims.begin() + mid, prims.begin() + end,
                             [&](const Prim& p, const Prim& q) {
                                 const float cp = p.centre(widest), cq = q.centre(widest);
                                 return cp < cq || (cp == cq && p.index < q.index);
                             });
            return mid;
        };
        // Two items share a leaf: half the nodes, at about the same speed.
        if (count <= 2) return begin;
        if (level >= MEDIAN_DEPTH) return median();
        if (!(width > 0.0)) return count <= MAX_LEAF ? begin : median();

        // Binned surface area heuristic along the widest spread of centres.
        struct Bin {
            Extent box, centres;
            std::uint32_t count = 0;
        };
        Bin bins[BINS];
        const double scale = BINS / width;
        auto bin_of = [&](const Prim& p) {
            return std::clamp(static_cast<int>((p.centre(widest) - lo) * scale), 0, BINS - 1);
        };
        for (std::uint32_t i = begin; i < end; ++i) {
            const Prim& p = prims[i];
            Bin& b = bins[bin_of(p)];
            b.box.add(p.lo, p.hi);
            for (int k = 0; k < 3; ++k) b.centres.add(p.centre(k), k);
            ++b.count;
        }
        double right_area[BINS];
        std::uint32_t right_count[BINS];
        Extent acc;
        std::uint32_t n = 0;
        for (int b = BINS - 1; b > 0; --b) {
            acc.add(bins[b].box.lo, bins[b].box.hi);
            n += bins[b].count;
            right_area[b] = n ? acc.area() : 0.0;
            right_count[b] = n;
        }
        double best_cost = INFINITY;
        int best_bin = 0;
        acc = Extent{};
        n = 0;
        for (int b = 1; b < BINS; ++b) {
            acc.add(bins[b - 1].box.lo, bins[b - 1].box.hi);
            n += bins[b - 1].count;
            if (n == 0 || right_count[b] == 0) continue;
            const double cost = acc.area() * n + right_area[b] * right_count[b];
            if (cost < best_cost) {
                best_cost = cost;
                best_bin = b;
            }
        }
        if (best_bin == 0) return count <= MAX_LEAF ? begin : median();
        const double area = bounds.area();
        const double split_cost = TRAVERSAL_COST + (area > 0.0 ? best_cost / area : count);
        if (count <= MAX_LEAF && count <= split_cost) return begin;

        const auto mid = std::partition(prims.begin() + begin, prims.begin() + end,
                                        [&](const Prim& p) { return bin_of(p) < best_bin; });
        const std::uint32_t m = static_cast<std::uint32_t>(mid - prims.begin());
        if (m == begin || m == end) return median();
        // The parts' boxes are those of their bins: no pass over them is needed.
        left = right = Split_Extents{};
        for (int b = 0; b < BINS; ++b) {
            Split_Extents& side = b < best_bin ? left : right;
            side.box.add(bins[b].box.lo, bins[b].box.hi);
            side.centres.add(bins[b].centres.lo, bins[b].centres.hi);
        }
        left.known = right.known = true;
        return m;
    }


    void build(std::uint32_t node, std::uint32_t begin, std::uint32_t end, int level,
               const Split_Extents& given) {
        depth = std::max(depth, level + 1);
        Extent bounds = given.box, centres = given.centres;
        if (!given.known) measure(begin, end, bounds, centres);
        Bvh::Node& n = nodes[node];
        for (int k = 0; k < 3; ++k) {
            n.lo[k] = bounds.lo[k];
            n.hi[k] = bounds.hi[k];
        }
        left.known = right.known = false;
        const std::uint32_t mid = level + 1 >= Bvh::MAX_DEPTH ? begin : split(begin, end, bounds, centres, level);
        const Split_Extents left_part = left, right_part = right;
        if (mid == begin) {
            nodes[node].index = begin;
            nodes[node].count = end - begin;
            return;
        }
        const std::uint32_t left_node = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        build(left_node, begin, mid, level + 1, left_part);
        const std::uint32_t right_node = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        nodes[node].index = right_node;
        nodes[node].count = 0;
        build(right_node, mid, end, level + 1, right_part);
    }
};

} // namespace

Bvh::Bvh(std::span<const Box> boxes, std::span<const std::uint32_t> ids) {
    if (boxes.empty()) return;
    const std::uint32_t n = static_cast<std::uint32_t>(boxes.size());
    Builder b(nodes_);
    b.prims.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Box& box = boxes[i];
        b.prims[i] = {{down(box.min.x), down(box.min.y), down(box.min.z)},
                      {up(box.max.x), up(box.max.y), up(box.max.z)},
                      i};
    }
    nodes_.reserve(2 * static_cast<std::size_t>(n));
    nodes_.emplace_back();
    b.build(0, 0, n, 0, Split_Extents{});
    nodes_.shrink_to_fit();
    depth_ = b.depth;
    items_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) items_[i] = ids[b.prims[i].index];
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
