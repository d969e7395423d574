// Scene text through the tokenizer and the parser.

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orv::fuzz::run_scene_text(data, size);
    return 0;
}
