#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orv {

// The hash of a name, for Name_Index (FNV-1a over its bytes).
constexpr std::uint32_t name_hash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// Finds names by their hash among rows kept elsewhere: each slot holds a row
// number or NO_ROW. SLOTS is a power of two well above the number of rows, so
// a search ends at an empty slot after a few probes.
template <std::size_t SLOTS> class Name_Index {
    static_assert((SLOTS & (SLOTS - 1)) == 0, "SLOTS must be a power of two");

public:
    static constexpr int NO_ROW = -1;

    constexpr Name_Index() { slots_.fill(NO_ROW); }

    // The first row for which has_name(row) holds, among the rows entered
    // with this hash; NO_ROW when there is none.
    template <class Has_Name> constexpr int find(std::uint32_t hash, Has_Name has_name) const {
        for (std::size_t slot = hash & (SLOTS - 1);; slot = (slot + 1) & (SLOTS - 1)) {
            const int row = slots_[slot];
            if (row == NO_ROW || has_name(row)) return row;
        }
    }

    // Rows entered earlier are found first; the caller keeps the count of
    // rows well below SLOTS.
    constexpr void enter(std::uint32_t hash, int row) {
        std::size_t slot = hash & (SLOTS - 1);
        while (slots_[slot] != NO_ROW)
            slot = (slot + 1) & (SLOTS - 1);
        slots_[slot] = static_cast<std::int16_t>(row);
    }

    constexpr void clear() { slots_.fill(NO_ROW); }

private:
    std::array<std::int16_t, SLOTS> slots_{};
};

} // namespace orv
