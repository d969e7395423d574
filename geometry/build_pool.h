#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace orv {

// Threads that share the work of building the bounding hierarchy. None is
// started before work of more than one task is given, so that a pool of one
// thread, or one given only single tasks, runs everything on the caller's
// thread. Each task runs in the floating-point mode of the thread that gave it.
class Build_Pool {
public:
    explicit Build_Pool(int threads = 1);
    ~Build_Pool();
    Build_Pool(const Build_Pool&) = delete;
    Build_Pool& operator=(const Build_Pool&) = delete;

    int threads() const { return threads_; }

    // Calls task(i) once for every i below count, spread over the pool's
    // threads and the caller's, and returns when every call has returned. An
    // exception is thrown again here: that of the lowest i that threw one.
    void run(std::size_t count, const std::function<void(std::size_t)>& task);

private:
    struct Shared;
    int threads_;
    std::unique_ptr<Shared> shared_; // made with the first threads
};

} // namespace orv
