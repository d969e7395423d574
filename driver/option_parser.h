#pragma once

#include "core/fatal_error.h"
#include "core/options.h"

#include <cstdio>
#include <string>

namespace orv {

// A defaults-file line holding a character that starts no option token.
class Bad_Option_Format : public Fatal_Error {
public:
    using Fatal_Error::Fatal_Error;
};

// Applies one option token: a sign, a letter and its argument.
void parse_option(Options& opts, const std::string& token);

// Splits one line of the defaults-file syntax into option tokens and applies each.
void parse_option_line(Options& opts, const std::string& line);

// Reads a defaults or option file line by line; false when it does not open.
bool read_option_file(Options& opts, const char* name);

void print_options_in_effect(const Options& opts, std::FILE* out);

// The list of options; with_additions adds those beyond the original list
// (as --help shows them).
void print_usage(std::FILE* out, bool with_additions = false);

} // namespace orv
