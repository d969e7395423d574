#include "geometry/bvh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace orv {

namespace {

constexpr int MAX_BINS = 16;
// Nodes of fewer items than this are binned coarser: their split matters less
// and they are the most numerous.
constexpr std::uint32_t FINE_BINNING = 64;
constexpr int COARSE_BINS = 8;
// Sets of this many items or more are built over a grid of cells first,
// about CELL_ITEMS items to a cell.
constexpr std::uint32_t CELLED_BUILD = 4096;
constexpr std::uint32_t CELL_ITEMS = 16;
constexpr int MAX_CELL_SIDE = 64;
// The cost of testing a pair of child boxes against that of testing one item.
// An item test calls into a shape, but box tests come in long dependent
// chains: on fields of spheres about equal costs give the fastest rays.
constexpr double TRAVERSAL_COST = 1.0;
// From this depth on nodes are split at the median, which ends every branch
// within a few dozen more levels whatever the boxes.
constexpr int MEDIAN_DEPTH = 40;

// The float next to f (a number, or infinite towards the numbers) below or
// above it: the same as nextafter, without a library call for every box.
float next_float(float f, bool below) {
    if (f == 0.0f) return below ? -std::numeric_limits<float>::denorm_min() : std::numeric_limits<float>::denorm_min();
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    const bool larger_magnitude = (f > 0.0f) != below;
    return std::bit_cast<float>(larger_magnitude ? bits + 1 : bits - 1);
}

float down(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? next_float(f, true) : f;
}

float up(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? next_float(f, false) : f;
}

// An item with its box in floats rounded outwards, moved as the items are
// split: every pass over a node's items reads 32 bytes an item, in order.
struct Prim {
    float lo[3];
    float hi[3];
    std::uint32_t index; // into the boxes given
    std::uint32_t bin;   // of the last binning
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
    void add(const Extent& e) { add(e.lo, e.hi); }
    double area() const {
        const double x = hi[0] - lo[0], y = hi[1] - lo[1], z = hi[2] - lo[2];
        return 2.0 * (x * y + y * z + z * x);
    }
};

// The boxes of the items of a node and of their centres.
struct Extents {
    Extent box, centres;
    void add(const Prim& p) {
        box.add(p.lo, p.hi);
        const float c[3] = {p.centre(0), p.centre(1), p.centre(2)};
        centres.add(c, c);
    }
    void add(const Extents& e) {
        box.add(e.box);
        centres.add(e.centres);
    }
};

struct Builder {
    explicit Builder(std::vector<Bvh::Node>& into) : nodes(into) {}
    std::vector<Prim> prims;
    std::vector<Prim> spare; // as large: where a split puts its parts
    std::vector<Bvh::Node>& nodes;
    int depth = 0;

    Extents measure(std::uint32_t begin, std::uint32_t end) const {
        Extents e;
        for (std::uint32_t i = begin; i < end; ++i) e.add(prims[i]);
        return e;
    }

    // Splits prims[begin, end) at the median of the centres along the axis,
    // ties in the order given.
    std::uint32_t median(std::uint32_t begin, std::uint32_t end, int axis, Extents& left, Extents& right) {
        const std::uint32_t mid = begin + (end - begin) / 2;
        std::nth_element(prims.begin() + begin, prims.begin() + mid, prims.begin() + end,
                         [axis](const Prim& p, const Prim& q) {
                             const float cp = p.centre(axis), cq = q.centre(axis);
                             return cp < cq || (cp == cq && p.index < q.index);
                         });
        left = measure(begin, mid);
        right = measure(mid, end);
        return mid;
    }

    // Splits prims[begin, end) in two by the heuristic and gives the extents
    // of both parts; returns the first part's end, or begin when a leaf is
    // cheaper.
    std::uint32_t split(std::uint32_t begin, std::uint32_t end, const Extents& node, int level, Extents& left,
                        Extents& right) {
        const std::uint32_t count = end - begin;
        const Extent& centres = node.centres;
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (centres.hi[k] - centres.lo[k] > centres.hi[axis] - centres.lo[axis]) axis = k;
        const float lo = centres.lo[axis], width = centres.hi[axis] - lo;

        // Two items share a leaf: half the nodes, at about the same speed.
        if (count <= 2) return begin;
        if (level >= MEDIAN_DEPTH) return median(begin, end, axis, left, right);
        if (!(width > 0.0f)) return count <= Bvh::MAX_LEAF ? begin : median(begin, end, axis, left, right);

        // Binned surface area heuristic along the widest spread of centres.
        const int bin_count = count < FINE_BINNING ? COARSE_BINS : MAX_BINS;
        Extents bins[MAX_BINS];
        std::uint32_t in_bin[MAX_BINS] = {};
        // A width near the smallest float has no scale.
        const float scale = static_cast<float>(bin_count) / width;
        if (!(scale < INFINITY)) return count <= Bvh::MAX_LEAF ? begin : median(begin, end, axis, left, right);
        Prim* const first = prims.data() + begin;
        for (Prim* p = first; p != first + count; ++p) {
            const float c0 = p->lo[0] + p->hi[0], c1 = p->lo[1] + p->hi[1], c2 = p->lo[2] + p->hi[2];
            const float c = axis == 0 ? c0 : axis == 1 ? c1 : c2;
            const int b = std::min(static_cast<int>((c - lo) * scale), bin_count - 1);
            p->bin = static_cast<std::uint32_t>(b);
            Extents& e = bins[b];
            e.box.lo[0] = std::min(e.box.lo[0], p->lo[0]);
            e.box.lo[1] = std::min(e.box.lo[1], p->lo[1]);
            e.box.lo[2] = std::min(e.box.lo[2], p->lo[2]);
            e.box.hi[0] = std::max(e.box.hi[0], p->hi[0]);
            e.box.hi[1] = std::max(e.box.hi[1], p->hi[1]);
            e.box.hi[2] = std::max(e.box.hi[2], p->hi[2]);
            e.centres.lo[0] = std::min(e.centres.lo[0], c0);
            e.centres.lo[1] = std::min(e.centres.lo[1], c1);
            e.centres.lo[2] = std::min(e.centres.lo[2], c2);
            e.centres.hi[0] = std::max(e.centres.hi[0], c0);
            e.centres.hi[1] = std::max(e.centres.hi[1], c1);
            e.centres.hi[2] = std::max(e.centres.hi[2], c2);
            ++in_bin[b];
        }
        double right_area[MAX_BINS];
        std::uint32_t right_count[MAX_BINS];
        Extent acc;
        std::uint32_t n = 0;
        for (int b = bin_count - 1; b > 0; --b) {
            acc.add(bins[b].box);
            n += in_bin[b];
            right_area[b] = n ? acc.area() : 0.0;
            right_count[b] = n;
        }
        double best_cost = INFINITY;
        int best_bin = 0;
        acc = Extent{};
        n = 0;
        for (int b = 1; b < bin_count; ++b) {
            acc.add(bins[b - 1].box);
            n += in_bin[b - 1];
            if (n == 0 || right_count[b] == 0) continue;
            const double cost = acc.area() * n + right_area[b] * right_count[b];
            if (cost < best_cost) {
                best_cost = cost;
                best_bin = b;
            }
        }
        if (best_bin == 0) return count <= Bvh::MAX_LEAF ? begin : median(begin, end, axis, left, right);
        const double area = node.box.area();
        const double split_cost = TRAVERSAL_COST + (area > 0.0 ? best_cost / area : count);
        if (count <= Bvh::MAX_LEAF && count <= split_cost) return begin;

        // Each item is copied to the end of its part, without a branch to
        // mispredict; the second part comes out reversed.
        const std::uint32_t cut = static_cast<std::uint32_t>(best_bin);
        Prim* to_left = spare.data();
        Prim* to_right = spare.data() + count - 1;
        for (const Prim* p = first; p != first + count; ++p) {
            const bool is_left = p->bin < cut;
            *(is_left ? to_left : to_right) = *p;
            to_left += is_left;
            to_right -= !is_left;
        }
        std::copy(spare.data(), spare.data() + count, first);
        // The parts' boxes are those of their bins: no pass over them is needed.
        left = right = Extents{};
        for (int b = 0; b < bin_count; ++b) (b < best_bin ? left : right).add(bins[b]);
        return begin + static_cast<std::uint32_t>(to_left - spare.data());
    }

    void build(std::uint32_t node, std::uint32_t begin, std::uint32_t end, int level, const Extents& extents) {
        depth = std::max(depth, level + 1);
        Bvh::Node& n = nodes[node];
        for (int k = 0; k < 3; ++k) {
            n.box[0][k] = extents.box.lo[k];
            n.box[1][k] = extents.box.hi[k];
        }
        Extents left, right;
        const std::uint32_t mid = level + 1 >= Bvh::MAX_DEPTH ? begin : split(begin, end, extents, level, left, right);
        if (mid == begin) {
            nodes[node].index = begin;
            nodes[node].count = end - begin;
            return;
        }
        const std::uint32_t left_node = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        build(left_node, begin, mid, level + 1, left);
        const std::uint32_t right_node = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        nodes[node].index = right_node;
        nodes[node].count = 0;
        build(right_node, mid, end, level + 1, right);
    }

    // Large sets are first sorted into the cells of a grid over their
    // centres, in one pass; the tree is built over the cells and then over
    // the items of each cell. The upper levels so look at a few thousand
    // cells rather than at every item.
    struct Cell {
        std::uint32_t begin, end; // its items
        Extents extents;
        float centre(int a) const { return extents.box.lo[a] + extents.box.hi[a]; }
    };
    std::vector<Cell> cells;

    void sort_into_cells(const Extents& all) {
        const std::uint32_t n = static_cast<std::uint32_t>(prims.size());
        const int side = std::clamp(static_cast<int>(std::cbrt(n / static_cast<double>(CELL_ITEMS))), 1, MAX_CELL_SIDE);
        float scale[3];
        for (int k = 0; k < 3; ++k) {
            const float width = all.centres.hi[k] - all.centres.lo[k];
            scale[k] = width > 0.0f ? static_cast<float>(side) / width : 0.0f;
            if (!(scale[k] < INFINITY)) scale[k] = 0.0f;
        }
        auto cell_of = [&](const Prim& p) {
            std::uint32_t c = 0;
            for (int k = 0; k < 3; ++k) {
                const int i = std::min(static_cast<int>((p.centre(k) - all.centres.lo[k]) * scale[k]), side - 1);
                c = c * static_cast<std::uint32_t>(side) + static_cast<std::uint32_t>(i);
            }
            return c;
        };
        // Counted, then placed in the order of the cells, keeping their order within a cell.
        std::vector<std::uint32_t> start(static_cast<std::size_t>(side) * side * side + 1, 0);
        for (Prim& p : prims) {
            p.bin = cell_of(p);
            ++start[p.bin + 1];
        }
        for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
        std::vector<Extents> extents(start.size() - 1);
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (const Prim& p : prims) {
            spare[next[p.bin]++] = p;
            extents[p.bin].add(p);
        }
        prims.swap(spare);
        for (std::size_t c = 0; c + 1 < start.size(); ++c)
            if (start[c] != start[c + 1]) cells.push_back({start[c], start[c + 1], extents[c]});
    }

    // The tree over cells[begin, end), down to one cell a node.
    void build_cells(std::uint32_t node, std::uint32_t begin, std::uint32_t end, int level) {
        if (end - begin == 1) {
            const Cell& c = cells[begin];
            build(node, c.begin, c.end, level, c.extents);
            return;
        }
        depth = std::max(depth, level + 1);
        Extent box, centres;
        for (std::uint32_t i = begin; i < end; ++i) {
            box.add(cells[i].extents.box);
            const float c[3] = {cells[i].centre(0), cells[i].centre(1), cells[i].centre(2)};
            centres.add(c, c);
        }
        Bvh::Node& n = nodes[node];
        for (int k = 0; k < 3; ++k) {
            n.box[0][k] = box.lo[k];
            n.box[1][k] = box.hi[k];
        }
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (centres.hi[k] - centres.lo[k] > centres.hi[axis] - centres.lo[axis]) axis = k;
        const float lo = centres.lo[axis], width = centres.hi[axis] - lo;
        const float scale = width > 0.0f ? static_cast<float>(MAX_BINS) / width : 0.0f;

        // Binned surface area heuristic over the cells, each weighing as many
        // as the items it holds; at the median when that finds nothing.
        Extent bins[MAX_BINS];
        std::uint32_t in_bin[MAX_BINS] = {};
        auto bin_of = [&](const Cell& c) {
            return scale < INFINITY ? std::min(static_cast<int>((c.centre(axis) - lo) * scale), MAX_BINS - 1) : 0;
        };
        for (std::uint32_t i = begin; i < end; ++i) {
            const int b = bin_of(cells[i]);
            bins[b].add(cells[i].extents.box);
            in_bin[b] += cells[i].end - cells[i].begin;
        }
        double right_area[MAX_BINS];
        std::uint32_t right_count[MAX_BINS];
        Extent acc;
        std::uint32_t count = 0;
        for (int b = MAX_BINS - 1; b > 0; --b) {
            acc.add(bins[b]);
            count += in_bin[b];
            right_area[b] = count ? acc.area() : 0.0;
            right_count[b] = count;
        }
        double best_cost = INFINITY;
        int best_bin = 0;
        acc = Extent{};
        count = 0;
        for (int b = 1; b < MAX_BINS; ++b) {
            acc.add(bins[b - 1]);
            count += in_bin[b - 1];
            if (count == 0 || right_count[b] == 0) continue;
            const double cost = acc.area() * count + right_area[b] * right_count[b];
            if (cost < best_cost) {
                best_cost = cost;
                best_bin = b;
            }
        }
        std::uint32_t mid;
        if (best_bin > 0) {
            mid = static_cast<std::uint32_t>(
                std::partition(cells.begin() + begin, cells.begin() + end,
                               [&](const Cell& c) { return bin_of(c) < best_bin; }) -
                cells.begin());
        } else {
            mid = begin + (end - begin) / 2;
            std::nth_element(cells.begin() + begin, cells.begin() + mid, cells.begin() + end,
                             [axis](const Cell& p, const Cell& q) {
                                 const float cp = p.centre(axis), cq = q.centre(axis);
                                 return cp < cq || (cp == cq && p.begin < q.begin);
                             });
        }
        const std::uint32_t left_node = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        build_cells(left_node, begin, mid, level + 1);
        const std::uint32_t right_node = static_cast<std::uint32_t>(nodes.size());
        nodes.emplace_back();
        nodes[node].index = right_node;
        nodes[node].count = 0;
        build_cells(right_node, mid, end, level + 1);
    }
};

} // namespace

Bvh::Bvh(std::span<const Box> boxes, std::span<const std::uint32_t> ids) {
    if (boxes.empty()) return;
    const std::uint32_t n = static_cast<std::uint32_t>(boxes.size());
    Builder b(nodes_);
    b.prims.resize(n);
    b.spare.resize(n);
    Extents all;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Box& box = boxes[i];
        b.prims[i] = {{down(box.min.x), down(box.min.y), down(box.min.z)},
                      {up(box.max.x), up(box.max.y), up(box.max.z)},
                      i,
                      0};
        all.add(b.prims[i]);
    }
    nodes_.reserve(2 * static_cast<std::size_t>(n));
    nodes_.emplace_back();
    if (n >= CELLED_BUILD) {
        b.sort_into_cells(all);
        b.build_cells(0, 0, static_cast<std::uint32_t>(b.cells.size()), 0);
    } else {
        b.build(0, 0, n, 0, all);
    }
    nodes_.shrink_to_fit();
    depth_ = b.depth;
    items_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) items_[i] = ids[b.prims[i].index];

}

Box_Ray::Box_Ray(const Ray& ray, double margin) {
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    for (int a = 0; a < 3; ++a) {
        const bool negative = d[a] < 0.0;
        near_side[a] = negative;
        // The low side is moved down by the margin, the high side up.
        near_origin[a] = negative ? o[a] - margin : o[a] + margin;
        far_origin[a] = negative ? o[a] + margin : o[a] - margin;
        // A direction of 0 along an axis meets the slab everywhere or nowhere:
        // a tiny one gives the same answer without 0 times infinity.
        const double dd = std::fabs(d[a]) < 1e-300 ? (negative ? -1e-300 : 1e-300) : d[a];
        inverse[a] = 1.0 / dd;
    }
}

} // namespace orv
