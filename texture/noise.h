#pragma once

#include "core/vec3.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv {

constexpr int HASH_TABLE_SIZE = 4096;
constexpr int RANDOM_TABLE_SIZE = 267; // indices up to 255 + 11 are read
constexpr int SINE_TABLE_SIZE = 1000;
constexpr int WAVE_SOURCE_COUNT = 10;

struct Wave_Source {
    Vec3 position;    // unit length, used as a point
    double frequency; // 0.01 to 1.01
};

// Built once by initialize_noise, read-only afterwards.
extern const std::array<std::uint16_t, 256> crc_table;
extern std::array<std::int16_t, HASH_TABLE_SIZE> hash_table;
extern std::array<double, RANDOM_TABLE_SIZE> random_table;
extern std::array<double, SINE_TABLE_SIZE> sine_table;
extern std::array<Wave_Source, WAVE_SOURCE_COUNT> wave_sources;

// Builds every table above; the random generator is seeded first, which also
// switches the run to its floating-point mode.
void initialize_noise();

// The linear congruential generator of the current thread.
void seed_random(std::uint32_t seed);
int next_random(); // 0..32767
std::uint32_t random_state();

std::uint16_t crc16(const unsigned char* bytes, std::size_t length);

// A smooth repeatable field in [0, 1], and its vector twin.
double noise(double x, double y, double z);
Vec3 dnoise(double x, double y, double z);
inline double noise(Vec3 p) { return noise(p.x, p.y, p.z); }
inline Vec3 dnoise(Vec3 p) { return dnoise(p.x, p.y, p.z); }

// Sums of noise over four (turbulence) and seven (dturbulence) halving scales.
double turbulence(double x, double y, double z);
Vec3 dturbulence(double x, double y, double z);
inline double turbulence(Vec3 p) { return turbulence(p.x, p.y, p.z); }
inline Vec3 dturbulence(Vec3 p) { return dturbulence(p.x, p.y, p.z); }

// A sine of period 1 read from sine_table, in [-1, 1].
double cycloidal(double v);

// A triangle of period 1: 0 at whole numbers, 1 at halves.
double triangle_wave(double v);

} // namespace orv
