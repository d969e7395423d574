/*
 * Renders one 40 by 30 picture through a serial source and through a parallel one, and demands the
 * same lines, messages and ending, and the same counters when the run finishes. render() makes a
 * complete run: it resets the global statistics, installs its own message sink and console, drives
 * a Render_Loop over the chosen source and gathers what is left into a Render_Result. The
 * one-thread result is the reference, so no expected picture is written out.
 */
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/messages.h"
#include "core/statistics.h"
#include "output/output_file.h"
#include "render/parallel_render.h"
#include "texture/noise.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace orv {
namespace {

// A picture of a disc edge, whose tracing prints a message at some pixels and
// stops the run at one of them.
struct Picture_Tracer : Pixel_Tracer {
    Colour trace(double x, double y) override {
        // The stub counts its own rays, so the test can tell whether counts made while tracing on
        // several threads reach the totals.
        ++statistics().rays;
        const bool inside = (x - 20) * (x - 20) + (y - 15) * (y - 15) < 100;
        if (std::fabs(x - 7.3) < 0.2 && y > 3 && y < 4) print_message(Stream::out, "at %g %g\n", x, y);
        // The test for >= 0 is needed: with antialiasing the loop also traces line -1, where y
        // would equal the -1 that stands for no failure.
        if (fail_at_line >= 0 && y == fail_at_line && x == 11) throw Fatal_Error("stopped\n");
        return inside ? Colour{1, 0.5, 0, 0} : Colour{0, 0, 0.2 + x / 100, 0};
    }
    int fail_at_line = -1;
};

struct Recording_File : Output_File {
    std::vector<std::vector<Colour>> lines;
    const char* default_name() const override { return "x"; }
    int open(const std::string&, std::int32_t&, std::int32_t&, std::int32_t, Output_Mode) override { return 1; }
    bool write_line(const Colour* line, int) override {
        // The 40 is the width set in render(); the two must change together, or this copies the
        // wrong number of colours.
        lines.emplace_back(line, line + 40);
        return true;
    }
    int read_line(Colour*, int&) override { return 0; }
    bool cut_partial_line() override { return true; }
    bool close() override { return true; }
};

struct Capture : Message_Sink {
    std::string out;
    void write(Stream, const std::string& t) override { out += t; }
};

struct Key_At : Console {
    int hit_at, calls = 0;
    explicit Key_At(int n) : hit_at(n) {}
    // True on the hit_at-th poll and on no other. The count is 1 at the first poll, so hit_at 0
    // never matches.
    bool key_hit() override { return ++calls == hit_at; }
    int read_key() override { return 'q'; }
};

// What a render left: the lines written, the messages, the counters and how it ended.
struct Render_Result {
    std::vector<std::vector<Colour>> lines;
    std::string out;
    std::int64_t rays, pixels, supersampled;
    std::string ending;
};

Render_Result render(int threads, int fail_at_line, int key_at) {
    Recording_File file;
    Render_Setup setup;
    setup.width = 40;
    setup.height = 30;
    setup.last_line = 30;
    setup.antialias = true;
    setup.file = &file;
    setup.exit_on_key = key_at > 0;
    statistics() = Statistics{};
    Capture capture;
    Message_Sink* previous_sink = set_message_sink(&capture);
    Key_At key(key_at);
    Console* previous_console = set_console(&key);
    Picture_Tracer serial;
    serial.fail_at_line = fail_at_line;
    std::string ending = "finished";
    {
        std::unique_ptr<Pixel_Source> source;
        if (threads > 1)
            source = std::make_unique<Parallel_Source>(threads, setup, [fail_at_line] {
                auto t = std::make_unique<Picture_Tracer>();
                t->fail_at_line = fail_at_line;
                return t;
            });
        else
            source = std::make_unique<Serial_Source>(serial);
        Render_Loop loop(*source, setup);
        try {
            loop.render();
        } catch (const Fatal_Error& e) {
            ending = e.message();
        } catch (const Run_Stopped&) {
            ending = "key";
        }
    }
    set_console(previous_console);
    set_message_sink(previous_sink);
    return {file.lines, capture.out, statistics().rays, statistics().pixels,
            statistics().pixels_supersampled, ending};
}

TEST(ParallelRender, ThreadsGiveWhatOneThreadGives) {
    initialize_noise();
    // Follows initialize_noise, which brings the run's own rounding mode with it; nearest has to
    // be the mode left standing.
    std::fesetround(FE_TONEAREST);
    struct Case {
        const char* name;
        int fail_at_line, key_at;
    };
    const Case cases[] = {
        {"whole picture", -1, 0},
        {"a fatal error at a pixel", 12, 0},
        {"a key at a pixel", -1, 17 * 40 + 5},
    };
    for (const Case& c : cases) {
        const Render_Result one = render(1, c.fail_at_line, c.key_at);
        EXPECT_GT(one.supersampled, 0) << c.name;
        for (int threads : {2, 5}) {
            const Render_Result many = render(threads, c.fail_at_line, c.key_at);
            EXPECT_EQ(many.ending, one.ending) << c.name << " on " << threads;
            EXPECT_EQ(many.out, one.out) << c.name << " on " << threads;
            EXPECT_EQ(many.lines.size(), one.lines.size()) << c.name << " on " << threads;
            // Compares the colours exactly, without a tolerance. A plain EXPECT_EQ would print
            // whole pictures on failure.
            EXPECT_TRUE(many.lines == one.lines) << c.name << " on " << threads;
            // After a stop the counters may differ, since other threads can have traced pixels
            // beyond the stopping one.
            if (one.ending == "finished") {
                EXPECT_EQ(many.rays, one.rays) << c.name << " on " << threads;
                EXPECT_EQ(many.pixels, one.pixels) << c.name << " on " << threads;
                EXPECT_EQ(many.supersampled, one.supersampled) << c.name << " on " << threads;
            }
        }
    }
}

} // namespace
} // namespace orv
