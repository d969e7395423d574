#pragma once

#include "render/render_loop.h"

#include <functional>
#include <memory>

namespace orv {

struct Scene;

// Whether pixels of the scene are pure functions of the pixel, so that they
// may be computed on any thread: no texture draws random numbers into its
// light (diffuse jitter) and no debug lines are printed.
bool pixels_are_independent(const Scene& scene, bool debug_trace);

// The number of threads option j asks for; every hardware thread without it.
int render_threads(int option_value);
// The number of hardware threads, at least 1.
int hardware_threads();

// Workers that take part in rendering at most this many to a hardware thread.
constexpr int MAX_THREADS_PER_HARDWARE_THREAD = 4;

// The threads worth starting for the picture: no more than the lines it
// renders, and no more than a few to each hardware thread; at least 1.
int useful_threads(int threads, const Render_Setup& setup);

// Traces the picture's pixels on worker threads ahead of the render loop's
// scan. The scan still decides everything in its own order: each result's
// counters and messages (and any fatal error) take effect only when the scan
// asks for that pixel, so the run's output is that of a single thread.
// Results the scan never asks for leave no trace.
class Parallel_Source : public Pixel_Source {
public:
    // Each thread traces with a tracer of its own, made by the factory.
    using Tracer_Factory = std::function<std::unique_ptr<Pixel_Tracer>()>;

    // Starts the useful threads of the ones asked for, or as many of them
    // as the system allows.
    Parallel_Source(int threads, const Render_Setup& setup, Tracer_Factory make_tracer);
    ~Parallel_Source() override;
    Parallel_Source(const Parallel_Source&) = delete;
    Parallel_Source& operator=(const Parallel_Source&) = delete;

    Colour pixel(int column, std::int64_t line) override;
    Colour supersample(int column, std::int64_t line) override;

    // Whether a worker thread could be started. Without one the source
    // must not be used: the scan renders on its own.
    bool started() const { return started_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    bool started_ = false;
};

} // namespace orv
