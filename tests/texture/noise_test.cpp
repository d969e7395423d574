/*
 * Pins the noise module to known numbers: the generator, the CRC, hash and random tables, the wave
 * sources, the noise and turbulence fields and the periodic functions. The fixture has the tables
 * built before its first test and runs each test body with rounding toward zero, because random
 * table entries hash the bits of a floating-point product, where one changed last bit gives
 * another entry. Generator state, call statistics and rounding mode outlive a single test, so a
 * test that depends on one of them sets it anew or compares differences.
 */
#include "core/statistics.h"
#include "texture/noise.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>

namespace orv {
namespace {

// The tables are built once per process; each test gets the run's rounding
// mode and hands back rounding to nearest afterwards.
class Noise : public ::testing::Test {
protected:
    // This runs before the first SetUp, so the tables are not built under the mode that SetUp
    // sets.
    static void SetUpTestSuite() { initialize_noise(); }
    void SetUp() override { std::fesetround(FE_TOWARDZERO); }
    void TearDown() override { std::fesetround(FE_TONEAREST); }
};

TEST_F(Noise, GeneratorFromSeedZero) {
    const std::uint32_t saved = random_state();
    seed_random(0);
    EXPECT_EQ(next_random(), 0);
    EXPECT_EQ(random_state(), 12345u);
    // The result is bits 16 to 30 of the new state: 3554416254 >> 16 is 54236, whose low 15 bits
    // are 21468.
    EXPECT_EQ(next_random(), 21468);
    EXPECT_EQ(random_state(), 3554416254u);
    EXPECT_EQ(next_random(), 9988);
    EXPECT_EQ(random_state(), 2802067423u);
    seed_random(saved);
}

TEST_F(Noise, Crc16Table) {
    EXPECT_EQ(crc_table[0], 0x0000);
    EXPECT_EQ(crc_table[1], 0xC0C1);
    EXPECT_EQ(crc_table[2], 0xC181);
    // Entries combine by XOR, so entry 3 follows from entries 1 and 2: 0xC0C1 ^ 0xC181 = 0x0140.
    EXPECT_EQ(crc_table[3], 0x0140);
    const unsigned char check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16(check, sizeof check), 0xBB3D); // the CRC-16/ARC check value
}

TEST_F(Noise, HashTableIsTheShuffledPermutation) {
    const int first[] = {810, 3490, 3213, 3661, 2565, 3593, 778, 2577};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(hash_table[i], first[i]) << i;
    EXPECT_EQ(hash_table[4095], 1271);
    std::array<bool, HASH_TABLE_SIZE> seen{};
    // at() throws on a value outside the table, negative ones included. With one slot for each
    // entry, a duplicate would leave another slot unseen.
    for (std::int16_t v : hash_table) seen.at(v) = true;
    for (bool s : seen) EXPECT_TRUE(s);
}

TEST_F(Noise, RandomTableHashesTheProductRoundedTowardZero) {
    EXPECT_EQ(random_table[0], -1.0);
    // A hash h maps to h * 2 / 65535 - 1, so 0 gives -1 and 44047 gives about 0.344228.
    EXPECT_NEAR(random_table[1], 44047 * 2.0 / 65535 - 1, 1e-15);
    EXPECT_NEAR(random_table[1], 0.3442282749675, 1e-12);
    EXPECT_NEAR(random_table[3], 0.8593728542000, 1e-12);
    EXPECT_NEAR(random_table[3], 60927 * 2.0 / 65535 - 1, 1e-15);

    // The same hash of i = 3 with the product rounded to nearest is 63003: a
    // build that folded or rounded the product differently would show here.
    const double k = std::bit_cast<double>(std::uint64_t{0x3FBF9A6B50B0F27D});
    // The eight bytes of the double are hashed three times over, low byte first whatever the byte
    // order of the machine.
    auto hash_of = [](double c) {
        unsigned char bytes[24];
        for (int n = 0; n < 3; ++n)
            for (int b = 0; b < 8; ++b)
                bytes[n * 8 + b] = static_cast<unsigned char>(std::bit_cast<std::uint64_t>(c) >> (8 * b));
        return crc16(bytes, sizeof bytes);
    };
    // Being volatile, the factor cannot be folded into a product at compile time, where the
    // rounding mode set here would have no effect.
    volatile int three = 3;
    // Each product is stored at once: a compiler may otherwise compute it
    // on the other side of a change of the rounding mode.
    volatile double toward_zero = three * k;
    std::fesetround(FE_TONEAREST);
    volatile double nearest = three * k;
    std::fesetround(FE_TOWARDZERO);
    EXPECT_EQ(hash_of(toward_zero), 60927);
    EXPECT_EQ(hash_of(nearest), 63003);
}

TEST_F(Noise, FieldFingerprints) {
    struct Case {
        Vec3 p;
        double noise;
        Vec3 dnoise;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0.975189, {0.475189, 0.216808, 0.060693}},
        {{1.25, -2.5, 3.75}, 0.561985, {0.061985, 0.128886, -0.156739}},
    };
    for (const Case& c : cases) {
        // In both cases dnoise.x is the noise less 0.5, as in 0.975189 - 0.5 = 0.475189.
        EXPECT_NEAR(noise(c.p), c.noise, 1e-6);
        const Vec3 d = dnoise(c.p);
        EXPECT_NEAR(d.x, c.dnoise.x, 1e-6);
        EXPECT_NEAR(d.y, c.dnoise.y, 1e-6);
        EXPECT_NEAR(d.z, c.dnoise.z, 1e-6);
    }
    EXPECT_NEAR(noise(0.5, 0.5, 0.5), 0.785603, 1e-6);
}

TEST_F(Noise, WaveSources) {
    const double frequencies[] = {0.703716, 0.499090, 0.664958, 0.420016, 1.007986,
                                  0.151362, 1.007009, 0.372499, 0.073601, 0.875230};
    for (int i = 0; i < WAVE_SOURCE_COUNT; ++i) {
        EXPECT_NEAR(wave_sources[i].frequency, frequencies[i], 1e-6) << i;
        EXPECT_NEAR(length(wave_sources[i].position), 1.0, 1e-12);
    }
    EXPECT_NEAR(wave_sources[0].position.x, 0.903699, 1e-6);
    EXPECT_NEAR(wave_sources[0].position.y, 0.412318, 1e-6);
    EXPECT_NEAR(wave_sources[0].position.z, 0.115424, 1e-6);
}

TEST_F(Noise, CallsAreCounted) {
    const Statistics before = statistics();
    noise(0.1, 0.2, 0.3);
    dnoise(0.1, 0.2, 0.3);
    turbulence(0.1, 0.2, 0.3);
    dturbulence(0.1, 0.2, 0.3);
    // One direct call plus four made by turbulence; below, one direct call plus seven made by
    // dturbulence.
    EXPECT_EQ(statistics().noise_calls - before.noise_calls, 1 + 4);
    EXPECT_EQ(statistics().dnoise_calls - before.dnoise_calls, 1 + 7);
}

TEST_F(Noise, TurbulenceStaysInItsRange) {
    seed_random(12345);
    double lowest = 10, highest = -10;
    for (int i = 0; i < 2000; ++i) {
        // A result of 21468 becomes 214.68 - 160 = 54.68, so the points fall on both sides of
        // zero.
        const double x = next_random() / 100.0 - 160, y = next_random() / 100.0 - 160,
                     z = next_random() / 100.0 - 160;
        const double t = turbulence(x, y, z);
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
    }
    EXPECT_GE(lowest, 0.0);
    // 1.875 is 1 + 0.5 + 0.25 + 0.125, the sum of four halving weights, one for each noise call of
    // a turbulence.
    EXPECT_LE(highest, 1.875);
    EXPECT_LT(lowest, highest);
}

TEST_F(Noise, PeriodicFunctions) {
    // The fraction picks one of a thousand steps: 0.25 * 1000 = 250, a quarter period, where the
    // sine peaks.
    EXPECT_EQ(cycloidal(0.25), sine_table[250]);
    EXPECT_NEAR(cycloidal(0.25), 1.0, 1e-9);
    EXPECT_EQ(cycloidal(-0.25), -sine_table[250]);
    for (double v : {0.0, 1.0, 7.0, -3.0}) EXPECT_EQ(cycloidal(v), 0.0) << v;
    EXPECT_EQ(cycloidal(NAN), sine_table[0]); // no fraction: the table's start

    const std::pair<double, double> triangle[] = {
        {0.25, 0.5}, {0.5, 1.0}, {0.75, 0.5}, {-0.25, 0.5}, {3.0, 0.0}};
    for (const auto& [v, expected] : triangle) EXPECT_EQ(triangle_wave(v), expected) << v;
}

TEST_F(Noise, FarCoordinatesStayDefined) {
    // Below -10000 the lattice index is truncated toward zero, so the
    // fraction is negative; far beyond 32 bits the index saturates.
    for (double v : {-12345.75, 3e9, -3e9, 1e17, -1e300}) {
        const double n = noise(v, 0.5, 0.25);
        // A NaN would fail both comparisons, so these bounds also prove the result is a number.
        EXPECT_GE(n, 0.0) << v;
        EXPECT_LE(n, 1.0) << v;
    }
}

} // namespace
} // namespace orv
