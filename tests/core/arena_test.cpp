#include "core/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace orv {
namespace {

// Records of several sizes and alignments; the ones with a destructor write
// their number into a shared list when they go.
struct Destroyed {
    Destroyed(std::vector<int>& list, int n) : list(list), number(n) {}
    ~Destroyed() { list.push_back(number); }
    std::vector<int>& list;
    int number;
};

struct Plain {
    double values[3];
};

struct alignas(64) Wide {
    unsigned char bytes[100];
};

struct Large {
    unsigned char bytes[40000]; // beyond a quarter of a block
};

class Polymorphic {
public:
    explicit Polymorphic(int n) : number(n) {}
    virtual ~Polymorphic() = default;
    virtual int kind() const { return 1; }
    int number;
};

bool aligned(const void* p, std::size_t alignment) {
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

TEST(Arena, RecordsAreAlignedApartAndDestroyedNewestFirst) {
    std::vector<int> destroyed;
    Arena arena;
    for (int round = 0; round < 2; ++round) {
        // Every record is filled with a mark of its own, then all marks are
        // checked: a record that overlaps another would have lost its mark.
        std::mt19937 random(7);
        std::vector<Plain*> plains;
        std::vector<Wide*> wides;
        std::vector<Large*> larges;
        std::vector<Polymorphic*> polymorphics;
        std::vector<int> expected_order;
        for (int i = 0; i < 20000; ++i) {
            switch (random() % 5) {
            case 0: {
                Plain* p = arena.make<Plain>();
                for (double& v : p->values) v = i;
                ASSERT_TRUE(aligned(p, alignof(Plain)));
                plains.push_back(p);
                break;
            }
            case 1: {
                Wide* w = arena.make<Wide>();
                for (unsigned char& b : w->bytes) b = static_cast<unsigned char>(i);
                ASSERT_TRUE(aligned(w, 64));
                wides.push_back(w);
                break;
            }
            case 2:
                if (i % 50 == 2) {
                    Large* l = arena.make<Large>();
                    for (unsigned char& b : l->bytes) b = static_cast<unsigned char>(i * 3);
                    larges.push_back(l);
                }
                break;
            case 3: {
                Polymorphic* p = arena.make<Polymorphic>(i);
                ASSERT_TRUE(aligned(p, alignof(Polymorphic)));
                polymorphics.push_back(p);
                break;
            }
            default: {
                Destroyed* d = arena.make<Destroyed>(destroyed, i);
                ASSERT_TRUE(aligned(d, alignof(Destroyed)));
                expected_order.insert(expected_order.begin(), i);
                break;
            }
            }
        }
        for (const Plain* p : plains) {
            const double mark = p->values[0];
            for (double v : p->values) ASSERT_EQ(v, mark);
        }
        for (const Wide* w : wides)
            for (unsigned char b : w->bytes) ASSERT_EQ(b, w->bytes[0]);
        for (const Large* l : larges)
            for (unsigned char b : l->bytes) ASSERT_EQ(b, l->bytes[0]);
        for (const Polymorphic* p : polymorphics) ASSERT_EQ(p->kind(), 1);
        EXPECT_FALSE(larges.empty());

        // Cleared, the arena destroys every record and takes new ones again.
        destroyed.clear();
        arena.clear();
        EXPECT_EQ(destroyed, expected_order);
    }
}

// A record whose constructor throws is not destroyed, and what was made
// before it still is.
TEST(Arena, ARecordThatFailsToBeMadeIsNotDestroyed) {
    struct Failing {
        explicit Failing(std::vector<int>& list) : list(list) { throw 5; }
        ~Failing() { list.push_back(-1); }
        std::vector<int>& list;
    };
    std::vector<int> destroyed;
    {
        Arena arena;
        arena.make<Destroyed>(destroyed, 1);
        EXPECT_THROW(arena.make<Failing>(destroyed), int);
        arena.make<Destroyed>(destroyed, 2);
    }
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
}

} // namespace
} // namespace orv
