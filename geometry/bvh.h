#pragma once

#include "core/ray.h"
#include "geometry/bounds.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace orv {

class Build_Pool;

// A bounding volume hierarchy over finite boxes, each standing for an item
// number. Built by the surface area heuristic over binned centroids in
// O(n log n); the result depends only on the boxes and their order.
class Bvh {
public:
    // 32 bytes. Its box is kept in floats rounded outwards. An inner node's
    // first child follows it; `index` is its second child. A leaf holds the
    // items items[index] to items[index + count - 1].
    struct Node {
        float box[2][3]; // the low corner, then the high corner
        std::uint32_t index;
        std::uint32_t count; // 0 for an inner node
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
    int depth() const { return depth_; }

    // No tree is built deeper than this; a walk keeps at most this many
    // nodes waiting.
    static constexpr int MAX_DEPTH = 64;
    static constexpr std::uint32_t MAX_LEAF = 8;

private:
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> items_;
    int depth_ = 0;
};

// A ray set up for box tests: each box is taken as grown by a margin on every
// side, so that what rounding moves just outside it is still met.
struct Box_Ray {
    double near_origin[3]; // the origin moved by the margin towards the side met first
    double far_origin[3];  // and towards the side met last
    double inverse[3];     // 1 / direction, never infinite
    int near_side[3];      // 1 where the direction is below 0: the high side is met first

    Box_Ray(const Ray& ray, double margin);

    // Where the ray is inside the node's box grown by the margin, clipped to
    // [near, far]: false when that is nothing. The three axes are taken
    // side by side, so that no axis waits for another.
    bool meets(const Bvh::Node& n, double near, double far, double& entry) const {
        const double x0 = (static_cast<double>(n.box[near_side[0]][0]) - near_origin[0]) * inverse[0];
        const double y0 = (static_cast<double>(n.box[near_side[1]][1]) - near_origin[1]) * inverse[1];
        const double z0 = (static_cast<double>(n.box[near_side[2]][2]) - near_origin[2]) * inverse[2];
        const double x1 = (static_cast<double>(n.box[1 - near_side[0]][0]) - far_origin[0]) * inverse[0];
        const double y1 = (static_cast<double>(n.box[1 - near_side[1]][1]) - far_origin[1]) * inverse[1];
        const double z1 = (static_cast<double>(n.box[1 - near_side[2]][2]) - far_origin[2]) * inverse[2];
        const double t0 = std::max(std::max(near, x0), std::max(y0, z0));
        const double t1 = std::min(std::min(far, x1), std::min(y1, z1));
        entry = t0;
        return t0 <= t1;
    }

    int signs() const { return near_side[0] | near_side[1] << 1 | near_side[2] << 2; }
};

// A Box_Ray for a walk over many boxes by a ray whose direction has the signs
// given: bit a of SIGNS is set where it is below 0 on axis a. Each side read
// is known when the walk is compiled, and the walk keeps the ray's values as
// its own, so that nothing it stores can change them.
template <int SIGNS> struct Signed_Box_Ray {
    static constexpr int X = SIGNS & 1, Y = (SIGNS >> 1) & 1, Z = (SIGNS >> 2) & 1;
    double near_x, near_y, near_z, far_x, far_y, far_z, inverse_x, inverse_y, inverse_z;

    explicit Signed_Box_Ray(const Box_Ray& r)
        : near_x(r.near_origin[0]), near_y(r.near_origin[1]), near_z(r.near_origin[2]), far_x(r.far_origin[0]),
          far_y(r.far_origin[1]), far_z(r.far_origin[2]), inverse_x(r.inverse[0]), inverse_y(r.inverse[1]),
          inverse_z(r.inverse[2]) {}

    // As Box_Ray::meets from 0 to far, but the entry may lie before 0.
    bool meets(const Bvh::Node& n, double far, double& entry) const {
        const double x0 = (static_cast<double>(n.box[X][0]) - near_x) * inverse_x;
        const double y0 = (static_cast<double>(n.box[Y][1]) - near_y) * inverse_y;
        const double z0 = (static_cast<double>(n.box[Z][2]) - near_z) * inverse_z;
        const double x1 = (static_cast<double>(n.box[1 - X][0]) - far_x) * inverse_x;
        const double y1 = (static_cast<double>(n.box[1 - Y][1]) - far_y) * inverse_y;
        const double z1 = (static_cast<double>(n.box[1 - Z][2]) - far_z) * inverse_z;
        // Written as the processor's maximum and minimum take them, and the
        // start at 0 as a comparison of its own, so that none of them becomes
        // a branch.
        const double xy0 = x0 > y0 ? x0 : y0, xy1 = x1 < y1 ? x1 : y1, z1_ = z1 < far ? z1 : far;
        const double t0 = xy0 > z0 ? xy0 : z0;
        const double t1 = xy1 < z1_ ? xy1 : z1_;
        entry = t0;
        return (t0 <= t1) & (0.0 <= t1);
    }
};

} // namespace orv
