/*
 * Hands the command line to obj2dat_main and returns its exit status.
 */
#include "obj2dat/obj2dat.h"

int main(int argc, char** argv) {
    return orv::obj2dat_main(argc, argv);
}
