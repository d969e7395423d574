#pragma once

namespace orv {

// The whole run of the trace program; returns its exit status.
int trace_main(int argc, char** argv);

// Closes the display and the output file before an orderly exit.
void close_all();

// The same; false when the output file could not be closed cleanly.
bool close_all_checked();

} // namespace orv
