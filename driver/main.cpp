/*
 * Hands the command line to trace_main and returns its status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return orv::trace_main(argc, argv); }
