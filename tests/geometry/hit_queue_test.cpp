/*
 * Checks the order in which a queue gives back its hits, which hits survive once it is full, and
 * how queues are lent from a fixed pool. The hits differ only in depth, and drain empties a queue
 * into a list of depths to compare. The pool outlives a test, so queues taken by hand are freed
 * again.
 */
#include "core/fatal_error.h"
#include "geometry/hit_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

Hit at_depth(double d) {
    Hit h;
    h.depth = d;
    return h;
}

std::vector<double> drain(Hit_Queue& q) {
    std::vector<double> depths;
    while (const Hit* h = top_hit(q)) {
        depths.push_back(h->depth);
        pop_hit(q);
    }
    return depths;
}

TEST(HitQueue, GivesHitsNearestFirst) {
    Pooled_Queue q;
    for (double d : {5.0, 1.0, 3.0}) insert_hit(*q, at_depth(d));
    EXPECT_EQ(drain(*q), (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(top_hit(*q), nullptr);
    EXPECT_TRUE(queue_empty(*q));
}

TEST(HitQueue, AFullQueueOverwritesItsLastSlot) {
    struct Case {
        bool ascending;
        std::vector<double> kept;
    };
    std::vector<double> ascending_kept, descending_kept;
    for (int d = 1; d <= 126; ++d) ascending_kept.push_back(d);
    ascending_kept.push_back(200);
    // The first 127 inserts are 200 down to 74; the 73 after them, 73 to 1, cost the queue 80 to
    // 8, not just one hit as when ascending.
    for (int d = 1; d <= 7; ++d) descending_kept.push_back(d);
    for (int d = 81; d <= 200; ++d) descending_kept.push_back(d);
    const Case cases[] = {{true, ascending_kept}, {false, descending_kept}};
    for (const Case& c : cases) {
        Pooled_Queue q;
        for (int i = 1; i <= 200; ++i) insert_hit(*q, at_depth(c.ascending ? i : 201 - i));
        EXPECT_EQ(q->count, 127u);
        EXPECT_EQ(drain(*q), c.kept) << (c.ascending ? "ascending" : "descending");
    }
}

TEST(HitQueue, PoolOfTwentyLastFreedFirstTaken) {
    std::vector<Hit_Queue*> taken;
    for (int i = 0; i < QUEUE_POOL_SIZE; ++i) taken.push_back(get_queue(128));
    try {
        get_queue(128);
        FAIL() << "a 21st queue was handed out";
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(e.message(), "\nOut of prioqs");
    }
    free_queue(taken[7]);
    EXPECT_EQ(get_queue(128), taken[7]);
    // taken[7] was freed and taken again, so this frees each queue just once.
    for (Hit_Queue* q : taken) free_queue(q);
    EXPECT_EQ(get_queue(257), nullptr);
    Hit_Queue* q = get_queue(256);
    EXPECT_EQ(q->capacity, 128u);
    free_queue(q);
}

} // namespace
} // namespace orv
