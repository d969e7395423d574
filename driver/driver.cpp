#include "driver/driver.h"

#include "driver/console.h"
#include "driver/fatal_error.h"
#include "driver/options.h"
#include "driver/scene.h"
#include "driver/statistics.h"
#include "texture/noise.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace orv {

Scene& scene() {
    static Scene the_scene;
    return the_scene;
}

namespace {

// Widest picture whose line buffers the program allocates.
constexpr std::int32_t MAX_SCREEN_WIDTH = 1000000;

// What close_all must close, and whether it may run yet.
struct Run_State {
    bool output_format_chosen = false;
};

Run_State run_state;

void print_banner() {
    std::printf("\n\n          ORV Ray Trace   Version 2.12\n");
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
        read_option_file(opts, arg); // a file that does not open is ignored
    }
    if (opts.last_line == -1) opts.last_line = opts.screen_height;
}

void choose_output_format(const Options& opts) {
    switch (opts.output_format) {
    case 't':
    case 'd':
    case 'r':
        break;
    default:
        throw Fatal_Error(format_text("Unrecognized output file format %c\n", opts.output_format));
    }
    run_state.output_format_chosen = true;
}

void wait_for_key() {
    std::printf("\a\a");
    std::fflush(stdout);
    Console& keys = console();
    if (keys.read_key() == 0) keys.read_key();
    keys.restore();
}

int run(int argc, char** argv) {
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

    if (opts.has(WRITE_FILE)) choose_output_format(opts);
    print_options_in_effect(opts, stdout);

    initialize_noise();

    if (opts.has(PROMPT_EXIT)) wait_for_key();
    close_all();
    print_statistics(statistics(), stdout);
    return 0;
}

void print_fatal(const Fatal_Error& error) {
    std::FILE* stream = error.stream() == Stream::out ? stdout : stderr;
    std::fflush(stdout);
    std::fputs(error.message().c_str(), stream);
}

} // namespace

void close_all() {
    console().restore();
}

int trace_main(int argc, char** argv) {
    int status;
    try {
        status = run(argc, argv);
    } catch (const Fatal_Error& error) {
        if (run_state.output_format_chosen) close_all();
        print_fatal(error);
        status = error.status();
    } catch (const Run_Stopped&) {
        close_all();
        status = 0;
    } catch (const std::bad_alloc&) {
        if (run_state.output_format_chosen) close_all();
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
