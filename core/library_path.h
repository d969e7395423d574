#pragma once

#include <cstdio>
#include <string>

namespace orv {

// The separator placed between a library directory and a file name.
constexpr char DIRECTORY_SEPARATOR = '/';

// Opens name with the C library's mode; when that fails, tries each library
// directory of the options in order, joined with the separator. Returns the
// first stream that opens, or none.
std::FILE* open_on_library_path(const std::string& name, const char* mode);

} // namespace orv
