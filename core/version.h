#pragma once

// The version of the programs of ORV Ray Trace: the banner, trace --version
// and obj2dat --version all show it. Macros, so that they join the string
// literals around them.
#define ORV_VERSION "2.12"

// The compiler the programs were built with, for --version.
#if defined(__clang__)
#define ORV_COMPILER "Clang " __clang_version__
#else
#define ORV_COMPILER "GCC " __VERSION__
#endif
