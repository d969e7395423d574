#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace orv {

// What the command line asks of obj2dat.
struct Obj2dat_Options {
    enum class Request { convert, help, version };
    Request request = Request::convert;
    std::string input;
    std::string texture;      // the declared texture of every triangle, or "": the materials'
    std::string declarations; // the file for the materials' DECLAREs, or "": before the COMPOSITE
    bool smooth = false;
    bool centre = false;
    std::optional<double> fit;
    std::vector<std::string> groups;
    std::vector<std::string> objects;
};

// Reads the arguments; a wrong one is a Fatal_Error that says what is wrong
// and how to get the list of options.
Obj2dat_Options parse_obj2dat_arguments(int argc, char** argv);

void print_obj2dat_help(std::FILE* out);
void print_obj2dat_version(std::FILE* out);

} // namespace orv
