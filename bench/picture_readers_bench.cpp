// Pixels per second of the picture readers: the GIF reader on real encoders'
// files, and the dump reader on a picture written by the dump writer.
#include "output/dump.h"
#include "texture/dump_reader.h"
#include "texture/gif_reader.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Built from the path the compiler was given for this source: /src/bench/x.cpp leads to
// /src/tests/fixtures/gif/. The closing slash lets a bare file name be appended.
const std::string GIF_FIXTURES =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/fixtures/gif/").string();

void BM_read_gif(benchmark::State& state, const char* name) {
    const std::string path = GIF_FIXTURES + name;
    std::size_t pixels = 0;
    for (auto _ : state) {
        // A new picture each time, so every read pays for its own pixel storage.
        orv::Picture picture;
        orv::read_gif_image(picture, path);
        // Counted from what was read, since the size depends on the file named.
        pixels += picture.pixels.size();
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(pixels));
}
BENCHMARK_CAPTURE(BM_read_gif, noise_256_with_clears, "netpbm_noise_256.gif");
BENCHMARK_CAPTURE(BM_read_gif, noise_256_full_table, "netpbm_noclear_256.gif");
BENCHMARK_CAPTURE(BM_read_gif, interlaced_64, "magick_interlaced_64.gif");

void BM_read_dump(benchmark::State& state) {
    constexpr int WIDTH = 640, HEIGHT = 480;
    // The process id keeps runs at the same time from sharing a file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("orv-bench-" + std::to_string(::getpid()) + ".dis")).string();
    {
        orv::Dump_File file;
        std::int32_t width = WIDTH, height = HEIGHT;
        file.open(path, width, height, 1 << 16, orv::Output_Mode::write);
        std::vector<orv::Colour> line(WIDTH);
        for (int l = 0; l < HEIGHT; ++l) {
            // Dividing by a double keeps the fraction: column 320 gives 0.5, where integer
            // division would give 0.
            for (int c = 0; c < WIDTH; ++c) line[c] = {c / double(WIDTH), l / double(HEIGHT), 0.5, 0.0};
            file.write_line(line.data(), l);
        }
        // Closed before the loop, so the reader opens a finished file and the writing is not
        // timed.
        file.close();
    }
    for (auto _ : state) {
        orv::Picture picture;
        orv::read_dump_image(picture, path);
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    // Each iteration reads the whole picture, 640 x 480 = 307200 pixels.
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
    std::filesystem::remove(path);
}
BENCHMARK(BM_read_dump);

} // namespace

BENCHMARK_MAIN();
