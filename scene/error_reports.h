#pragma once

#include <string>

namespace orv {

// Fatal errors in the scene text. Each throws Fatal_Error (standard error,
// status 1) with its header and message.

// Placed at the reader's file and line: "Error in %s line %d\n", message, "\n\n".
[[noreturn]] void token_error(const std::string& message);

// The rest are placed at the current token: "Error in file %s line %d\n", then
// their text.
[[noreturn]] void expected_error(int code);
[[noreturn]] void wrong_type_error();
[[noreturn]] void undeclared_error();
// The message follows the header unchanged, with no line feed added.
[[noreturn]] void parse_error(const std::string& message);

} // namespace orv
