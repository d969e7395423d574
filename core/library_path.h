#pragma once

#include <cstdio>
#include <string>

namespace orv {

// The separator placed between a library directory and a file name.
constexpr char DIRECTORY_SEPARATOR = '/';

// What a search for a file found.
struct Found_File {
    std::FILE* stream = nullptr; // none when nothing opened
    std::string path;            // the name the stream was opened by
    int error = 0;               // why the name itself did not open (an errno value)
};

// Opens name with the C library's mode; when that fails, tries each library
// directory of the options in order, joined with the separator, and last the
// folder of the scene file. A folder is not a file and never opens. Returns
// the first stream that opens, or none.
std::FILE* open_on_library_path(const std::string& name, const char* mode);

// The same search, saying where the file was found or why it was not.
Found_File find_on_library_path(const std::string& name, const char* mode);

// The folder of the scene file being read (the part of its path before the
// last separator), searched after the library directories; empty: none.
void set_scene_folder(const std::string& folder);

// The folder part of a path: "" for a name without a separator.
std::string folder_of(const std::string& path);

} // namespace orv
