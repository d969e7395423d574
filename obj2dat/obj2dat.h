#pragma once

namespace orv {

// The whole run of obj2dat; returns the exit status.
int obj2dat_main(int argc, char** argv);

} // namespace orv
