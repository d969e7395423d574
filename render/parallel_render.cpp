#include "render/parallel_render.h"

#include "core/messages.h"
#include "core/scene.h"
#include "core/statistics.h"
#include "geometry/object.h"
#include "texture/texture.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace orv {

// Independence

namespace {

bool texture_draws_random(const Texture* list) {
    for (const Texture* layer = list; layer; layer = layer->next_layer) {
        if (layer->diffuse_jitter != 0.0) return true;
        if (layer->pattern == CHECKER_TEXTURE_PATTERN &&
            (texture_draws_random(layer->tile_1) || texture_draws_random(layer->tile_2)))
            return true;
    }
    return false;
}

bool shape_draws_random(const Shape* shape);

// A list of shapes linked through next: the members of a CSG node.
bool members_draw_random(const Shape* list) {
    for (; list; list = list->next)
        if (shape_draws_random(list)) return true;
    return false;
}

bool shape_draws_random(const Shape* shape) {
    return is_csg(shape) ? members_draw_random(static_cast<const Csg_Node*>(shape)->children)
                         : texture_draws_random(static_cast<const Primitive*>(shape)->texture);
}

bool object_draws_random(const Scene_Object* object) {
    for (; object; object = object->next) {
        if (object->type == OBJECT_TYPE) {
            const Object* o = static_cast<const Object*>(object);
            // An object's single shape: its next is no sibling.
            if (texture_draws_random(o->texture) || (o->shape && shape_draws_random(o->shape))) return true;
        } else if (object_draws_random(static_cast<const Composite*>(object)->children)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool pixels_are_independent(const Scene& sc, bool debug_trace) {
    return !debug_trace && !object_draws_random(sc.objects);
}

int hardware_threads() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(std::min<unsigned>(hardware, INT_MAX / 4));
}

int render_threads(int option_value) { return option_value >= 1 ? option_value : hardware_threads(); }

int useful_threads(int threads, const Render_Setup& setup) {
    const std::int64_t start = setup.antialias ? std::int64_t{setup.first_line} - 1 : setup.first_line;
    const std::int64_t lines = std::max<std::int64_t>(1, setup.last_line - start);
    return static_cast<int>(
        std::max<std::int64_t>(1, std::min<std::int64_t>({threads, lines, MAX_THREADS_PER_HARDWARE_THREAD *
                                                                                std::int64_t{hardware_threads()}})));
}

// Results

namespace {

struct Message {
    int column; // the pixel of a line that printed it
    Stream stream;
    std::string text;
};

// Keeps the messages printed while pixels are traced.
class Recording_Sink : public Message_Sink {
public:
    explicit Recording_Sink(std::vector<Message>& into) : into_(into) {}
    void write(Stream stream, const std::string& text) override { into_.push_back({column, stream, text}); }
    int column = 0;

private:
    std::vector<Message>& into_;
};

// One supersampled pixel with everything its tracing did.
struct Result {
    Colour colour;
    Statistics counts;
    std::vector<Message> messages;
    std::exception_ptr error;
};

void replay(const Message& m) { print_message(m.stream, "%s", m.text.c_str()); }

// Makes the result count as if it had been computed here and now.
Colour commit(Result& result) {
    statistics() += result.counts;
    for (const Message& m : result.messages) replay(m);
    result.messages.clear();
    if (result.error) std::rethrow_exception(result.error);
    return result.colour;
}

enum Super_State : unsigned char { SUPER_NONE, SUPER_CLAIMED, SUPER_DONE };

constexpr std::int64_t NO_LINE = INT64_MIN;

// The work of one picture line. The vectors are made once; a slot is handed
// from line to line. The counters of a traced line are committed as a whole
// when the scan reaches the line: a run that stops before the end of a line
// prints no statistics. Messages and a fatal error are kept by pixel.
struct Line_Slot {
    std::int64_t line = NO_LINE;
    int busy = 0; // workers using the slot; it is not given to another line meanwhile
    bool super_planned = false;
    bool planning = false; // a worker is guessing the candidates

    std::atomic<std::int64_t> done_line{NO_LINE}; // the line whose pixels are all traced
    std::vector<Colour> colours; // traced
    Statistics counts;
    std::vector<Message> messages;
    std::size_t next_message = 0; // the scan's place in messages
    int error_column = INT_MAX;
    std::exception_ptr error;
    std::unique_ptr<std::atomic<unsigned char>[]> super_state;
    std::vector<int> candidates;       // columns guessed to be supersampled, ascending
    std::vector<Result> super;         // their results, in the same order
    std::size_t next_candidate = 0;    // the first not handed to a worker yet
};

// Supersamples are handed out a few at a time, so that the pixels of one
// line are shared between workers.
constexpr std::size_t SUPERSAMPLES_PER_TASK = 4;

} // namespace

struct Parallel_Source::State {
    Render_Setup setup;
    Tracer_Factory make_tracer;
    std::unique_ptr<Pixel_Tracer> scan_tracer; // for supersamples not guessed ahead
    std::fenv_t float_mode;                    // the scan's: every thread computes alike
    std::int64_t start = 0; // first line rendered (one above first_line with antialiasing)
    std::int64_t end = 0;   // last_line
    int window = 0;         // lines held at once
    std::vector<Line_Slot> slots;

    std::mutex mutex;
    std::condition_variable work_ready;   // workers wait for something to do
    std::condition_variable result_ready; // the scan waits for a result
    std::int64_t scan_line = NO_LINE;     // where the scan last told the workers it is
    std::int64_t next_base = 0;           // next line whose pixels are to be traced
    std::atomic<bool> stopping{false}; // also read by workers between supersamples
    std::atomic<bool> scan_waiting{false}; // read by workers without the lock
    std::thread first_worker; // the others are started and joined by workers

    // Starts a worker; false when the system refuses the thread.
    bool start_worker(std::thread& into, int index, int count) {
        try {
            into = std::thread([this, index, count] { worker(index, count); });
            return true;
        } catch (const std::system_error&) {
            return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    Line_Slot& slot(std::int64_t line) {
        return slots[static_cast<std::size_t>(line - start) % slots.size()];
    }

    // Whether the slot of the line holds that line.
    bool holds(std::int64_t line) { return line >= start && line < end && slot(line).line == line; }

    void worker(int index, int count);
    bool take_task(std::unique_lock<std::mutex>& lock, Pixel_Tracer& tracer);
    bool base_open() { return next_base < end && next_base < scan_line + window - 1 && slot(next_base).busy == 0; }
    struct Task {
        enum Kind { NONE, PLAN, TRACE, SUPERSAMPLE } kind;
        std::int64_t line;
    };
    Task next_task();
    bool has_task() { return next_task().kind != Task::NONE; }
    // Lets go of the lock and wakes another worker when there is work for
    // it. The wake comes after the unlock: a worker woken while the lock is
    // held would only go to sleep again on the lock.
    void unlock_and_pass_on(std::unique_lock<std::mutex>& lock) {
        const bool more = has_task();
        lock.unlock();
        if (more) work_ready.notify_one();
    }
    void trace_line(std::unique_lock<std::mutex>& lock, Pixel_Tracer& tracer, Line_Slot& s,
                    std::int64_t line);
    void plan_supersamples(std::unique_lock<std::mutex>& lock, std::int64_t line);
    void supersample_columns(std::unique_lock<std::mutex>& lock, Pixel_Tracer& tracer, Line_Slot& s,
                             std::int64_t line, std::size_t first, std::size_t last);
    std::vector<int> likely_supersampled(const Line_Slot& s, const Line_Slot* above, const Line_Slot* below) const;
    void wake_scan() {
        if (scan_waiting) result_ready.notify_all();
    }
};

Parallel_Source::Parallel_Source(int threads, const Render_Setup& setup, Tracer_Factory make_tracer)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    threads = useful_threads(threads, setup);
    s.setup = setup;
    s.make_tracer = std::move(make_tracer);
    s.scan_tracer = s.make_tracer();
    std::fegetenv(&s.float_mode);
    s.start = setup.antialias ? std::int64_t{setup.first_line} - 1 : setup.first_line;
    s.end = setup.last_line;
    s.next_base = s.start;
    s.scan_line = s.start;
    const std::int64_t lines = std::max<std::int64_t>(0, s.end - s.start);
    // Lines ahead for every thread, as far as about a megabyte a thread holds.
    const std::size_t line_bytes =
        static_cast<std::size_t>(std::max(1, setup.width)) * (sizeof(Colour) + 1);
    const std::int64_t affordable = static_cast<std::int64_t>(std::min<std::size_t>(
        (std::size_t{1} << 20) * static_cast<std::size_t>(threads) / line_bytes, 1 << 20));
    s.window = static_cast<int>(
        std::max<std::int64_t>(3, std::min<std::int64_t>({lines, 4 * std::int64_t{threads} + 4, affordable})));
    s.slots = std::vector<Line_Slot>(static_cast<std::size_t>(s.window));
    // Without a worker the scan renders alone, on its own thread.
    started_ = s.start_worker(s.first_worker, 0, threads);
}

Parallel_Source::~Parallel_Source() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
    }
    s.work_ready.notify_all();
    if (s.first_worker.joinable()) s.first_worker.join();
}

// Worker i starts workers 2i + 1 and 2i + 2: all are running after a few
// thread starts instead of one after another from the scan's thread.
void Parallel_Source::State::worker(int index, int count) {
    // Every thread that renders computes in the run's mode.
    std::fesetenv(&float_mode);
    std::thread children[2];
    for (int c = 0; c < 2; ++c) {
        const std::int64_t child = 2 * std::int64_t{index} + 1 + c;
        if (child >= count) break;
        // When the system refuses a thread, the workers there are do the work.
        if (!start_worker(children[c], static_cast<int>(child), count)) break;
    }
    std::unique_ptr<Pixel_Tracer> tracer;
    {
        std::lock_guard<std::mutex> lock(mutex);
        try {
            tracer = make_tracer();
        } catch (const std::bad_alloc&) {
            // A worker without memory for a tracer takes no task.
        }
    }
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        if (!tracer || !take_task(lock, *tracer)) work_ready.wait(lock);
    }
    lock.unlock();
    for (std::thread& child : children)
        if (child.joinable()) child.join();
}

// The task the scan will need first: the supersamples of line M are needed
// when the scan reaches M; the pixels of line M + 1 before that, since the
// guess for M looks at the line below.
Parallel_Source::State::Task Parallel_Source::State::next_task() {
    std::int64_t super_line = INT64_MAX;
    if (setup.antialias) {
        for (std::int64_t line = std::max(start, scan_line - 1); line < next_base; ++line) {
            const Line_Slot& s = slot(line);
            if (s.done_line != line || s.planning) continue;
            if (!s.super_planned) {
                const bool above_ready = !holds(line - 1) || slot(line - 1).done_line == line - 1;
                const bool below_ready = line + 1 >= end || slot(line + 1).done_line == line + 1;
                if (above_ready && below_ready) return {Task::PLAN, line};
                continue;
            }
            if (s.next_candidate < s.candidates.size()) {
                super_line = line;
                break;
            }
        }
    }
    // A slot is free again once the scan has passed the line after its line.
    if (base_open() && next_base - 1 <= super_line) return {Task::TRACE, next_base};
    if (super_line != INT64_MAX) return {Task::SUPERSAMPLE, super_line};
    return {Task::NONE, 0};
}

bool Parallel_Source::State::take_task(std::unique_lock<std::mutex>& lock, Pixel_Tracer& tracer) {
    const Task task = next_task();
    if (task.kind == Task::NONE) return false;
    if (task.kind == Task::PLAN) {
        plan_supersamples(lock, task.line);
        return true;
    }
    Line_Slot& s = slot(task.line);
    ++s.busy;
    if (task.kind == Task::TRACE) {
        ++next_base;
        s.line = task.line;
        s.super_planned = false;
        s.next_candidate = 0;
        // Another worker may take the next task meanwhile.
        unlock_and_pass_on(lock);
        trace_line(lock, tracer, s, task.line);
    } else {
        const std::size_t first = s.next_candidate;
        const std::size_t last = std::min(first + SUPERSAMPLES_PER_TASK, s.candidates.size());
        s.next_candidate = last;
        unlock_and_pass_on(lock);
        supersample_columns(lock, tracer, s, task.line, first, last);
    }
    --s.busy;
    // What the task made possible this worker looks for first; it wakes
    // others when there is more.
    return true;
}

void Parallel_Source::State::trace_line(std::unique_lock<std::mutex>& lock, Pixel_Tracer& tracer,
                                        Line_Slot& s, std::int64_t line) {
    // The slot's earlier line is behind the scan: nobody looks at its guesses
    // any more. The buffers are made on a slot's first line, on the worker's
    // own time.
    const std::size_t width = static_cast<std::size_t>(setup.width);
    s.candidates.clear();
    s.super.clear();
    s.messages.clear();
    s.next_message = 0;
    s.error_column = INT_MAX;
    s.error = nullptr;
    Statistics& stats = statistics();
    stats = Statistics{};
    int first_column = 0;
    try {
        s.colours.resize(width);
        if (setup.antialias) {
            if (!s.super_state) s.super_state = std::make_unique<std::atomic<unsigned char>[]>(width);
            for (std::size_t x = 0; x < width; ++x) s.super_state[x].store(SUPER_NONE, std::memory_order_relaxed);
        }
    } catch (const std::bad_alloc&) {
        // The scan meets the failure at the line's first pixel and ends the
        // run as a run on one thread ends without memory, after the lines
        // before. No pixel of the line is traced or guessed.
        s.colours.clear();
        s.error_column = 0;
        s.error = std::current_exception();
        first_column = setup.width;
    }
    Recording_Sink sink(s.messages);
    Message_Sink* previous = set_message_sink(&sink);
    for (int x = first_column; x < setup.width; ++x) {
        sink.column = x;
        try {
            s.colours[x] = tracer.trace(x, static_cast<double>(line));
        } catch (...) {
            // The scan stops at the error: nothing after it is asked for.
            s.error_column = x;
            s.error = std::current_exception();
            break;
        }
    }
    set_message_sink(previous);
    s.counts = stats;
    lock.lock();
    s.done_line.store(line, std::memory_order_release);
    wake_scan();
}

// Guesses the supersamples of a line without holding the lock; the lines
// read meanwhile are kept from being given to other lines.
void Parallel_Source::State::plan_supersamples(std::unique_lock<std::mutex>& lock, std::int64_t line) {
    Line_Slot& s = slot(line);
    Line_Slot* above = holds(line - 1) ? &slot(line - 1) : nullptr;
    Line_Slot* below = holds(line + 1) ? &slot(line + 1) : nullptr;
    s.super_planned = true;
    s.planning = true;
    for (Line_Slot* l : {above, &s, below})
        if (l) ++l->busy;
    unlock_and_pass_on(lock);
    try {
        s.candidates = likely_supersampled(s, above, below);
        s.super.assign(s.candidates.size(), Result{});
    } catch (const std::bad_alloc&) {
        // No guesses: the scan supersamples the line's pixels itself.
        s.candidates.clear();
        s.super.clear();
    }
    lock.lock();
    s.next_candidate = 0;
    s.planning = false;
    for (Line_Slot* l : {above, &s, below})
        if (l) --l->busy;
}

// The pixels of a line that the scan will most likely supersample: those
// whose traced colour differs from a neighbour's by the threshold.
std::vector<int> Parallel_Source::State::likely_supersampled(const Line_Slot& s, const Line_Slot* above,
                                                             const Line_Slot* below) const {
    std::vector<int> columns;
    const double threshold = setup.antialias_threshold;
    auto colour = [](const Line_Slot& l, int x) { return clip_colour(l.colours[x]); };
    const int traced = std::min(setup.width, s.error_column);
    if (traced < 1) return columns;
    // A neighbour line whose buffers could not be made has no colours to compare.
    const std::size_t width = static_cast<std::size_t>(setup.width);
    if (above && above->colours.size() < width) above = nullptr;
    if (below && below->colours.size() < width) below = nullptr;
    Colour left, here = colour(s, 0);
    for (int x = 0; x < traced; ++x) {
        const Colour right = x + 1 < traced ? colour(s, x + 1) : here;
        const bool differs = (x > 0 && colour_distance(left, here) >= threshold) ||
                             colour_distance(right, here) >= threshold ||
                             (above && colour_distance(colour(*above, x), here) >= threshold) ||
                             (below && colour_distance(colour(*below, x), here) >= threshold);
        if (differs) columns.push_back(x);
        left = here;
        here = right;
    }
    return columns;
}

void Parallel_Source::State::supersample_columns(std::unique_lock<std::mutex>& lock, Pixel_Tracer& tracer,
                                                 Line_Slot& s, std::int64_t line, std::size_t first,
                                                 std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
        if (stopping) break;
        const int x = s.candidates[i];
        unsigned char expected = SUPER_NONE;
        if (!s.super_state[x].compare_exchange_strong(expected, SUPER_CLAIMED)) continue;
        Result& result = s.super[i];
        result.messages.clear();
        result.error = nullptr;
        Statistics& stats = statistics();
        stats = Statistics{};
        Recording_Sink sink(result.messages);
        Message_Sink* previous = set_message_sink(&sink);
        try {
            result.colour = supersample_pixel(tracer, x, line);
        } catch (...) {
            result.error = std::current_exception();
        }
        set_message_sink(previous);
        result.counts = stats;
        s.super_state[x].store(SUPER_DONE, std::memory_order_release);
        if (scan_waiting) {
            std::lock_guard<std::mutex> relock(mutex);
            result_ready.notify_all();
        }
    }
    lock.lock();
}

Colour Parallel_Source::pixel(int column, std::int64_t line) {
    State& s = *state_;
    Line_Slot& slot = s.slot(line);
    // The workers learn where the scan is every few lines (the window is
    // many lines deep), so that the scan seldom takes the lock.
    if (slot.done_line.load(std::memory_order_acquire) != line || line - s.scan_line >= 4) {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (line != s.scan_line) {
            s.scan_line = line;
            s.work_ready.notify_one();
        }
        s.scan_waiting = true;
        s.result_ready.wait(lock, [&] { return slot.done_line == line; });
        s.scan_waiting = false;
    }
    // The scan reaches the line: its counters count now, its messages as
    // their pixels come.
    if (column == 0) statistics() += slot.counts;
    while (slot.next_message < slot.messages.size() && slot.messages[slot.next_message].column == column)
        replay(slot.messages[slot.next_message++]);
    if (column == slot.error_column) std::rethrow_exception(slot.error);
    return slot.colours[column];
}

Colour Parallel_Source::supersample(int column, std::int64_t line) {
    State& s = *state_;
    Line_Slot& slot = s.slot(line);
    unsigned char expected = SUPER_NONE;
    if (slot.super_state[column].compare_exchange_strong(expected, SUPER_CLAIMED)) {
        // Not guessed: traced here, at the moment the scan needs it.
        return supersample_pixel(*s.scan_tracer, column, line);
    }
    if (slot.super_state[column].load(std::memory_order_acquire) != SUPER_DONE) {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.scan_waiting = true;
        s.result_ready.wait(lock, [&] {
            return slot.super_state[column].load(std::memory_order_acquire) == SUPER_DONE;
        });
        s.scan_waiting = false;
    }
    // Only a guessed pixel is ever done by a worker.
    const auto at = std::lower_bound(slot.candidates.begin(), slot.candidates.end(), column);
    return commit(slot.super[static_cast<std::size_t>(at - slot.candidates.begin())]);
}

} // namespace orv
