/*
 * Answers --help and --version: about_request scans the arguments for either, and print_version
 * writes the program's version and its libraries, passing each through library so that a differing
 * loaded version shows.
 */
#include "driver/about.h"

#include "core/version.h"

#include <cstring>
#include <gnu/libc-version.h>
#include <png.h>
#include <string>
#include <zlib.h>

namespace orv {

namespace {

// A library's version, and the one loaded when it is another.
std::string library(const char* name, const char* built, const char* running) {
    std::string text = std::string(name) + " " + built;
    if (std::strcmp(built, running) != 0) text += std::string(" (running ") + running + ")";
    return text;
}

} // namespace

About_Request about_request(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The whole argument must match, so +o--help is an output name and no request.
        if (std::strcmp(argv[i], "--help") == 0) return About_Request::help;
        if (std::strcmp(argv[i], "--version") == 0) return About_Request::version;
    }
    return About_Request::none;
}

void print_version(std::FILE* out) {
    std::fprintf(out, "trace (ORV Ray Trace) %s\n", ORV_VERSION);
    // The glibc headers give two integers but the running library gives text, so they are joined
    // with a point to be comparable.
    const std::string glibc = std::to_string(__GLIBC__) + "." + std::to_string(__GLIBC_MINOR__);
    std::fprintf(out, "Built with %s, %s, %s and the C++ library of %s\n",
                 library("libpng", PNG_LIBPNG_VER_STRING, png_get_libpng_ver(nullptr)).c_str(),
                 library("zlib", ZLIB_VERSION, zlibVersion()).c_str(),
                 library("glibc", glibc.c_str(), gnu_get_libc_version()).c_str(),
                 ORV_COMPILER
    );
}

} // namespace orv
