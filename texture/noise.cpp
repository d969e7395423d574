#include "texture/noise.h"

#include "core/float_mode.h"
#include "core/math_checked.h"
#include "core/statistics.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace orv {

namespace {

constexpr std::array<std::uint16_t, 256> make_crc_table() {
    // CRC-16 with the reflected polynomial 0xA001.
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

// 0.12345 rounded up in its last place, and 2 pi as the sine table has it.
const double RANDOM_STEP = std::bit_cast<double>(std::uint64_t{0x3FBF9A6B50B0F27D});
const double SINE_PERIOD = std::bit_cast<double>(std::uint64_t{0x401921FB54442EEB});

thread_local std::uint32_t random_word = 1;

// Truncation toward zero to a 32-bit lattice index. Values outside the range
// give the smallest integer, as the processor's conversion does, instead of
// undefined behaviour.
inline int lattice_index(double v) {
    if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int>(v);
    return INT_MIN;
}

// The eight lattice corners around a point, their hashes, weights and offsets.
// Corner n takes the upper value on x for bit 0, on y for bit 1, on z for bit 2.
// The hash of corner (a, b, c) is
//   hash_table[(c & 0xFFF) ^ hash_table[(b & 0xFFF) ^ hash_table[a & 0xFFF]]] & 0xFF,
// with the inner lookups shared between the corners that have them in common.
struct Lattice {
    int hash[8];
    double weight[8];
    double dx[8], dy[8], dz[8];

    Lattice(double x, double y, double z) {
        x += 10000.0;
        y += 10000.0;
        z += 10000.0;
        // 64 bits, so that the upper corner of the largest index does not overflow.
        const long long ix = lattice_index(x), iy = lattice_index(y), iz = lattice_index(z);
        const double fx = x - ix, fy = y - iy, fz = z - iz;
        const double sx = fx * fx * (3.0 - 2.0 * fx), tx = 1.0 - sx;
        const double sy = fy * fy * (3.0 - 2.0 * fy), ty = 1.0 - sy;
        const double sz = fz * fz * (3.0 - 2.0 * fz), tz = 1.0 - sz;

        const int ha[2] = {hash_table[ix & 0xFFF], hash_table[(ix + 1) & 0xFFF]};
        int hb[4];
        for (int n = 0; n < 4; ++n) hb[n] = hash_table[((iy + (n >> 1)) & 0xFFF) ^ ha[n & 1]];
        for (int n = 0; n < 8; ++n) {
            const long long cx = ix + (n & 1), cy = iy + ((n >> 1) & 1), cz = iz + ((n >> 2) & 1);
            hash[n] = hash_table[(cz & 0xFFF) ^ hb[n & 3]] & 0xFF;
            weight[n] = ((n & 1) ? sx : tx) * ((n & 2) ? sy : ty) * ((n & 4) ? sz : tz);
            dx[n] = x - cx;
            dy[n] = y - cy;
            dz[n] = z - cz;
        }
    }
};

} // namespace

const std::array<std::uint16_t, 256> crc_table = make_crc_table();
std::array<std::int16_t, HASH_TABLE_SIZE> hash_table{};
std::array<double, RANDOM_TABLE_SIZE> random_table{};
std::array<double, SINE_TABLE_SIZE> sine_table{};
std::array<Wave_Source, WAVE_SOURCE_COUNT> wave_sources{};

void seed_random(std::uint32_t seed) {
    random_word = seed;
    set_run_float_mode();
}

int next_random() {
    random_word = random_word * 1103515245u + 12345u;
    return static_cast<int>((random_word >> 16) & 0x7FFF);
}

std::uint32_t random_state() { return random_word; }

std::uint16_t crc16(const unsigned char* bytes, std::size_t length) {
    unsigned crc = 0;
    for (std::size_t i = 0; i < length; ++i)
        crc = (crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8)) & 0xFFFF;
    return static_cast<std::uint16_t>(crc);
}

void initialize_noise() {
    seed_random(0);

    for (int i = 0; i < HASH_TABLE_SIZE; ++i) hash_table[i] = static_cast<std::int16_t>(i);
    for (int i = HASH_TABLE_SIZE - 1; i >= 0; --i) {
        int j = next_random() % HASH_TABLE_SIZE;
        std::swap(hash_table[i], hash_table[j]);
    }

    // The product is rounded toward zero (the mode seed_random set); rounding
    // it to nearest would change 110 of the hashes and the whole field.
    for (int i = 0; i < RANDOM_TABLE_SIZE; ++i) {
        const double c = i * RANDOM_STEP;
        unsigned char bytes[24];
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(c);
            for (int b = 0; b < 8; ++b) bytes[k * 8 + b] = static_cast<unsigned char>(bits >> (8 * b));
        }
        random_table[i] = crc16(bytes, sizeof bytes) * (2.0 / 65535.0) - 1.0;
    }

    for (int i = 0; i < SINE_TABLE_SIZE; ++i) sine_table[i] = std::sin(i / 1000.0 * SINE_PERIOD);

    for (int i = 0; i < WAVE_SOURCE_COUNT; ++i) {
        const Vec3 d = dnoise(i, 0.0, 0.0);
        wave_sources[i].position = d / length(d);
        wave_sources[i].frequency = (next_random() & 0x7FFF) / 32767.0 + 0.01;
    }
}

double noise(double x, double y, double z) {
    ++statistics().noise_calls;
    const Lattice l(x, y, z);
    double sum = 0.0;
    for (int n = 0; n < 8; ++n) {
        const double* r = &random_table[l.hash[n]];
        sum += l.weight[n] * (0.5 * r[0] + r[1] * l.dx[n] + r[2] * l.dy[n] + r[3] * l.dz[n]);
    }
    sum += 0.5;
    if (sum < 0.0) return 0.0;
    if (sum > 1.0) return 1.0;
    return sum;
}

Vec3 dnoise(double x, double y, double z) {
    ++statistics().dnoise_calls;
    const Lattice l(x, y, z);
    Vec3 sum;
    for (int n = 0; n < 8; ++n) {
        const double* r = &random_table[l.hash[n]];
        const double w = l.weight[n];
        sum.x += w * (0.5 * r[0] + r[1] * l.dx[n] + r[2] * l.dy[n] + r[3] * l.dz[n]);
        sum.y += w * (0.5 * r[4] + r[5] * l.dx[n] + r[6] * l.dy[n] + r[7] * l.dz[n]);
        sum.z += w * (0.5 * r[8] + r[9] * l.dx[n] + r[10] * l.dy[n] + r[11] * l.dz[n]);
    }
    return sum;
}

double turbulence(double x, double y, double z) {
    double value = 0.0;
    for (double s = 1.0; s > 0.1; s *= 0.5) value += noise(x / s, y / s, z / s) * s;
    return value;
}

Vec3 dturbulence(double x, double y, double z) {
    Vec3 result;
    for (double s = 1.0; s > 0.01; s *= 0.5) result += dnoise(x / s, y / s, z / s) * s;
    return result;
}

double cycloidal(double v) {
    const bool negative = v < 0.0;
    const double a = negative ? -v : v;
    const double index = (a - math_floor(a)) * 1000.0;
    // An infinite or NaN argument has no fraction; read the table's start.
    const int i = (index >= 0.0 && index < SINE_TABLE_SIZE) ? static_cast<int>(index) : 0;
    return negative ? -sine_table[i] : sine_table[i];
}

double triangle_wave(double v) {
    const double f = v - math_floor(v);
    return f < 0.5 ? 2.0 * f : 2.0 * (1.0 - f);
}

} // namespace orv
