// The PNG reader of image maps on large RGB pictures (4096 x 4096 by
// default, plain and interlaced): the time of one read, and how far the
// process's peak memory grows over the read compared with the picture's size.
//     bench_png_reader_bench [benchmark options]
//     bench_png_reader_bench --write FILE SIZE [interlaced]   (writes a test picture)
#include "texture/png_reader.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A picture as photographs are: smooth shading with a little noise, which
// compresses to about half its size.
void picture_row(int y, int size, std::vector<unsigned char>& row) {
    unsigned noise = 2166136261u ^ static_cast<unsigned>(y);
    for (int x = 0; x < size; ++x) {
        noise = noise * 1103515245u + 12345u;
        const int n = static_cast<int>((noise >> 16) & 7);
        row[3 * x] = static_cast<unsigned char>((x * 255 / size + n) & 0xFF);
        row[3 * x + 1] = static_cast<unsigned char>((y * 255 / size + n) & 0xFF);
        row[3 * x + 2] = static_cast<unsigned char>(((x + y) * 127 / size + 2 * n) & 0xFF);
    }
}

// Writes a size x size RGB PNG of 8 bits with libpng's default compression
// and filters; false when it cannot.
bool write_picture(const std::string& path, int size, bool interlaced) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB,
                     interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<unsigned char> row(static_cast<std::size_t>(size) * 3);
        const int passes = interlaced ? png_set_interlace_handling(png) : 1;
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < size; ++y) {
                picture_row(y, size, row);
                png_write_row(png, row.data());
            }
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

// A field of /proc/self/status in kilobytes: VmRSS now, VmHWM the peak.
long status_kb(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kb = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') kb = std::atol(line + length + 1);
    std::fclose(status);
    return kb;
}

// Starts the peak of the resident memory afresh from what is resident now.
void reset_peak() {
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

void BM_read_png(benchmark::State& state, bool interlaced) {
    const int size = static_cast<int>(state.range(0));
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orv-png-bench-" + std::to_string(::getpid()) + (interlaced ? "-i" : "") + ".png"))
                                 .string();
    if (!write_picture(path, size, interlaced)) {
        state.SkipWithError("cannot write the test picture");
        return;
    }
    // How far the resident memory rises above where it was while reading.
    reset_peak();
    const long before = status_kb("VmRSS");
    std::size_t picture_bytes = 0;
    for (auto _ : state) {
        orv::Picture picture;
        orv::read_png_image(picture, path);
        picture_bytes = picture.pixels.size();
        benchmark::DoNotOptimize(picture.pixels.data());
    }
    const long after = status_kb("VmHWM");
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    state.counters["picture_MB"] = static_cast<double>(picture_bytes) / (1 << 20);
    state.counters["peak_growth_MB"] = static_cast<double>(after - before) / 1024;
    state.SetItemsProcessed(state.iterations() * size * size);
    std::filesystem::remove(path);
}
BENCHMARK_CAPTURE(BM_read_png, rgb, false)->Arg(4096)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_read_png, rgb_interlaced, true)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--write") == 0) {
        const bool interlaced = argc >= 5 && std::strcmp(argv[4], "interlaced") == 0;
        if (write_picture(argv[2], std::atoi(argv[3]), interlaced)) return 0;
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
