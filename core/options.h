#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orv {

// Bits of Options::option_flags.
enum Option_Flag : std::uint32_t {
    DISPLAY = 0x001,
    VERBOSE = 0x002,
    WRITE_FILE = 0x004,
    PROMPT_EXIT = 0x008,
    ANTIALIAS = 0x010,
    DEBUG_TRACE = 0x020,
    EXIT_ON_KEY = 0x080,
    CONTINUE_TRACE = 0x100,
};

constexpr std::size_t MAX_LIBRARY_PATHS = 10;
constexpr int OPTION_LINE_READ = 255;           // characters per read of a defaults file

struct Options {
    std::uint32_t option_flags = 0;
    std::int32_t quality = 9;
    // The picture size asked for; the driver hands it to the scene before parsing.
    std::int32_t screen_width = 100;
    std::int32_t screen_height = 100;
    std::int32_t first_line = 0;
    std::int32_t last_line = -1; // -1 until given; then the line after the last one
    std::int32_t file_buffer_size = 0;
    double antialias_threshold = 0.3;
    char display_format = '\0';
    char output_format = '\0';
    std::string input_name = "object.dat";
    std::string output_name;
    std::vector<std::string> library_paths;

    // Threads to render on (option j); 0: every hardware thread.
    std::int32_t thread_count = 0;

    // Trace rays through a bounding hierarchy over the objects (option t)
    // instead of testing every object: the same picture, sooner.
    bool bounding_hierarchy = false;

    // The kilobyte count of the last b option, kept so that a bare b keeps it.
    std::int32_t file_buffer_kilobytes = 0;
    int option_files_seen = 0;

    bool has(Option_Flag flag) const { return (option_flags & flag) != 0; }
};

// The options of this run; set by the driver before anything else runs.
Options& options();

} // namespace orv
