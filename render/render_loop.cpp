/*
 * Scans the picture line by line, asks a Pixel_Source for each colour and passes the results to
 * the file and the display. render() keeps two line buffers that swap roles after each line, so
 * that antialiasing can still replace pixels of the line above before it is written. To continue
 * an aborted run, read_back_aborted_run() has to come before render(), because it moves first_line
 * past the lines already in the file. Eye_Tracer turns picture positions into rays, and
 * supersample_pixel() averages nine of them.
 */
#include "render/render_loop.h"

#include "core/console.h"
#include "core/fatal_error.h"
#include "core/messages.h"
#include "core/scene.h"
#include "core/statistics.h"
#include "output/output_file.h"
#include "render/progress.h"
#include "render/trace.h"
#include "texture/noise.h"

#include <utility>

namespace orv {

Eye_Tracer::Eye_Tracer(std::int32_t width, std::int32_t height)
    : width_(width), height_(height) {
    eye_ray_.origin = scene().view_point.location;
    eye_ray_.is_eye_ray = true;
}

Colour Eye_Tracer::trace(double x, double y) {
    make_eye_ray(eye_ray_, width_, height_, x, y);
    // The shading code counts this up and down around each secondary ray, so an eye ray starts
    // again from zero.
    trace_level = 0;
    return trace_ray(eye_ray_);
}

// own_source_ is declared before source_ in the class, so it already exists when its pointer is
// taken here; with the members in the other order it would be read before it was built.
Render_Loop::Render_Loop(Pixel_Tracer& tracer, const Render_Setup& setup)
    : own_source_(std::make_unique<Serial_Source>(tracer)), source_(own_source_.get()),
      setup_(setup) {
    allocate_line_buffers();
}

Render_Loop::Render_Loop(Pixel_Source& source, const Render_Setup& setup)
    : source_(&source), setup_(setup) {
    allocate_line_buffers();
}

void Render_Loop::allocate_line_buffers() {
    // One entry more than the width; the last one is never used.
    const std::size_t size = static_cast<std::size_t>(setup_.width) + 1;
    previous_.assign(size, Colour{});
    current_.assign(size, Colour{});
    if (setup_.antialias) {
        previous_done_.assign(size, 0);
        current_done_.assign(size, 0);
    }
}

namespace {

void write_line(Output_File& file, const std::vector<Colour>& line, int line_number) {
    if (!file.write_line(line.data(), line_number))
        throw Fatal_Error(format_text("Error writing output file %s\n", file.name().c_str()));
}

} // namespace

void Render_Loop::plot_line(const std::vector<Colour>& line, int line_number) {
    for (int x = 0; x < setup_.width; ++x)
        setup_.display->plot_pixel(x, line_number, colour_byte(line[x].red),
                                   colour_byte(line[x].green), colour_byte(line[x].blue));
}

void Render_Loop::read_back_aborted_run() {
    Output_File& file = *setup_.file;
    int result;
    int line_number = 0;
    bool any_line = false;
    int last_line_read = 0;
    // previous_ is only scratch space here. The loop goes on while whole lines come back (1); a
    // result of -1 is handled below as a partial line.
    while ((result = file.read_line(previous_.data(), line_number)) == 1) {
        if (setup_.display) plot_line(previous_, line_number);
        any_line = true;
        last_line_read = line_number;
    }
    // A file without a single whole line leaves first_line as it was set up.
    if (any_line) setup_.first_line = last_line_read + 1;

    if (result == -1) {
        // The last line was cut short by the abort: cut it away, so that the
        // lines rendered now follow the whole ones.
        print_message(Stream::err, "Error reading aborted data file\n");
        if (!file.cut_partial_line())
            throw Fatal_Error(
                with_failure(format_text("Cannot cut the partial line from output file %s\n",
                                         file.name().c_str()),
                             file));
        print_message(Stream::err,
                      "%s: the last line was only partly written; rendering resumes at line %d\n",
                      file.name().c_str(), setup_.first_line);
    }
    // The lines rendered now go on the descriptor the lines were read from.
    std::int32_t width = setup_.width, height = setup_.height;
    const std::string name = file.name();
    if (file.open(name, width, height, setup_.buffer_size, Output_Mode::append) != 1)
        throw Fatal_Error(with_failure("Error opening output file\n", file));
}

Colour supersample_pixel(Pixel_Tracer& tracer, int column, std::int64_t line) {
    ++statistics().pixels_supersampled;
    Colour result;

    // The jitter depends only on the pixel, and the same offset serves both
    // axes and all nine samples.
    const int h1 = hash_table[column & 4095];
    // With first_line 0 the scan also asks for line -1; the mask keeps the index within 0 to 4095
    // even then.
    const int h2 = hash_table[(h1 ^ line) & 4095];
    // The 15 bits give a fraction from 0 to just under 1, so j lies between about -1/6 and 1/6.
    // Added to the offsets of 1/3 below, a sample stays within about half a pixel of the position.
    const double j = (crc_table[h2 & 255] & 32767) / 32768.0 * 0.33333333 - 0.16666666;

    constexpr double d = 0.3333333;
    static const double offsets[9][2] = {{0, 0},  {-d, -d}, {-d, 0}, {-d, d}, {0, -d},
                                         {0, d},  {d, -d},  {d, 0},  {d, d}};
    for (const auto& offset : offsets) {
        const Colour sample = clip_colour(
            tracer.trace(column + j + offset[0], static_cast<double>(line) + j + offset[1]));
        // Nine weights of 0.11111111 sum to 0.99999999, so the mean does not exceed the largest
        // sample.
        result = add_colour(result, scale_colour(sample, 0.11111111));
    }
    return result;
}

void Render_Loop::render() {
    const bool antialias = setup_.antialias;
    const std::int32_t first = setup_.first_line;
    // Antialiasing needs a line above the first one to compare with: for first_line 0 the scan
    // starts at -1.
    const std::int64_t start = antialias ? std::int64_t{first} - 1 : first;
    const int width = setup_.width;
    const double threshold = setup_.antialias_threshold;
    Console& keys = console();

    for (std::int64_t line = start; line < setup_.last_line; ++line) {
        if (setup_.verbose) print_message(Stream::out, "Line %3lld", static_cast<long long>(line));
        int lines_supersampled = 0;

        for (int x = 0; x < width; ++x) {
            ++statistics().pixels;
            // A stop during the extra line reports first_line, not the line above it. A key hit at
            // the very last pixel finds no next pixel to stop at, so the picture is completed.
            if (stop_requested_) throw Run_Stopped(line < first ? first : line);
            if (setup_.exit_on_key && keys.key_hit()) {
                stop_requested_ = true;
                keys.read_key(); // the pixel is still rendered; the run ends at the next
            }

            Colour colour = clip_colour(source_->pixel(x, line));
            current_[x] = colour;

            if (antialias) {
                // The buffers swap after each line, so this entry still holds the flag of two
                // lines ago.
                current_done_[x] = 0;
                bool any = false;
                // A jump in colour supersamples the pixels on both sides of it. The done flag
                // keeps a neighbour from being sampled twice, and the neighbour compared may
                // already hold its supersampled colour.
                if (x != 0 && colour_distance(current_[x - 1], colour) >= threshold) {
                    any = true;
                    if (!current_done_[x - 1]) {
                        current_[x - 1] = supersample(x - 1, line);
                        current_done_[x - 1] = 1;
                        ++lines_supersampled;
                    }
                }
                // On the starting line previous_ holds no scanned line yet, so there is nothing
                // above to compare with. Changing previous_ here is possible because that line is
                // written only after this loop.
                if (line != start && colour_distance(previous_[x], colour) >= threshold) {
                    any = true;
                    if (!previous_done_[x]) {
                        previous_[x] = supersample(x, line - 1);
                        previous_done_[x] = 1;
                        ++lines_supersampled;
                    }
                }
                if (any) {
                    colour = supersample(x, line);
                    current_[x] = colour;
                    current_done_[x] = 1;
                    ++lines_supersampled;
                }
            }

            // The extra line above the first one is only compared, never shown.
            if (setup_.display && !(antialias && line == start))
                setup_.display->plot_pixel(x, static_cast<int>(line), colour_byte(colour.red),
                                           colour_byte(colour.green), colour_byte(colour.blue));
        }

        // The lines written lie in first_line up to last_line, as 32-bit numbers do.
        if (setup_.file && line > first)
            write_line(*setup_.file, previous_, static_cast<int>(line - 1));
        if (setup_.verbose) {
            if (antialias)
                print_message(Stream::out, " supersampled %d times\n", lines_supersampled);
            else
                print_message(Stream::out, "\n");
        }
        std::swap(previous_, current_);
        std::swap(previous_done_, current_done_);
        if (setup_.progress && line >= first)
            setup_.progress->line_done(static_cast<int>(line), statistics().rays);
    }

    // The last line has no successor to write it, and the swap has left it in previous_. The test
    // skips an empty range, where nothing was rendered.
    if (setup_.file && setup_.last_line > first)
        write_line(*setup_.file, previous_, setup_.last_line - 1);
}

} // namespace orv
