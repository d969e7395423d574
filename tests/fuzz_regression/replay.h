#pragma once

// Replays the inputs a fuzz target found, kept in tests/fuzz/regressions/<target>/,
// through the target's own entry: each must end without a crash, a sanitizer
// report or a broken invariant (a fatal error is the proper refusal).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::testing {

template <class Entry> void replay_findings(const std::string& target, Entry entry) {
    const std::filesystem::path folder =
        std::filesystem::path(SOURCE_DIR) / "tests/fuzz/regressions" / target;
    std::vector<std::filesystem::path> inputs;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        if (item.is_regular_file()) inputs.push_back(item.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no input in " << folder;
    for (const std::filesystem::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        std::ifstream in(input, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const std::string data = bytes.str();
        EXPECT_NO_THROW(entry(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    }
}

} // namespace orv::testing
