#pragma once

#include "core/vec3.h"

#include <array>
#include <cstdint>

namespace orv {

class Scene_Object;
class Primitive;

// One intersection of a ray with a primitive.
struct Hit {
    double depth = 0.0;             // distance from the ray origin (unit direction)
    Scene_Object* object = nullptr; // the owner of the primitive
    Vec3 point;                     // origin + depth x direction
    Primitive* shape = nullptr;     // the primitive that was hit
};

constexpr int QUEUE_POOL_SIZE = 20;
constexpr int QUEUE_ENTRIES = 128;

// A heap of hits, nearest on top. Slot 0 is unused; the heap holds slots 1 to
// count, so a queue of capacity n keeps at most n - 1 hits and a full queue
// overwrites its last slot.
struct Hit_Queue {
    Hit_Queue* next_free = nullptr;
    std::array<Hit, QUEUE_ENTRIES> entries{};
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
};

// Makes the current thread's pool of queues (also made on first use).
void init_queues();

// A queue from the current thread's pool, or none for a capacity above 256.
// An empty pool ends the run.
Hit_Queue* get_queue(int capacity);
void free_queue(Hit_Queue* queue);

void insert_hit(Hit_Queue& queue, const Hit& hit);
const Hit* top_hit(const Hit_Queue& queue); // none when empty
void pop_hit(Hit_Queue& queue);              // only on a queue that is not empty
inline bool queue_empty(const Hit_Queue& queue) { return queue.count == 0; }

// A queue of capacity 128 taken from the pool for one scope.
class Pooled_Queue {
public:
    Pooled_Queue() : queue_(get_queue(QUEUE_ENTRIES)) {}
    ~Pooled_Queue() { free_queue(queue_); }
    Pooled_Queue(const Pooled_Queue&) = delete;
    Pooled_Queue& operator=(const Pooled_Queue&) = delete;
    Hit_Queue& operator*() const { return *queue_; }
    Hit_Queue* operator->() const { return queue_; }

private:
    Hit_Queue* queue_;
};

} // namespace orv
