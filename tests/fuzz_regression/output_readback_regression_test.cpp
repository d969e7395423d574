#include "fuzz/fuzz_entries.h"
#include "fuzz_regression/replay.h"

namespace orv::testing {
namespace {

// Continued PNG files whose chunks claim what the file cannot hold: a
// picture far larger than the file (continued within bounded memory), a
// first line far below zero (refused or continued without overflow). A
// Targa whose first line lies below the end of its picture while it holds
// lines (refused: its lines would not all be read, and new ones would follow
// them).
TEST(OutputReadbackFindings, ContinueEndsWithoutCrash) {
    replay_findings("output_readback", [](const std::uint8_t* data, std::size_t size) {
        fuzz::run_output_readback(data, size);
    });
}

} // namespace
} // namespace orv::testing
