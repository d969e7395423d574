#pragma once

#include "core/fatal_error.h"

#include <string>

namespace orv {

// The line that says which file a message is about and what the system found
// wrong with it: "NAME: REASON\n", the reason being the text of an errno value.
std::string file_reason(const std::string& name, int error_number);

// The same with a reason of our own words.
std::string file_reason(const std::string& name, const std::string& reason);

// A file that opened but could not be read: "Error reading KIND file\n" and
// the reason line.
Fatal_Error read_error(const std::string& kind, const std::string& name, int error_number);

} // namespace orv
