#include "driver/driver.h"

#include "core/clock.h"
#include "core/console.h"
#include "core/fatal_error.h"
#include "core/scene.h"
#include "core/statistics.h"
#include "core/version.h"
#include "display/display.h"
#include "driver/about.h"
#include "driver/advice.h"
#include "driver/option_parser.h"
#include "geometry/hit_queue.h"
#include "geometry/object_hierarchy.h"
#include "output/output_file.h"
#include "render/parallel_render.h"
#include "render/progress.h"
#include "render/render_loop.h"
#include "render/trace.h"
#include "scene/parser.h"
#include "scene/tokenizer.h"
#include "texture/noise.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <unistd.h>

namespace orv {

namespace {

// Widest picture whose line buffers the program allocates.
constexpr std::int32_t MAX_SCREEN_WIDTH = 1000000;

// What close_all must close, and whether it may run yet.
struct Run_State {
    bool output_format_chosen = false;
    std::unique_ptr<Output_File> output_file;
    Pixel_Plotter* display = nullptr; // set while the display is open
};

Run_State run_state;

void print_banner() {
    std::printf("\n\n          ORV Ray Trace   Version " ORV_VERSION "\n");
    std::printf("          ----------------------------\n");
    std::printf("  Written by the ORV Ray Trace developers.\n");
    std::printf("  Free software: use it, share it, change it.\n\n");
}

void check_picture_size(std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1)
        throw Fatal_Error(format_text(
            "Invalid picture size %d x %d: width and height must be at least 1\n", width, height));
    if (width > MAX_SCREEN_WIDTH)
        throw Fatal_Error(format_text("Picture width %d is too large: at most %d pixels\n", width,
                                      MAX_SCREEN_WIDTH));
}

// Whether the last line follows the picture height (no e option was given).
bool last_line_is_height = false;

void read_settings(Options& opts, int argc, char** argv) {
    read_option_file(opts, "trace.def");
    if (const char* env = std::getenv("ORVOPT")) parse_option_line(opts, env);

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '+' || arg[0] == '-') {
            parse_option(opts, arg);
            continue;
        }
        if (++opts.option_files_seen > 1)
            throw Fatal_Error(format_text("\nOnly %d file names are allowed in a command line.", 1));
        try {
            read_option_file(opts, arg); // a file that does not open is ignored
        } catch (const Bad_Option_Format& error) {
            throw Fatal_Error(error.message() + option_file_hint(arg));
        }
    }
    last_line_is_height = opts.last_line == -1;
    if (last_line_is_height) opts.last_line = opts.screen_height;
}

// Refuses a picture the format cannot hold, before anything is written.
void check_picture_fits(const Options& opts, std::int32_t width, std::int32_t height) {
    const std::string unfit =
        run_state.output_file->unfit_picture(width, height, opts.first_line, opts.last_line);
    if (!unfit.empty()) throw Fatal_Error(unfit);
}

void choose_output_format(Options& opts) {
    run_state.output_file = create_output_file(opts.output_format, opts.first_line, opts.last_line);
    if (!run_state.output_file)
        throw Fatal_Error(format_text("Unrecognized output file format %c\n", opts.output_format));
    run_state.output_format_chosen = true;
    if (opts.output_name.empty()) opts.output_name = run_state.output_file->default_name();
    // A continued run takes its size from the file, and is checked once it is read.
    if (!opts.has(CONTINUE_TRACE)) check_picture_fits(opts, opts.screen_width, opts.screen_height);
}

// Opens the output file for a new picture, or reads back an aborted one.
void open_output_file(Options& opts, Scene& sc) {
    Output_File& file = *run_state.output_file;
    const Output_Mode mode = opts.has(CONTINUE_TRACE) ? Output_Mode::read : Output_Mode::write;
    if (file.open(opts.output_name, sc.screen_width, sc.screen_height, opts.file_buffer_size,
                  mode) != 1)
        throw Fatal_Error(with_failure("Error opening output file\n", file));
    // A picture read back takes its size from the file, and ends where the
    // file's picture ends unless option e says otherwise.
    check_picture_size(sc.screen_width, sc.screen_height);
    if (mode == Output_Mode::read && last_line_is_height) opts.last_line = sc.screen_height;
    file.set_last_line(opts.last_line);
    if (mode == Output_Mode::read) check_picture_fits(opts, sc.screen_width, sc.screen_height);
}

// The message of a file that could not be written to the end; a file that
// lost its name meanwhile is said to be lost.
std::string written_failure(const std::string& name) {
    std::string message = format_text("Error writing output file %s\n", name.c_str());
    const Output_File* file = run_state.output_file.get();
    if (file && file->picture_lost()) message += file->failure() + "\n";
    return message;
}

Render_Setup render_setup(const Options& opts, const Scene& sc) {
    Render_Setup setup;
    setup.width = sc.screen_width;
    setup.height = sc.screen_height;
    setup.first_line = opts.first_line;
    setup.last_line = opts.last_line;
    setup.antialias = opts.has(ANTIALIAS);
    setup.antialias_threshold = sc.antialias_threshold;
    setup.verbose = opts.has(VERBOSE);
    setup.exit_on_key = opts.has(EXIT_ON_KEY);
    setup.buffer_size = opts.file_buffer_size;
    setup.file = opts.has(WRITE_FILE) ? run_state.output_file.get() : nullptr;
    setup.display = run_state.display;
    return setup;
}

void wait_for_key() {
    std::printf("\a\a");
    std::fflush(stdout);
    Console& keys = console();
    if (keys.read_key() == 0) keys.read_key();
    keys.restore();
}

int run(int argc, char** argv) {
    switch (about_request(argc, argv)) {
    case About_Request::help: print_usage(stdout, true); return 0;
    case About_Request::version: print_version(stdout); return 0;
    case About_Request::none: break;
    }
    print_banner();
    if (argc < 2) {
        print_usage(stdout);
        return 1;
    }

    Options& opts = options();
    opts = Options{};
    statistics() = Statistics{};
    read_settings(opts, argc, argv);
    check_picture_size(opts.screen_width, opts.screen_height);

    Scene& sc = scene();
    sc.screen_width = opts.screen_width;
    sc.screen_height = opts.screen_height;

    warn_about_output_name(opts);
    if (opts.has(WRITE_FILE)) choose_output_format(opts);
    print_options_in_effect(opts, stdout);

    open_tokenizer(opts.input_name);
    std::printf("Parsing...\n");
    std::fflush(stdout);
    parse_scene(sc);
    close_tokenizer();

    // The hierarchy is built on the threads the render may use: on one where
    // it renders on one. The tree is the same on any number.
    std::unique_ptr<Object_Hierarchy> hierarchy;
    if (opts.bounding_hierarchy) {
        const bool one_thread = !pixels_are_independent(sc, opts.has(DEBUG_TRACE));
        const int build_threads = one_thread ? 1 : std::min(render_threads(opts.thread_count), hardware_threads());
        hierarchy = std::make_unique<Object_Hierarchy>(sc.objects, build_threads);
    }
    use_object_hierarchy(hierarchy.get());

    if (opts.has(DISPLAY)) {
        std::printf("Displaying......\n");
        std::fflush(stdout);
        run_state.display = open_display(sc.screen_width, sc.screen_height);
    }

    if (opts.has(WRITE_FILE)) open_output_file(opts, sc);
    Eye_Tracer tracer(sc.screen_width, sc.screen_height);
    Render_Loop loop(tracer, render_setup(opts, sc));
    if (opts.has(WRITE_FILE) && opts.has(CONTINUE_TRACE)) loop.read_back_aborted_run();

    init_queues();
    initialize_noise();
    prepare_eye_ray_caches();

    // Pixels that depend only on themselves are traced on every thread asked for.
    std::unique_ptr<Parallel_Source> parallel;
    const int threads = useful_threads(render_threads(opts.thread_count), loop.setup());
    if (threads > 1 && pixels_are_independent(sc, opts.has(DEBUG_TRACE))) {
        parallel = std::make_unique<Parallel_Source>(threads, loop.setup(), [&sc] {
            return std::make_unique<Eye_Tracer>(sc.screen_width, sc.screen_height);
        });
        if (parallel->started())
            loop.use_source(*parallel);
        else
            parallel.reset();
    }

    // A line of progress on a terminal, where no other output would mix with it.
    std::unique_ptr<Progress_Line> progress;
    if (!opts.has(VERBOSE) && !opts.has(DISPLAY) && Progress_Line::wanted()) {
        progress = std::make_unique<Progress_Line>(loop.first_line(), opts.last_line);
        loop.set_progress(progress.get());
    }

    const double start = run_clock().seconds();
    if (!opts.has(DISPLAY)) std::printf("Rendering...\n");
    std::fflush(stdout);
    loop.render();
    if (progress) progress->erase();
    statistics().trace_seconds = run_clock().seconds() - start;

    if (opts.has(PROMPT_EXIT)) wait_for_key();
    if (!close_all_checked())
        throw Fatal_Error(written_failure(opts.output_name));
    print_statistics(statistics(), stdout, opts.bounding_hierarchy);
    // The last line has no line feed of its own; a shell's prompt would land on it.
    if (isatty(STDOUT_FILENO)) std::printf("\n");
    return 0;
}

void print_fatal(const Fatal_Error& error) {
    std::FILE* stream = error.stream() == Stream::out ? stdout : stderr;
    std::fflush(stdout);
    std::fputs(error.message().c_str(), stream);
}

} // namespace

bool close_all_checked() {
    console().restore();
    if (run_state.display) {
        close_display();
        run_state.display = nullptr;
    }
    bool closed = true;
    if (run_state.output_file) closed = run_state.output_file->close();
    return closed;
}

void close_all() { close_all_checked(); }

int trace_main(int argc, char** argv) {
    // A limit on file size makes a write fail, reported like any failed
    // write, instead of ending the run by a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    int status;
    try {
        status = run(argc, argv);
    } catch (const Fatal_Error& error) {
        if (run_state.output_format_chosen) close_all();
        restore_terminal(); // the message belongs on the normal screen
        print_fatal(error);
        status = error.status();
    } catch (const Run_Stopped& stop) {
        close_all();
        restore_terminal();
        if (isatty(STDOUT_FILENO)) {
            std::fflush(stdout);
            std::fputs(stop_notice(stop.line(), options()).c_str(), stderr);
        }
        status = 0;
    } catch (const std::bad_alloc&) {
        if (run_state.output_format_chosen) close_all();
        restore_terminal();
        std::fflush(stdout);
        std::fputs("Out of memory\n", stderr);
        status = 1;
    }
    console().restore();
    restore_terminal();
    std::fflush(stdout);
    return status;
}

} // namespace orv
