/*
 * Builds the hints that accompany the run's own messages. Two functions return text for the caller
 * to print, while warn_about_output_name prints to standard error itself. That one compares the
 * extension of the output name with the chosen format letter, and it changes no option, so the run
 * goes on as asked.
 */
#include "driver/advice.h"

#include "core/fatal_error.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace orv {

namespace {

// Extensions that name a picture format, in lower case.
const char* const PICTURE_EXTENSIONS[] = {
    "tga", "png", "dis", "r8", "g8", "b8", "jpg", "jpeg", "gif", "bmp",
    "ppm", "pnm", "pgm", "tif", "tiff", "webp", "iff", "ilbm",
};

struct Format_Name {
    char letter;
    const char* name;
    const char* extension;
};

const Format_Name FORMAT_NAMES[] = {
    {'t', "Targa", "tga"},
    {'p', "PNG", "png"},
    {'d', "dump", "dis"},
};

// The extension of the last part of a path, lower-cased; "" when it has none.
std::string extension_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A dot in a directory name or at the start of the file name does not count: "a.b/pic" has its
    // dot at 1 and its start at 4, and ".png" has both at 0, so both give "".
    if (dot == std::string::npos || dot <= start) return "";
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool is_picture_extension(const std::string& extension) {
    return std::any_of(std::begin(PICTURE_EXTENSIONS), std::end(PICTURE_EXTENSIONS),
                       [&](const char* known) { return extension == known; });
}

} // namespace

std::string option_file_hint(const std::string& name) {
    return name + " was read as an option file; a scene file is given with +i (trace +i" + name +
           ")\n";
}

void warn_about_output_name(const Options& opts) {
    const std::string& name = opts.output_name;
    if (name.empty()) return;
    if (!opts.has(WRITE_FILE)) {
        std::fprintf(stderr, "Warning: +o%s names a picture file, but without +f none is written\n",
                     name.c_str());
        return;
    }
    const std::string extension = extension_of(name);
    // An unknown ending, as in "scene.v2", may be just part of the name and gets no warning.
    if (!is_picture_extension(extension)) return;
    // The raw format has no row in FORMAT_NAMES, since it writes three files and no single
    // extension would suit it.
    if (opts.output_format == 'r') {
        std::fprintf(stderr, "Warning: the raw format writes %s.r8, %s.g8 and %s.b8\n", name.c_str(),
                     name.c_str(), name.c_str());
        return;
    }
    // With +fp and +opic.tga the row for 'p' matches and "tga" differs from "png", so one warning
    // is printed. A letter without a row prints nothing here.
    for (const Format_Name& format : FORMAT_NAMES)
        if (format.letter == opts.output_format && extension != format.extension)
            std::fprintf(stderr, "Warning: %s is written in the %s format, whose files end in .%s\n",
                         name.c_str(), format.name, format.extension);
}

std::string stop_notice(int line, const Options& opts) {
    // Without a picture file there is nothing for +c to continue, so only the line is told.
    if (!opts.has(WRITE_FILE)) return format_text("Stopped by a key at line %d\n", line);
    return format_text("Stopped by a key at line %d; the same command with +c continues the "
                       "picture in %s\n",
                       line, opts.output_name.c_str());
}

} // namespace orv
