#include "geometry/hit_queue.h"

#include "core/fatal_error.h"

#include <memory>
#include <utility>

namespace orv {

namespace {

// The queues of one thread, made once and never freed before the thread ends.
struct Queue_Pool {
    std::array<std::unique_ptr<Hit_Queue>, QUEUE_POOL_SIZE> queues;
    Hit_Queue* free_list = nullptr;

    Queue_Pool() {
        for (auto& q : queues) {
            q = std::make_unique<Hit_Queue>();
            q->next_free = free_list;
            free_list = q.get();
        }
    }
};

Queue_Pool& pool() {
    thread_local Queue_Pool the_pool;
    return the_pool;
}

double depth(const Hit_Queue& q, std::uint32_t slot) { return q.entries[slot].depth; }

// Restores the heap around slot i: first downwards, then upwards. On equal
// depths the right child is taken, and equal depths are never swapped.
void sift(Hit_Queue& q, std::uint32_t i) {
    const std::uint32_t c = 2 * i;
    if (c < q.capacity && c <= q.count) {
        const std::uint32_t child =
            (c + 1 > q.count || depth(q, c) < depth(q, c + 1)) ? c : c + 1;
        if (depth(q, child) < depth(q, i)) {
            std::swap(q.entries[child], q.entries[i]);
            sift(q, child);
        }
    }
    const std::uint32_t p = i / 2;
    if (p >= 1 && depth(q, i) < depth(q, p)) {
        std::swap(q.entries[i], q.entries[p]);
        sift(q, p);
    }
}

} // namespace

void init_queues() { pool(); }

Hit_Queue* get_queue(int capacity) {
    if (capacity > 256) return nullptr;
    Queue_Pool& p = pool();
    if (!p.free_list) throw Fatal_Error("\nOut of prioqs");
    Hit_Queue* q = p.free_list;
    p.free_list = q->next_free;
    // The arrays hold 128 entries; a larger request gets what they hold.
    q->capacity = static_cast<std::uint32_t>(capacity < QUEUE_ENTRIES ? capacity : QUEUE_ENTRIES);
    q->count = 0;
    return q;
}

void free_queue(Hit_Queue* q) {
    if (!q) return;
    Queue_Pool& p = pool();
    q->next_free = p.free_list;
    p.free_list = q;
}

void insert_hit(Hit_Queue& q, const Hit& hit) {
    ++q.count;
    if (q.count >= q.capacity) --q.count; // full: the newest hit replaces the last slot
    q.entries[q.count] = hit;
    sift(q, q.count);
}

const Hit* top_hit(const Hit_Queue& q) { return q.count == 0 ? nullptr : &q.entries[1]; }

void pop_hit(Hit_Queue& q) {
    q.entries[1] = q.entries[q.count];
    --q.count;
    sift(q, 1);
}

} // namespace orv
