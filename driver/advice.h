#pragma once

#include "core/options.h"

#include <string>

namespace orv {

// Lines that tell a user how the run read what was given, where it is likely
// not what was meant. Each is added beside the run's own messages.

// Added to the bad-format message of an option file named on the command
// line: such a name is read as options, and a scene is given with +i.
std::string option_file_hint(const std::string& name);

// Warns on standard error when option o names a file that will not be
// written (no +f), or whose extension belongs to another picture format.
// Called before the format's default name fills in an empty name.
void warn_about_output_name(const Options& opts);

// What a stop by key says on a terminal: the line, and how to continue.
std::string stop_notice(int line, const Options& opts);

} // namespace orv
