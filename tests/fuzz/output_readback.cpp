// Aborted output files read back, cut and continued.

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orv::fuzz::run_output_readback(data, size);
    return 0;
}
