#include "core/library_path.h"

#include "core/options.h"

namespace orv {

std::FILE* open_on_library_path(const std::string& name, const char* mode) {
    if (std::FILE* file = std::fopen(name.c_str(), mode)) return file;
    for (const std::string& prefix : options().library_paths) {
        std::string joined = prefix + DIRECTORY_SEPARATOR + name;
        if (std::FILE* file = std::fopen(joined.c_str(), mode)) return file;
    }
    return nullptr;
}

} // namespace orv
