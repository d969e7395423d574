#pragma once

#include "core/ray.h"
#include "geometry/bounds.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv {

class Build_Pool;

// A bounding volume hierarchy over finite boxes, each standing for an item
// number. Built as a binary tree by the surface area heuristic over binned
// centroids in O(n log n), whose levels are then folded into nodes of up to
// four children; the result depends only on the boxes and their order.
class Bvh {
public:
    static constexpr int WIDTH = 4;

    // 128 bytes, two cache lines. The boxes of the children lie side by side,
    // a row of four for each axis and side, so that a ray meets all four in a
    // few vector operations: box[axis][side][child], side 0 the low one, in
    // floats rounded outwards. An inner child is a node that follows its
    // parent; a leaf holds the items items[child] to items[child + count - 1].
    // A slot without a child has the low side at +infinity and the high side
    // at -infinity: no ray meets it.
    struct alignas(64) Node {
        float box[3][2][WIDTH];
        std::uint32_t child[WIDTH]; // the node, or the first item of a leaf
        std::uint32_t count[WIDTH]; // the items of a leaf; 0 for a node or no child
    };

    Bvh() = default;
    // boxes[i] stands for the item ids[i]. A large set is built on the
    // pool's threads, into the same tree.
    Bvh(std::span<const Box> boxes, std::span<const std::uint32_t> ids, Build_Pool* pool = nullptr);

    bool empty() const { return nodes_.empty(); }
    std::size_t node_count() const { return nodes_.size(); }
    const Node& node(std::uint32_t i) const { return nodes_[i]; }
    std::uint32_t item(std::uint32_t i) const { return items_[i]; }
    const Node* nodes() const { return nodes_.data(); }
    const std::uint32_t* items() const { return items_.data(); }
    std::size_t memory_bytes() const {
        return nodes_.capacity() * sizeof(Node) + items_.capacity() * sizeof(std::uint32_t);
    }
    // Of the binary tree folded: no path of nodes is longer.
    int depth() const { return depth_; }

    // The children a node has, slot 0 up.
    static int children(const Node& n) {
        int k = 0;
        for (int c = 0; c < WIDTH; ++c) k += n.box[0][0][c] <= n.box[0][1][c];
        return k;
    }

    // No tree is built deeper than this; a walk keeps at most WIDTH - 1
    // nodes a level waiting.
    static constexpr int MAX_DEPTH = 64;
    static constexpr std::uint32_t MAX_LEAF = 8;

private:
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> items_;
    int depth_ = 0;
};

// The float next to f (a number, or infinite towards the numbers) below or
// above it: the same as nextafter, without a library call.
inline float next_float(float f, bool below) {
    if (f == 0.0f) return below ? -std::numeric_limits<float>::denorm_min() : std::numeric_limits<float>::denorm_min();
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    const bool larger_magnitude = (f > 0.0f) != below;
    return std::bit_cast<float>(larger_magnitude ? bits + 1 : bits - 1);
}

// The largest float not above v, and the smallest not below it, in any
// rounding mode.
inline float float_below(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? next_float(f, true) : f;
}
inline float float_above(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? next_float(f, false) : f;
}

// A ray set up for box tests: each box is taken as grown by a margin on every
// side, so that what rounding moves just outside it is still met.
//
// The tests are made in floats where that is safe: for origins and boxes
// within FLOAT_REACH of 0 (`scale` bounds the boxes). Their margin is widened
// by more than the rounding of the float operations can move a side, in any
// rounding mode, so that a box the ray meets in exact arithmetic when grown
// by `margin` is always met. Elsewhere they are made in doubles.
struct Box_Ray {
    static constexpr double FLOAT_REACH = 1e24;
    // A direction below this along an axis is taken as 0 by the float tests:
    // before it leaves the reach of the boxes, the ray moves along that axis
    // by far less than the margin was widened.
    static constexpr double FLOAT_ZERO = 0x1p-40;

    double near_origin[3]; // the origin moved by the margin towards the side met first
    double far_origin[3];  // and towards the side met last
    double inverse[3];     // 1 / direction, never infinite
    int near_side[3];      // 1 where the direction is below 0: the high side is met first
    bool floats;           // the float tests hold for this ray
    float near_float[3], far_float[3]; // as near_origin and far_origin, by the widened margin
    float inverse_float[3];            // 1 / direction, infinite where that is taken as 0

    Box_Ray(const Ray& ray, double margin, double scale);

    int signs() const { return near_side[0] | near_side[1] << 1 | near_side[2] << 2; }
};

// Bit c of a test's answer is set when the ray, between 0 and far, is inside
// the box of child c grown by the margin; entry[c] is then where it enters it
// (not before 0). The tests are for a ray whose direction has the signs
// given: bit a of SIGNS is set where it is below 0 on axis a, so that each row
// read is known when a walk is compiled.
template <int SIGNS> struct Float_Box_Test {
    static constexpr int X = SIGNS & 1, Y = (SIGNS >> 1) & 1, Z = (SIGNS >> 2) & 1;
    using Depth = float;
    // A far limit as the test takes it: never below it.
    static float limit(double far) { return float_above(far); }

    float near_x, near_y, near_z, far_x, far_y, far_z, inverse_x, inverse_y, inverse_z;
#if defined(__SSE2__)
    __m128 near4_x, near4_y, near4_z, far4_x, far4_y, far4_z, inverse4_x, inverse4_y, inverse4_z;
#endif

    explicit Float_Box_Test(const Box_Ray& r)
        : near_x(r.near_float[0]), near_y(r.near_float[1]), near_z(r.near_float[2]), far_x(r.far_float[0]),
          far_y(r.far_float[1]), far_z(r.far_float[2]), inverse_x(r.inverse_float[0]),
          inverse_y(r.inverse_float[1]), inverse_z(r.inverse_float[2])
#if defined(__SSE2__)
          ,
          near4_x(_mm_set1_ps(near_x)), near4_y(_mm_set1_ps(near_y)), near4_z(_mm_set1_ps(near_z)),
          far4_x(_mm_set1_ps(far_x)), far4_y(_mm_set1_ps(far_y)), far4_z(_mm_set1_ps(far_z)),
          inverse4_x(_mm_set1_ps(inverse_x)), inverse4_y(_mm_set1_ps(inverse_y)), inverse4_z(_mm_set1_ps(inverse_z))
#endif
    {
    }

    // A side that a ray along it passes exactly gives 0 times infinity, no
    // number. Each maximum and minimum takes the value so far as its second
    // operand, which it gives back when the first is no number: such a side
    // limits nothing, and the ray is taken as inside the slab.
    unsigned meets(const Bvh::Node& n, float far, float entry[Bvh::WIDTH]) const {
#if defined(__SSE2__)
        const __m128 x0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.box[0][X]), near4_x), inverse4_x);
        const __m128 y0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.box[1][Y]), near4_y), inverse4_y);
        const __m128 z0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.box[2][Z]), near4_z), inverse4_z);
        const __m128 x1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.box[0][1 - X]), far4_x), inverse4_x);
        const __m128 y1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.box[1][1 - Y]), far4_y), inverse4_y);
        const __m128 z1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(n.box[2][1 - Z]), far4_z), inverse4_z);
        const __m128 t0 = _mm_max_ps(z0, _mm_max_ps(y0, _mm_max_ps(x0, _mm_setzero_ps())));
        const __m128 t1 = _mm_min_ps(z1, _mm_min_ps(y1, _mm_min_ps(x1, _mm_set1_ps(far))));
        _mm_storeu_ps(entry, t0);
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(t0, t1)));
#else
        return meets_one_by_one(n, far, entry);
#endif
    }

    // The same operations, one child at a time.
    unsigned meets_one_by_one(const Bvh::Node& n, float far, float entry[Bvh::WIDTH]) const {
        auto max = [](float a, float b) { return a > b ? a : b; };
        auto min = [](float a, float b) { return a < b ? a : b; };
        unsigned mask = 0;
        for (int c = 0; c < Bvh::WIDTH; ++c) {
            const float x0 = (n.box[0][X][c] - near_x) * inverse_x, x1 = (n.box[0][1 - X][c] - far_x) * inverse_x;
            const float y0 = (n.box[1][Y][c] - near_y) * inverse_y, y1 = (n.box[1][1 - Y][c] - far_y) * inverse_y;
            const float z0 = (n.box[2][Z][c] - near_z) * inverse_z, z1 = (n.box[2][1 - Z][c] - far_z) * inverse_z;
            const float t0 = max(z0, max(y0, max(x0, 0.0f)));
            const float t1 = min(z1, min(y1, min(x1, far)));
            entry[c] = t0;
            mask |= static_cast<unsigned>(t0 <= t1) << c;
        }
        return mask;
    }
};

// The same test in doubles, for rays and boxes beyond the reach of floats.
template <int SIGNS> struct Double_Box_Test {
    static constexpr int X = SIGNS & 1, Y = (SIGNS >> 1) & 1, Z = (SIGNS >> 2) & 1;
    using Depth = double;
    static double limit(double far) { return far; }

    double near_x, near_y, near_z, far_x, far_y, far_z, inverse_x, inverse_y, inverse_z;

    explicit Double_Box_Test(const Box_Ray& r)
        : near_x(r.near_origin[0]), near_y(r.near_origin[1]), near_z(r.near_origin[2]), far_x(r.far_origin[0]),
          far_y(r.far_origin[1]), far_z(r.far_origin[2]), inverse_x(r.inverse[0]), inverse_y(r.inverse[1]),
          inverse_z(r.inverse[2]) {}

    unsigned meets(const Bvh::Node& n, double far, double entry[Bvh::WIDTH]) const {
        unsigned mask = 0;
        for (int c = 0; c < Bvh::WIDTH; ++c) {
            const double x0 = (static_cast<double>(n.box[0][X][c]) - near_x) * inverse_x;
            const double y0 = (static_cast<double>(n.box[1][Y][c]) - near_y) * inverse_y;
            const double z0 = (static_cast<double>(n.box[2][Z][c]) - near_z) * inverse_z;
            const double x1 = (static_cast<double>(n.box[0][1 - X][c]) - far_x) * inverse_x;
            const double y1 = (static_cast<double>(n.box[1][1 - Y][c]) - far_y) * inverse_y;
            const double z1 = (static_cast<double>(n.box[2][1 - Z][c]) - far_z) * inverse_z;
            const double t0 = std::max(std::max(0.0, x0), std::max(y0, z0));
            const double t1 = std::min(std::min(far, x1), std::min(y1, z1));
            entry[c] = t0;
            mask |= static_cast<unsigned>(t0 <= t1) << c;
        }
        return mask;
    }
};

} // namespace orv
