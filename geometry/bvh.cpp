#include "geometry/bvh.h"

#include "geometry/build_pool.h"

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
// Sets of this many items or more are built on the pool's threads: the
// levels above subtrees of at most TASK_ITEMS items on the caller's thread,
// those subtrees as tasks. The count is fixed, so that the tree does not
// depend on the number of threads.
constexpr std::uint32_t PARALLEL_BUILD = 16384;
constexpr std::uint32_t TASK_ITEMS = 2048;
// Passes over every item are shared out in chunks of this many.
constexpr std::uint32_t CHUNK_ITEMS = 16384;
// The cost of testing a pair of child boxes against that of testing one item.
// An item test calls into a shape, but box tests come in long dependent
// chains: on fields of spheres about equal costs give the fastest rays.
constexpr double TRAVERSAL_COST = 1.0;
// From this depth on nodes are split at the median, which ends every branch
// within a few dozen more levels whatever the boxes: 64^3 cells take 18, and
// the walks' stacks hold for every tree.
constexpr int MEDIAN_DEPTH = 40;

// A node of the binary tree that is then folded. An inner node's first child
// follows it; `index` is its second child. A leaf holds the items
// items[index] to items[index + count - 1].
struct Binary_Node {
    float box[2][3]; // the low corner, then the high corner
    std::uint32_t index;
    std::uint32_t count; // 0 for an inner node
};

// Calls work(begin, end) for consecutive ranges of at most CHUNK_ITEMS of
// the n items, spread over the pool's threads.
template <class Work> void for_chunks(Build_Pool& pool, std::uint32_t n, const Work& work) {
    const std::size_t chunks = (n + CHUNK_ITEMS - 1) / CHUNK_ITEMS;
    pool.run(chunks, [&](std::size_t c) {
        const std::uint32_t begin = static_cast<std::uint32_t>(c) * CHUNK_ITEMS;
        work(begin, std::min(n, begin + CHUNK_ITEMS));
    });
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

// The cheapest cut of binned items by the surface area heuristic: bins below
// the cut go left, the others right. Returns 0 when no cut leaves items on
// both sides; best_cost is then infinite.
template <class Box_Of>
int cheapest_cut(int bin_count, const std::uint32_t* in_bin, const Box_Of& box_of, double& best_cost) {
    double right_area[MAX_BINS];
    std::uint32_t right_count[MAX_BINS];
    Extent acc;
    std::uint32_t n = 0;
    for (int b = bin_count - 1; b > 0; --b) {
        acc.add(box_of(b));
        n += in_bin[b];
        right_area[b] = n ? acc.area() : 0.0;
        right_count[b] = n;
    }
    best_cost = INFINITY;
    int best_bin = 0;
    acc = Extent{};
    n = 0;
    for (int b = 1; b < bin_count; ++b) {
        acc.add(box_of(b - 1));
        n += in_bin[b - 1];
        if (n == 0 || right_count[b] == 0) continue;
        const double cost = acc.area() * n + right_area[b] * right_count[b];
        if (cost < best_cost) {
            best_cost = cost;
            best_bin = b;
        }
    }
    return best_bin;
}

// Large sets are first sorted into the cells of a grid over their centres,
// in one pass; the tree is built over the cells and then over the items of
// each cell. The upper levels so look at a few thousand cells rather than at
// every item.
struct Cell {
    std::uint32_t begin, end; // its items
    Extents extents;
    float centre(int a) const { return extents.box.lo[a] + extents.box.hi[a]; }
};

// A subtree of at most TASK_ITEMS items, built on its own into nodes of its
// own and then put in its place in the tree.
struct Task {
    std::uint32_t node; // its root's place among the upper nodes
    bool over_cells;    // over cells[begin, end), or else over prims[begin, end)
    std::uint32_t begin, end;
    std::uint32_t items; // how many items it holds
    int level;
    Extents extents; // of its items, for a subtree over prims
    std::vector<Binary_Node> nodes; // root first, numbered from 0
    int depth = 0;
};

struct Builder {
    Builder(std::vector<Prim>& prims, std::vector<Cell>& cells, std::vector<Binary_Node>& into, std::size_t spare_size)
        : prims(prims), cells(cells), spare(spare_size), nodes(into) {}
    // Shared by the builders of the subtrees: each moves only its own items
    // and cells.
    std::vector<Prim>& prims;
    std::vector<Cell>& cells;
    std::vector<Prim> spare; // where a split puts its parts, as large as the most items split
    std::vector<Binary_Node>& nodes;
    int depth = 0;
    // When set, every subtree of at most TASK_ITEMS items under a larger one
    // is left there as a task, its root as a node to be replaced.
    std::vector<Task>* tasks = nullptr;

    bool left_as_task(std::uint32_t node, bool over_cells, std::uint32_t begin, std::uint32_t end,
                      std::uint32_t items, int level, const Extents& extents) {
        if (!tasks || items > TASK_ITEMS) return false;
        tasks->push_back({node, over_cells, begin, end, items, level, extents, {}, 0});
        return true;
    }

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
        double best_cost;
        const int best_bin =
            cheapest_cut(bin_count, in_bin, [&](int b) -> const Extent& { return bins[b].box; }, best_cost);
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
        if (left_as_task(node, false, begin, end, end - begin, level, extents)) return;
        depth = std::max(depth, level + 1);
        Binary_Node& n = nodes[node];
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

    // Sorts the items into cells: parts of the work of many items are done
    // on the pool's threads.
    void sort_into_cells(const Extents& all, Build_Pool& pool) {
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
        const std::size_t cell_count = static_cast<std::size_t>(side) * side * side;
        std::vector<std::uint32_t> start(cell_count + 1, 0);
        std::vector<Extents> extents(cell_count);
        if (pool.threads() == 1) {
            for (Prim& p : prims) {
                p.bin = cell_of(p);
                ++start[p.bin + 1];
            }
            for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
            std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
            for (const Prim& p : prims) {
                spare[next[p.bin]++] = p;
                extents[p.bin].add(p);
            }
        } else {
            // The same order from consecutive parts of the items, each
            // counted and placed on a thread of its own: a part's items of a
            // cell go after those of the parts before it.
            const std::size_t parts = static_cast<std::size_t>(pool.threads());
            auto part_begin = [&](std::size_t part) { return static_cast<std::uint32_t>(n * part / parts); };
            std::vector<std::uint32_t> next(parts * cell_count, 0); // next[part * cell_count + cell]
            pool.run(parts, [&](std::size_t part) {
                std::uint32_t* const counts = next.data() + part * cell_count;
                for (std::uint32_t i = part_begin(part); i < part_begin(part + 1); ++i) {
                    prims[i].bin = cell_of(prims[i]);
                    ++counts[prims[i].bin];
                }
            });
            std::uint32_t at = 0;
            for (std::size_t c = 0; c < cell_count; ++c) {
                start[c] = at;
                for (std::size_t part = 0; part < parts; ++part) {
                    const std::uint32_t count = next[part * cell_count + c];
                    next[part * cell_count + c] = at;
                    at += count;
                }
            }
            start[cell_count] = at;
            pool.run(parts, [&](std::size_t part) {
                std::uint32_t* const place = next.data() + part * cell_count;
                for (std::uint32_t i = part_begin(part); i < part_begin(part + 1); ++i) spare[place[prims[i].bin]++] = prims[i];
            });
            pool.run(parts, [&](std::size_t part) {
                for (std::size_t c = cell_count * part / parts; c < cell_count * (part + 1) / parts; ++c)
                    for (std::uint32_t i = start[c]; i < start[c + 1]; ++i) extents[c].add(spare[i]);
            });
        }
        prims.swap(spare);
        for (std::size_t c = 0; c < cell_count; ++c)
            if (start[c] != start[c + 1]) cells.push_back({start[c], start[c + 1], extents[c]});
    }

    // The tree over cells[begin, end), down to one cell a node.
    void build_cells(std::uint32_t node, std::uint32_t begin, std::uint32_t end, int level) {
        if (tasks) {
            std::uint32_t items = 0;
            for (std::uint32_t i = begin; i < end; ++i) items += cells[i].end - cells[i].begin;
            if (left_as_task(node, true, begin, end, items, level, {})) return;
        }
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
        Binary_Node& n = nodes[node];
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
        double best_cost;
        const int best_bin =
            cheapest_cut(MAX_BINS, in_bin, [&](int b) -> const Extent& { return bins[b]; }, best_cost);
        std::uint32_t mid;
        if (best_bin > 0 && level < MEDIAN_DEPTH) {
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

// The upper nodes with the nodes of each task in the place of its root: the
// tree in the order one builder would have made it, first child after its
// parent, every subtree in one piece.
std::vector<Binary_Node> splice(const std::vector<Binary_Node>& upper, std::vector<Task>& tasks) {
    // Where each upper node lands; tasks are in the order of their roots.
    std::vector<std::uint32_t> place(upper.size());
    std::uint32_t at = 0;
    for (std::size_t u = 0, k = 0; u < upper.size(); ++u) {
        place[u] = at;
        const bool is_task = k < tasks.size() && tasks[k].node == u;
        at += is_task ? static_cast<std::uint32_t>(tasks[k++].nodes.size()) : 1;
    }
    std::vector<Binary_Node> all;
    all.reserve(at);
    for (std::size_t u = 0, k = 0; u < upper.size(); ++u) {
        if (k < tasks.size() && tasks[k].node == u) {
            // Its leaves name items, which keep their places.
            for (Binary_Node n : tasks[k].nodes) {
                if (n.count == 0) n.index += place[u];
                all.push_back(n);
            }
            tasks[k++].nodes = {};
            continue;
        }
        Binary_Node n = upper[u];
        if (n.count == 0) n.index = place[n.index];
        all.push_back(n);
    }
    return all;
}

// Folds the binary tree into nodes of up to four children: a node takes the
// two children of its binary node, and then, while it has room, the inner
// child of the largest box gives way to its own two children, in its place.
// The children keep the binary tree's order, and a node's inner children
// follow it depth first. Serial, so the same on any number of threads.
class Folder {
public:
    Folder(const std::vector<Binary_Node>& binary, std::vector<Bvh::Node>& into) : binary_(binary), nodes_(into) {}

    // Fills node w from the binary node b.
    void fold(std::uint32_t b, std::uint32_t w) {
        std::uint32_t kids[Bvh::WIDTH];
        int k = 0;
        if (binary_[b].count) {
            kids[k++] = b; // a tree of one leaf
        } else {
            kids[k++] = b + 1;
            kids[k++] = binary_[b].index;
        }
        while (k < Bvh::WIDTH) {
            int widest = -1;
            double widest_area = -1.0;
            for (int i = 0; i < k; ++i) {
                const Binary_Node& c = binary_[kids[i]];
                if (c.count) continue;
                const double x = c.box[1][0] - c.box[0][0], y = c.box[1][1] - c.box[0][1], z = c.box[1][2] - c.box[0][2];
                const double area = x * y + y * z + z * x;
                if (area > widest_area) {
                    widest_area = area;
                    widest = i;
                }
            }
            if (widest < 0) break;
            const std::uint32_t opened = kids[widest];
            for (int i = k; i > widest + 1; --i) kids[i] = kids[i - 1];
            kids[widest] = opened + 1;
            kids[widest + 1] = binary_[opened].index;
            ++k;
        }
        for (int c = 0; c < Bvh::WIDTH; ++c) {
            Bvh::Node& n = nodes_[w];
            for (int a = 0; a < 3; ++a) {
                n.box[a][0][c] = INFINITY;
                n.box[a][1][c] = -INFINITY;
            }
            n.child[c] = 0;
            n.count[c] = 0;
        }
        for (int c = 0; c < k; ++c) {
            const Binary_Node& kid = binary_[kids[c]];
            for (int a = 0; a < 3; ++a) {
                nodes_[w].box[a][0][c] = kid.box[0][a];
                nodes_[w].box[a][1][c] = kid.box[1][a];
            }
            if (kid.count) {
                nodes_[w].child[c] = kid.index;
                nodes_[w].count[c] = kid.count;
                continue;
            }
            const std::uint32_t inner = static_cast<std::uint32_t>(nodes_.size());
            nodes_.emplace_back();
            nodes_[w].child[c] = inner;
            fold(kids[c], inner);
        }
    }

private:
    const std::vector<Binary_Node>& binary_;
    std::vector<Bvh::Node>& nodes_;
};

} // namespace

Bvh::Bvh(std::span<const Box> boxes, std::span<const std::uint32_t> ids, Build_Pool* pool) {
    if (boxes.empty()) return;
    const std::uint32_t n = static_cast<std::uint32_t>(boxes.size());
    Build_Pool one_thread;
    // Small sets are built on the caller's thread alone: threads would not pay.
    Build_Pool& threads = pool && n >= PARALLEL_BUILD ? *pool : one_thread;

    std::vector<Prim> prims(n);
    std::vector<Extents> chunk_extents((n + CHUNK_ITEMS - 1) / CHUNK_ITEMS);
    for_chunks(threads, n, [&](std::uint32_t begin, std::uint32_t end) {
        Extents e;
        for (std::uint32_t i = begin; i < end; ++i) {
            const Box& box = boxes[i];
            prims[i] = {{float_below(box.min.x), float_below(box.min.y), float_below(box.min.z)},
                        {float_above(box.max.x), float_above(box.max.y), float_above(box.max.z)},
                        i,
                        0};
            e.add(prims[i]);
        }
        chunk_extents[begin / CHUNK_ITEMS] = e;
    });
    // The smallest and largest of the floats, the same in any order.
    Extents all;
    for (const Extents& e : chunk_extents) all.add(e);

    std::vector<Cell> cells;
    std::vector<Binary_Node> binary;
    Builder b(prims, cells, binary, n);
    std::vector<Task> tasks;
    if (threads.threads() > 1) b.tasks = &tasks;
    binary.reserve(2 * static_cast<std::size_t>(n));
    binary.emplace_back();
    if (n >= CELLED_BUILD) {
        b.sort_into_cells(all, threads);
        b.build_cells(0, 0, static_cast<std::uint32_t>(cells.size()), 0);
    } else {
        b.build(0, 0, n, 0, all);
    }
    depth_ = b.depth;

    if (!tasks.empty()) {
        // The subtrees left as tasks are built apart, each as the upper
        // builder would have built it in its place, and then put there.
        b.spare = {};
        threads.run(tasks.size(), [&](std::size_t k) {
            Task& t = tasks[k];
            t.nodes.reserve(2 * static_cast<std::size_t>(t.items));
            t.nodes.emplace_back();
            Builder sub(prims, cells, t.nodes, t.items);
            if (t.over_cells)
                sub.build_cells(0, t.begin, t.end, t.level);
            else
                sub.build(0, t.begin, t.end, t.level, t.extents);
            t.depth = sub.depth;
        });
        binary = splice(binary, tasks);
        for (const Task& t : tasks) depth_ = std::max(depth_, t.depth);
    }

    // Each node folds at least one binary inner node, or is the one leaf.
    std::size_t inner = 0;
    for (const Binary_Node& node : binary) inner += node.count == 0;
    nodes_.reserve(std::max<std::size_t>(inner, 1));
    nodes_.emplace_back();
    Folder(binary, nodes_).fold(0, 0);
    binary = {};
    nodes_.shrink_to_fit();

    items_.resize(n);
    for_chunks(threads, n, [&](std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t i = begin; i < end; ++i) items_[i] = ids[prims[i].index];
    });
}

Box_Ray::Box_Ray(const Ray& ray, double margin, double scale) {
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double reach = std::max({std::fabs(o[0]), std::fabs(o[1]), std::fabs(o[2])});
    floats = reach <= FLOAT_REACH && scale <= FLOAT_REACH && margin <= FLOAT_REACH;
    // A float operation moves its result by less than 2^-23 of it (and a
    // sliver near 0). The entry into a slab, (side - origin) / direction, is
    // rounded four times: the origin moved by the margin, the difference,
    // the inverse and the product, on numbers no larger than reach + scale +
    // margin; 2^-19 of that is more than all four, and more than a direction
    // below FLOAT_ZERO moves the ray within reach of the boxes.
    const double wide = margin + 0x1p-19 * (reach + scale + margin) + 0x1p-100;
    // The same in doubles, whose rounding is 2^-52 of a number.
    const double grown = margin + 0x1p-48 * (reach + scale + margin);
    for (int a = 0; a < 3; ++a) {
        const bool negative = d[a] < 0.0;
        near_side[a] = negative;
        // The low side is moved down by the margin, the high side up.
        near_origin[a] = negative ? o[a] - grown : o[a] + grown;
        far_origin[a] = negative ? o[a] + grown : o[a] - grown;
        // A direction of 0 along an axis meets the slab everywhere or nowhere:
        // a tiny one gives the same answer without 0 times infinity.
        const double dd = std::fabs(d[a]) < 1e-300 ? (negative ? -1e-300 : 1e-300) : d[a];
        inverse[a] = 1.0 / dd;
        if (floats) {
            near_float[a] = static_cast<float>(negative ? o[a] - wide : o[a] + wide);
            far_float[a] = static_cast<float>(negative ? o[a] + wide : o[a] - wide);
            // Along the axis or nearly: a side then gives an entry or exit at
            // an infinity, or none (0 times infinity) where it passes the
            // origin, and the slab is met everywhere or nowhere.
            inverse_float[a] = std::fabs(d[a]) < FLOAT_ZERO ? (negative ? -INFINITY : INFINITY)
                                                            : static_cast<float>(1.0 / d[a]);
        } else {
            near_float[a] = far_float[a] = inverse_float[a] = 0.0f;
        }
    }
}

} // namespace orv
