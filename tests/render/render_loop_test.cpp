/*
 * Drives Render_Loop with stub tracers, files, displays and consoles, and checks which samples it
 * asks for, which lines it writes and what it counts. The RenderLoop fixture ties one tracer and
 * one recording file into the setups it makes; a test sets the tracer's picture, renders, then
 * reads what the stubs recorded. The TargaContinue tests use a real Targa_File in a temporary
 * directory instead: they cut a finished file at chosen bytes, let a second run continue it and
 * compare the bytes.
 */
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/messages.h"
#include "core/statistics.h"
#include "output/output_file.h"
#include "output/targa.h"
#include "render/render_loop.h"
#include "texture/noise.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <utility>

namespace orv {
namespace {

// A picture that is a known function of the real position: the samples of
// supersampling fall back onto the pixel they are nearest to.
struct Stub_Tracer : Pixel_Tracer {
    // Must be set before the first trace, since calling an empty std::function throws.
    std::function<Colour(int, int)> picture;
    // Holds the positions as asked for, before rounding; supersampled_pixels() needs the fractions
    // to tell jittered samples from plain ones.
    std::vector<std::pair<double, double>> calls;
    Colour trace(double x, double y) override {
        calls.emplace_back(x, y);
        // A sample lies at most 0.3333333 + 0.16666666 = 0.49999996 from its pixel on either axis,
        // just under one half, so lround gives the pixel back.
        return picture(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
};

struct Recording_File : Output_File {
    std::vector<std::pair<int, std::vector<Colour>>> lines;
    const char* default_name() const override { return "recorded"; }
    int open(const std::string&, std::int32_t&, std::int32_t&, std::int32_t, Output_Mode) override {
        return 1;
    }
    bool write_line(const Colour* line, int number) override {
        lines.emplace_back(number, std::vector<Colour>(line, line + width_));
        return true;
    }
    int read_line(Colour*, int&) override { return 0; }
    bool cut_partial_line() override { return true; }
    bool close() override { return true; }
    // Has to match the width of the render, because write_line copies this many colours from a
    // bare pointer. setup() sees to it.
    void set_width(int w) { width_ = w; }
};

struct Recording_Display : Pixel_Plotter {
    std::vector<std::pair<int, int>> plotted;
    void plot_pixel(int column, int row, int, int, int) override { plotted.emplace_back(column, row); }
};

struct Capture : Message_Sink {
    std::string out, err;
    void write(Stream s, const std::string& t) override { (s == Stream::out ? out : err) += t; }
};

class RenderLoop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        initialize_noise();
        // Comes after the noise tables, so that nearest is the rounding in force while the tests
        // run.
        std::fesetround(FE_TONEAREST);
    }
    void SetUp() override {
        // The counters are global; without the reset a test would also see the pixels of the tests
        // before it.
        statistics() = Statistics{};
        previous_sink_ = set_message_sink(&capture_);
    }
    // capture_ dies with the fixture, so the global sink must stop pointing at it here.
    void TearDown() override { set_message_sink(previous_sink_); }

    // The lines run from first_line up to but not including last_line. The threshold is set
    // explicitly, so the expected pixel lists don't hang on a default. The result points at file_,
    // which the test then reads.
    Render_Setup setup(int width, int height, bool antialias) {
        Render_Setup s;
        s.width = width;
        s.height = height;
        s.first_line = 0;
        s.last_line = height;
        s.antialias = antialias;
        s.antialias_threshold = 0.3;
        file_.set_width(width);
        s.file = &file_;
        return s;
    }

    // Which pixels were supersampled, from the centre samples of each call.
    std::vector<std::pair<int, int>> supersampled_pixels() const {
        std::vector<std::pair<int, int>> pixels;
        // A supersample is nine calls in a row. The bound makes sure that eight more follow the
        // current one; after a match i skips those eight and the loop's own step moves on to the
        // next sample. Plain samples lie on whole numbers and are passed over one at a time.
        for (std::size_t i = 0; i + 8 < tracer_.calls.size(); ++i) {
            auto [x, y] = tracer_.calls[i];
            if (x != std::floor(x)) { // a jittered centre sample starts a supersample
                pixels.emplace_back(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
                i += 8;
            }
        }
        return pixels;
    }

    Stub_Tracer tracer_;
    Recording_File file_;
    Capture capture_;
    Message_Sink* previous_sink_ = nullptr;
};

TEST_F(RenderLoop, LinesReachTheFileOnceInOrderAndOneLineLate) {
    tracer_.picture = [](int x, int y) { return Colour{x / 10.0, y / 10.0, 0, 0}; };
    Render_Setup s = setup(4, 6, false);
    s.first_line = 2;
    s.last_line = 5;
    Render_Loop loop(tracer_, s);
    loop.render();
    ASSERT_EQ(file_.lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(file_.lines[i].first, 2 + i);
        EXPECT_DOUBLE_EQ(file_.lines[i].second[3].green, (2 + i) / 10.0);
    }
    EXPECT_EQ(statistics().pixels, 12);
}

TEST_F(RenderLoop, NothingRenderedWhenFirstLineIsLastLine) {
    tracer_.picture = [](int, int) { return Colour{}; };
    Render_Setup s = setup(4, 6, true);
    // last_line is exclusive, so equal bounds make an empty range.
    s.first_line = s.last_line = 3;
    Render_Loop loop(tracer_, s);
    loop.render();
    EXPECT_TRUE(file_.lines.empty());
}

TEST_F(RenderLoop, ExtraLineAboveIsComparedButNeverShownOrWritten) {
    tracer_.picture = [](int, int y) { return y < 0 ? Colour{1, 1, 1, 0} : Colour{}; };
    Recording_Display display;
    Render_Setup s = setup(3, 2, true);
    s.display = &display;
    s.verbose = true;
    Render_Loop loop(tracer_, s);
    loop.render();
    EXPECT_EQ(capture_.out, "Line  -1 supersampled 0 times\n"
                            "Line   0 supersampled 6 times\n"
                            "Line   1 supersampled 0 times\n");
    ASSERT_EQ(file_.lines.size(), 2u);
    EXPECT_EQ(file_.lines[0].first, 0);
    for (auto [x, y] : display.plotted) EXPECT_GE(y, 0);
    // Two visible lines of 3 pixels give six plots; the resampling of line -1 adds none.
    EXPECT_EQ(display.plotted.size(), 6u);
    // Line -1 counts as rendered although it is never written: 3 lines of 3 pixels.
    EXPECT_EQ(statistics().pixels, 9);
}

TEST_F(RenderLoop, UniformPictureIsNeverSupersampled) {
    tracer_.picture = [](int, int) { return Colour{0.2, 0.4, 0.6, 0}; };
    Render_Setup s = setup(5, 4, true);
    s.verbose = true;
    Render_Loop loop(tracer_, s);
    loop.render();
    EXPECT_EQ(statistics().pixels_supersampled, 0);
    EXPECT_EQ(capture_.out, "Line  -1 supersampled 0 times\nLine   0 supersampled 0 times\n"
                            "Line   1 supersampled 0 times\nLine   2 supersampled 0 times\n"
                            "Line   3 supersampled 0 times\n");
}

// Which pixels are supersampled, and in what order, for a few pictures.
TEST_F(RenderLoop, SupersamplesThePixelsThatDifferFromTheirNeighbours) {
    struct Case {
        const char* name;
        std::function<Colour(int, int)> picture;
        // The order matters as well as the set. In the bright pixel case the contrast is found at
        // (1, 1), which resamples its left neighbour (0, 1), the one above (1, 0) and then itself.
        // Later (2, 1) and (1, 2) find their bright neighbour already done and add only
        // themselves.
        std::vector<std::pair<int, int>> expected;
        // The last two rows override this to test the limit. Three channels differing by 0.125 add
        // up to exactly 0.375, which is enough to supersample; 0.125 + 0.125 + 0.12 = 0.37 is not.
        // The values of the exact case have no rounding error in binary.
        double threshold = 0.3;
    };
    const Case cases[] = {
        {"vertical edge between columns 1 and 2",
         [](int x, int) { return x >= 2 ? Colour{1, 1, 1, 0} : Colour{}; },
         {{1, -1}, {2, -1}, {1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}}},
        {"single bright pixel at (1, 1)",
         [](int x, int y) { return x == 1 && y == 1 ? Colour{1, 0, 0, 0} : Colour{}; },
         {{0, 1}, {1, 0}, {1, 1}, {2, 1}, {1, 2}}},
        {"neighbours differing by exactly the threshold",
         [](int x, int) { return x == 0 ? Colour{0.125, 0.125, 0.125, 0} : Colour{0.25, 0.25, 0.25, 0}; },
         {{0, -1}, {1, -1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}, 0.375},
        {"neighbours differing by less than the threshold",
         [](int x, int) { return x == 0 ? Colour{0.125, 0.125, 0.125, 0} : Colour{0.25, 0.25, 0.245, 0}; },
         {}, 0.375},
    };
    for (const Case& c : cases) {
        // The rows share one tracer, so calls left from the last row would be taken for samples of
        // this one.
        tracer_.calls.clear();
        statistics() = Statistics{};
        tracer_.picture = c.picture;
        Render_Setup s = setup(3, 3, true);
        s.antialias_threshold = c.threshold;
        Render_Loop loop(tracer_, s);
        loop.render();
        EXPECT_EQ(supersampled_pixels(), c.expected) << c.name;
        EXPECT_EQ(statistics().pixels_supersampled, static_cast<long>(c.expected.size())) << c.name;
        // Three visible lines and line -1, 3 pixels each; resampling a pixel does not count it
        // again.
        EXPECT_EQ(statistics().pixels, 12) << c.name;
    }
}

TEST_F(RenderLoop, SupersampleTakesNineSamplesWithThePixelsJitter) {
    tracer_.picture = [](int, int) { return Colour{0.9, 0.45, 1.5, 0.9}; };
    Render_Loop loop(tracer_, setup(8, 8, true));
    const Colour c = loop.supersample(5, 3);
    ASSERT_EQ(tracer_.calls.size(), 9u);
    // Works out the jitter independently of the loop. It depends on the column and line alone, so
    // a pixel gets the same jitter whenever it is sampled. The tables are filled by
    // initialize_noise in SetUpTestSuite.
    const int h2 = hash_table[(hash_table[5] ^ 3) & 4095];
    // The low 15 bits give a fraction from 0 to 32767/32768, which puts j between -0.16666666 and
    // just under 0.16666667. One j serves both axes and all nine samples.
    const double j = (crc_table[h2 & 255] & 32767) / 32768.0 * 0.33333333 - 0.16666666;
    const double d = 0.3333333;
    const double expected[9][2] = {{0, 0}, {-d, -d}, {-d, 0}, {-d, d}, {0, -d},
                                   {0, d}, {d, -d},  {d, 0},  {d, d}};
    for (int i = 0; i < 9; ++i) {
        // Exact comparison: the constants need these very digits and the sum this order, pixel,
        // jitter, offset, or the last bit may differ.
        EXPECT_EQ(tracer_.calls[i].first, 5 + j + expected[i][0]) << i;
        EXPECT_EQ(tracer_.calls[i].second, 3 + j + expected[i][1]) << i;
    }
    // Each sample is clipped and scaled by 0.11111111, alpha included.
    EXPECT_NEAR(c.red, 9 * 0.9 * 0.11111111, 1e-12);
    // Each blue sample of 1.5 counts as 1, so nine of them give 0.99999999. Clipping only the
    // finished average would pass 1.
    EXPECT_NEAR(c.blue, 9 * 1.0 * 0.11111111, 1e-12);
    EXPECT_NEAR(c.alpha, 9 * 0.9 * 0.11111111, 1e-12);
    EXPECT_EQ(statistics().pixels_supersampled, 1);
}

struct Key_At : Console {
    int hit_at;
    int calls = 0;
    int reads = 0;
    explicit Key_At(int n) : hit_at(n) {}
    // Polls count from 1, and only the hit_at-th one reports a key.
    bool key_hit() override { return ++calls == hit_at; }
    int read_key() override { return ++reads, 'q'; }
};

TEST_F(RenderLoop, KeyStopsTheRunAtTheNextPixel) {
    tracer_.picture = [](int, int) { return Colour{}; };
    Key_At key(10 * 4 + 2); // a key seen at pixel 1 of line 10
    Console* previous = set_console(&key);
    Render_Setup s = setup(4, 20, false);
    s.exit_on_key = true;
    Render_Loop loop(tracer_, s);
    EXPECT_THROW(loop.render(), Run_Stopped);
    // key is a local object, so the global console must let go of it before the test returns.
    set_console(previous);
    EXPECT_EQ(key.reads, 1);
    ASSERT_EQ(file_.lines.size(), 9u); // lines 0 to 8
    EXPECT_EQ(file_.lines.back().first, 8);
    EXPECT_EQ(tracer_.calls.size(), 10u * 4 + 2); // the pixel of the key press was rendered
}

// Continuing a Targa file cut short gives the file of an uninterrupted render.
class TargaContinue : public RenderLoop {
protected:
    std::string path(const std::string& name) { return (dir_ / name).string(); }
    void SetUp() override {
        RenderLoop::SetUp();
        // The process number and the test name keep tests that run at the same time out of each
        // other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("orv-targa-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // The channels vary with column and line in different cycles, so a line that is missing,
        // repeated or shifted changes the bytes of the file.
        tracer_.picture = [](int x, int y) {
            return Colour{(x * 7 % 11) / 10.0, (y * 3 % 7) / 6.0, ((x + y) % 5) / 4.0, 0};
        };
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        RenderLoop::TearDown();
    }

    // Makes one run, fresh or continued, and returns the bytes of the file it leaves. A continued
    // run opens the existing file for reading, and the open may replace width and height with
    // those of its header.
    std::string render_file(const std::string& name, int first_line, bool continue_run) {
        std::int32_t width = 6, height = 9;
        Targa_File file(first_line);
        Render_Setup s;
        s.width = width;
        s.height = height;
        s.first_line = first_line;
        s.last_line = height;
        s.file = &file;
        EXPECT_EQ(file.open(path(name), width, height, 0,
                            continue_run ? Output_Mode::read : Output_Mode::write),
                  1);
        Render_Loop loop(tracer_, s);
        // Has to come before render(), which then carries on after the lines found in the file
        // instead of starting at first_line.
        if (continue_run) loop.read_back_aborted_run();
        loop.render();
        // The file is closed before it is read back, so that the bytes compared are all on disk.
        EXPECT_TRUE(file.close());
        return read(name);
    }

    std::string read(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    std::filesystem::path dir_;
};

TEST_F(TargaContinue, CutAfterAWholeLineOrInsideALine) {
    const std::string full = render_file("full.tga", 0, false);
    // An 18-byte header, then 9 lines of 6 pixels at 3 bytes each: 180 bytes, 18 of them to a
    // line.
    ASSERT_EQ(full.size(), 18u + 6 * 9 * 3);
    // In order: the header alone, four whole lines, four lines and 7 bytes, 5 bytes into the first
    // line, and nothing cut off.
    const std::size_t cuts[] = {18, 18 + 18 * 4, 18 + 18 * 4 + 7, 18 + 5, full.size()};
    for (std::size_t cut : cuts) {
        write("cut.tga", full.substr(0, cut));
        capture_.err.clear();
        EXPECT_TRUE(render_file("cut.tga", 0, true) == full) << "cut at " << cut;
        // For the cut at 97 bytes, 79 bytes follow the header and 79 % 18 = 7, so a broken line is
        // left and the message is expected.
        const bool partial = (cut - 18) % 18 != 0;
        // find gives 0 only if the message opens the error output. If it is absent the result is
        // npos, which must go with a cut on a line boundary.
        EXPECT_EQ(capture_.err.find("Error reading aborted data file\n") == 0, partial) << cut;
    }
}

TEST_F(TargaContinue, ResumesAfterTheLinesOfAPictureStartedLater) {
    const std::string full = render_file("full.tga", 3, false);
    // Byte 10 of a Targa header is the low byte of the vertical origin, which here holds the first
    // line.
    EXPECT_EQ(full[10], 3);
    write("cut.tga", full.substr(0, 18 + 18 * 2));
    EXPECT_TRUE(render_file("cut.tga", 0, true) == full);
}

TEST_F(TargaContinue, ReadLineResults) {
    const std::string full = render_file("full.tga", 0, false);
    // Three whole lines and 10 of the 18 bytes of a fourth.
    write("cut.tga", full.substr(0, 18 + 18 * 3 + 10));
    std::int32_t width = 0, height = 0;
    Targa_File file(0);
    ASSERT_EQ(file.open(path("cut.tga"), width, height, 0, Output_Mode::read), 1);
    EXPECT_EQ(width, 6);
    EXPECT_EQ(height, 9);
    std::vector<Colour> line(7);
    int number = -1;
    for (int expected = 0; expected < 3; ++expected) {
        EXPECT_EQ(file.read_line(line.data(), number), 1);
        EXPECT_EQ(number, expected);
    }
    // A line that breaks off gives -1, where an end on a line boundary gives 0, as the file with a
    // header alone shows below.
    EXPECT_EQ(file.read_line(line.data(), number), -1);
    file.close();

    write("header.tga", full.substr(0, 18));
    ASSERT_EQ(file.open(path("header.tga"), width, height, 0, Output_Mode::read), 1);
    EXPECT_EQ(file.read_line(line.data(), number), 0);
    file.close();

    // Cut inside the header this run would write: no line is in it yet, and
    // the size is the run's. Another run's header is refused.
    write("short.tga", full.substr(0, 17));
    // width and height still hold the 6 and 9 read from the first file, so the 17 bytes agree with
    // the header this run would write.
    ASSERT_EQ(file.open(path("short.tga"), width, height, 0, Output_Mode::read), 1);
    EXPECT_EQ(file.read_line(line.data(), number), 0);
    file.close();
    // With width 7 the run's own header would differ from the bytes present, so open returns 0 and
    // failure() holds the reason.
    width = 7;
    EXPECT_EQ(file.open(path("short.tga"), width, height, 0, Output_Mode::read), 0);
    EXPECT_EQ(file.failure(), path("short.tga") +
                                  ": not a picture trace writes in the Targa format (uncompressed "
                                  "true colour, 24 bits a pixel, top line first)");
}

} // namespace
} // namespace orv
