/*
 * Builds the texts of file failures: the errno form of file_reason looks up the system's wording
 * and hands it to the string form, which fixes the layout.
 */
#include "core/file_errors.h"

#include <cstring>

namespace orv {

std::string file_reason(const std::string& name, int error_number) {
    return file_reason(name, std::string(std::strerror(error_number)));
}

std::string file_reason(const std::string& name, const std::string& reason) {
    return name + ": " + reason + "\n";
}

Fatal_Error read_error(const std::string& kind, const std::string& name, int error_number) {
    return Fatal_Error("Error reading " + kind + " file\n" + file_reason(name, error_number));
}

} // namespace orv
