#include "geometry/build_pool.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orv {

struct Build_Pool::Shared {
    std::mutex mutex;
    std::condition_variable wake; // workers wait for a round of tasks
    std::condition_variable done; // the caller waits for the workers to finish it
    std::uint64_t round = 0;      // how many rounds have been given
    bool stopping = false;
    int busy = 0; // workers still in the current round

    // The current round, set under the lock before the workers are woken.
    const std::function<void(std::size_t)>* task = nullptr;
    std::size_t count = 0;
    std::fenv_t float_mode;
    std::atomic<std::size_t> next{0}; // the first task not yet taken
    std::exception_ptr error;
    std::size_t error_task = 0;

    std::vector<std::thread> workers;

    // Takes tasks of the current round until none is left.
    void work() {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            try {
                (*task)(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex);
                if (!error || i < error_task) {
                    error = std::current_exception();
                    error_task = i;
                }
            }
        }
    }

    void worker() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || round != seen; });
            if (stopping) return;
            seen = round;
            lock.unlock();
            std::fesetenv(&float_mode);
            work();
            lock.lock();
            if (--busy == 0) done.notify_one();
        }
    }
};

Build_Pool::Build_Pool(int threads) : threads_(std::max(threads, 1)) {}

Build_Pool::~Build_Pool() {
    if (!shared_) return;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    for (std::thread& t : shared_->workers) t.join();
}

void Build_Pool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (threads_ == 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    if (!shared_) {
        shared_ = std::make_unique<Shared>();
        // A thread the system refuses leaves its share to the others.
        for (int i = 1; i < threads_; ++i) {
            try {
                shared_->workers.emplace_back([s = shared_.get()] { s->worker(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    Shared& s = *shared_;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.task = &task;
        s.count = count;
        std::fegetenv(&s.float_mode);
        s.next.store(0, std::memory_order_relaxed);
        s.error = nullptr;
        s.busy = static_cast<int>(s.workers.size());
        ++s.round;
    }
    s.wake.notify_all();
    s.work();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.done.wait(lock, [&] { return s.busy == 0; });
    s.task = nullptr;
    if (s.error) std::rethrow_exception(std::exchange(s.error, nullptr));
}

} // namespace orv
