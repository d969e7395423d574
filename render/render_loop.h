#pragma once

#include "core/colour.h"
#include "core/ray.h"
#include "display/pixel_plotter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orv {

class Output_File;
class Progress_Line;

// The colour seen through a real position of the picture, before clipping.
class Pixel_Tracer {
public:
    virtual ~Pixel_Tracer() = default;
    virtual Colour trace(double x, double y) = 0;
};

// Traces the scene's eye rays: one ray record serves every pixel and every
// supersample, its origin fixed at the view point for the whole picture.
class Eye_Tracer : public Pixel_Tracer {
public:
    Eye_Tracer(std::int32_t width, std::int32_t height);
    Colour trace(double x, double y) override;

private:
    Ray eye_ray_;
    double width_, height_;
};

// The mean of nine jittered samples around the pixel, each clipped; counted
// in pixels_supersampled. The jitter depends only on the pixel.
//
// Lines are numbered in 64 bits wherever the scan computes with them: the
// line above the first, and the distances between lines, reach beyond 32
// bits for first and last lines near its limits.
Colour supersample_pixel(Pixel_Tracer& tracer, int column, std::int64_t line);

// What the render loop asks for each pixel: its traced colour and, where
// antialiasing needs it, its supersampled colour. Both are pure functions of
// the pixel, so they may come from work done ahead, on other threads.
class Pixel_Source {
public:
    virtual ~Pixel_Source() = default;
    virtual Colour pixel(int column, std::int64_t line) = 0;
    virtual Colour supersample(int column, std::int64_t line) = 0;
};

// Computes every pixel when it is asked for.
class Serial_Source : public Pixel_Source {
public:
    explicit Serial_Source(Pixel_Tracer& tracer) : tracer_(tracer) {}
    Colour pixel(int column, std::int64_t line) override {
        return tracer_.trace(column, static_cast<double>(line));
    }
    Colour supersample(int column, std::int64_t line) override {
        return supersample_pixel(tracer_, column, line);
    }

private:
    Pixel_Tracer& tracer_;
};

struct Render_Setup {
    std::int32_t width = 100;
    std::int32_t height = 100;
    std::int32_t first_line = 0;
    std::int32_t last_line = 100;
    bool antialias = false;
    double antialias_threshold = 0.3;
    bool verbose = false;
    bool exit_on_key = false;
    std::int32_t buffer_size = 0;     // the output stream's buffer, 0 for none
    Output_File* file = nullptr;      // none without option f
    Pixel_Plotter* display = nullptr; // none without option d
    Progress_Line* progress = nullptr; // none unless standard error is a terminal
};

// The scan over the picture: line by line from the top, each line handed to
// the output file one line late, because antialiasing of the next line may
// still change it.
class Render_Loop {
public:
    // Allocates the line buffers (and the antialiasing flags).
    Render_Loop(Pixel_Source& source, const Render_Setup& setup);
    Render_Loop(Pixel_Tracer& tracer, const Render_Setup& setup);

    // Reads the finished lines of an aborted run from the file opened for
    // reading, shows them, and reopens the file for appending. first_line
    // becomes the line after the last one read.
    void read_back_aborted_run();

    // Renders first_line (one earlier with antialiasing) up to last_line.
    void render();

    std::int32_t first_line() const { return setup_.first_line; }
    const Render_Setup& setup() const { return setup_; }

    // Pixels come from this source from now on.
    void use_source(Pixel_Source& source) { source_ = &source; }
    void set_progress(Progress_Line* progress) { setup_.progress = progress; }

    Colour supersample(int column, std::int64_t line) { return source_->supersample(column, line); }

private:
    void allocate_line_buffers();
    void plot_line(const std::vector<Colour>& line, int line_number);

    std::unique_ptr<Serial_Source> own_source_; // when made from a tracer
    Pixel_Source* source_;
    Render_Setup setup_;
    std::vector<Colour> previous_, current_;
    std::vector<unsigned char> previous_done_, current_done_;
    bool stop_requested_ = false;
};

} // namespace orv
