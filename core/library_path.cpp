#include "core/library_path.h"

#include "core/options.h"

#include <cerrno>
#include <sys/stat.h>

namespace orv {

namespace {

std::string scene_folder;

// Opens one name; a folder opens for reading on this system, but reading it
// fails, so it counts as a file that does not open.
std::FILE* open_file(const std::string& name, const char* mode) {
    std::FILE* file = std::fopen(name.c_str(), mode);
    if (!file) return nullptr;
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

bool is_absolute(const std::string& name) {
    return !name.empty() && name[0] == DIRECTORY_SEPARATOR;
}

} // namespace

Found_File find_on_library_path(const std::string& name, const char* mode) {
    Found_File found;
    if ((found.stream = open_file(name, mode))) {
        found.path = name;
        return found;
    }
    found.error = errno;
    for (const std::string& prefix : options().library_paths) {
        std::string joined = prefix + DIRECTORY_SEPARATOR + name;
        if ((found.stream = open_file(joined, mode))) {
            found.path = std::move(joined);
            return found;
        }
    }
    // Last, beside the scene, so that a scene finds its own files from anywhere.
    if (!scene_folder.empty() && !is_absolute(name)) {
        std::string joined = scene_folder + DIRECTORY_SEPARATOR + name;
        if ((found.stream = open_file(joined, mode))) found.path = std::move(joined);
    }
    return found;
}

std::FILE* open_on_library_path(const std::string& name, const char* mode) {
    return find_on_library_path(name, mode).stream;
}

void set_scene_folder(const std::string& folder) { scene_folder = folder; }

std::string folder_of(const std::string& path) {
    const std::size_t at = path.rfind(DIRECTORY_SEPARATOR);
    if (at == std::string::npos) return "";
    if (at == 0) return std::string(1, DIRECTORY_SEPARATOR);
    return path.substr(0, at);
}

} // namespace orv
