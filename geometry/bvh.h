#pragma once

#include "core/ray.h"
#include "geometry/bounds.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace orv {

// A bounding volume hierarchy over finite boxes, each standing for an item
// number. Built by the surface area heuristic over binned centroids in
// O(n log n); the result depends only on the boxes and their order.
class Bvh {
public:
    // 32 bytes. Its box is kept in floats rounded outwards. An inner node's
    // first child follows it; `index` is its second child. A leaf holds the
    // items items[index] to items[index + count - 1].
    struct Node {
        float lo[3];
        float hi[3];
        std::uint32_t index;
        std::uint32_t count; // 0 for an inner node
    };

    Bvh() = default;
    // boxes[i] stands for the item ids[i].
    Bvh(std::span<const Box> boxes, std::span<const std::uint32_t> ids);

    bool empty() const { return nodes_.empty(); }
    const Node& node(std::uint32_t i) const { return nodes_[i]; }
    std::uint32_t item(std::uint32_t i) const { return items_[i]; }
    std::size_t memory_bytes() const {
        return nodes_.capacity() * sizeof(Node) + items_.capacity() * sizeof(std::uint32_t);
    }
    int depth() const { return depth_; }

    // No tree is built deeper than this; a walk keeps at most this many
    // nodes waiting.
    static constexpr int MAX_DEPTH = 64;

private:
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> items_;
    int depth_ = 0;
};

// A ray set up for box tests: each box is taken as grown by a margin on every
// side, so that what rounding moves just outside it is still met.
struct Box_Ray {
    double origin_plus[3];  // origin + margin
    double origin_minus[3]; // origin - margin
    double inverse[3];      // 1 / direction, never infinite
    bool negative[3];       // direction below 0 on the axis

    Box_Ray(const Ray& ray, double margin);

    // Where the ray is inside the node's box grown by the margin, clipped to
    // [near, far]: false when that is nothing.
    bool meets(const Bvh::Node& n, double near, double far, double& entry) const {
        double t0 = near, t1 = far;
        for (int a = 0; a < 3; ++a) {
            // Along a negative direction the far side is met first.
            const double lo = (n.lo[a] - origin_plus[a]) * inverse[a];
            const double hi = (n.hi[a] - origin_minus[a]) * inverse[a];
            t0 = std::max(t0, std::min(lo, hi));
            t1 = std::min(t1, std::max(lo, hi));
        }
        entry = t0;
        return t0 <= t1;
    }
};

} // namespace orv
