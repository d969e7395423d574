#pragma once

#include <cstdio>

namespace orv {

// The requests every command-line tool answers: --help and --version.
enum class About_Request { none, help, version };

// The first --help or --version among the arguments, which then is all the
// run does.
About_Request about_request(int argc, char** argv);

// The program's name and version, and the libraries it was built with.
void print_version(std::FILE* out);

} // namespace orv
