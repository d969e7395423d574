// PNG files through the picture reader of image maps.

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orv::fuzz::run_png_picture(data, size);
    return 0;
}
