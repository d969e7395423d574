#pragma once

// What each fuzz target does with one input, shared by the libFuzzer targets
// of this folder and by the regression tests that replay their findings. A
// fatal error is the program's proper refusal of a bad input; anything else
// that escapes (a crash, a sanitizer report, a broken invariant below) is a
// finding.

#include "core/fatal_error.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/scene.h"
#include "output/output_file.h"
#include "output/raw.h"
#include "render/trace.h"
#include "scene/parser.h"
#include "scene/tokenizer.h"
#include "texture/dump_reader.h"
#include "texture/gif_reader.h"
#include "texture/iff_reader.h"
#include "texture/picture.h"
#include "texture/png_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>
#include <zlib.h>

namespace orv::fuzz {

// A property the program promises that an input broke.
class Invariant_Broken : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

// Keeps the messages of the parse and the readers off the terminal.
class Quiet_Sink : public Message_Sink {
  public:
    void write(Stream, const std::string&) override {}
};

// Installs the quiet sink for the lifetime of the object.
class Quiet {
  public:
    Quiet() : previous_(set_message_sink(&sink_)) {}
    ~Quiet() { set_message_sink(previous_); }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

  private:
    Quiet_Sink sink_;
    Message_Sink* previous_;
};

// Small pictures a fuzzed scene can name as image maps (the fixtures
// gif/netpbm_two_colours.gif, iff/palette2_raw.iff and png/palette1.png):
// their names are in the scene dictionary, and their folder is on the
// library path.
inline const unsigned char SAMPLE_GIF[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x25, 0x00, 0x17, 0x00, 0x80, 0x00, 0x00, 0x25, 0x76, 0xfe,
    0x00, 0x11, 0xff, 0x21, 0xfe, 0x17, 0x74, 0x77, 0x6f, 0x20, 0x63, 0x6f, 0x6c, 0x6f, 0x75, 0x72,
    0x73, 0x20, 0x66, 0x72, 0x6f, 0x6d, 0x20, 0x6e, 0x65, 0x74, 0x70, 0x62, 0x6d, 0x00, 0x2c, 0x00,
    0x00, 0x00, 0x00, 0x25, 0x00, 0x17, 0x00, 0x00, 0x02, 0x88, 0x0c, 0x82, 0xa0, 0x8b, 0xb9, 0xd7,
    0x9c, 0x8a, 0x06, 0xca, 0x33, 0x21, 0xb3, 0x97, 0x56, 0xfa, 0x4c, 0xcd, 0x36, 0x86, 0x5c, 0x15,
    0x82, 0xce, 0x68, 0xa0, 0x91, 0xf9, 0x31, 0x6d, 0xac, 0x49, 0xdf, 0xfb, 0xa0, 0x22, 0xeb, 0xe9,
    0xa7, 0x9f, 0x98, 0xa5, 0x70, 0xa4, 0xd5, 0x6e, 0x45, 0x94, 0x95, 0x44, 0x96, 0x5c, 0x73, 0x66,
    0xc4, 0xf0, 0x32, 0xcb, 0x23, 0x66, 0xa8, 0x51, 0x96, 0x6e, 0x4b, 0xae, 0x8c, 0x73, 0xba, 0x7e,
    0x2f, 0xd9, 0xe2, 0x06, 0x2c, 0x4e, 0x9e, 0xab, 0xe1, 0x1c, 0x8e, 0x1b, 0xed, 0x80, 0xdc, 0xec,
    0x79, 0x50, 0x5e, 0x57, 0xcf, 0x61, 0xdb, 0xa3, 0xab, 0xfd, 0x35, 0x44, 0x76, 0x27, 0x58, 0x26,
    0xe6, 0x07, 0xf4, 0xf6, 0x63, 0x22, 0x65, 0xe3, 0x51, 0xc8, 0xb7, 0xc5, 0x66, 0xe5, 0xa2, 0xd7,
    0x65, 0xc9, 0xa2, 0x95, 0x38, 0xf9, 0x44, 0x22, 0x45, 0x67, 0xd8, 0xb5, 0x08, 0x97, 0xc8, 0x14,
    0x52, 0x00, 0x00, 0x3b};
inline const unsigned char SAMPLE_IFF[] = {
    0x46, 0x4f, 0x52, 0x4d, 0x00, 0x00, 0x00, 0x6c, 0x49, 0x4c, 0x42, 0x4d, 0x42, 0x4d, 0x48,
    0x44, 0x00, 0x00, 0x00, 0x14, 0x00, 0x25, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x80, 0x00, 0x00, 0x0a, 0x0a, 0x00, 0x25, 0x00, 0x09, 0x43, 0x4d, 0x41, 0x50, 0x00,
    0x00, 0x00, 0x06, 0x16, 0x27, 0x9c, 0x96, 0x1c, 0x22, 0x42, 0x4f, 0x44, 0x59, 0x00, 0x00,
    0x00, 0x36, 0x7f, 0x04, 0xfe, 0x40, 0x00, 0x00, 0x00, 0xfe, 0xfd, 0x3f, 0x18, 0x00, 0x04,
    0xd4, 0xe5, 0xbd, 0xd8, 0x00, 0x04, 0x07, 0x7c, 0xfe, 0x18, 0x00, 0xfa, 0x02, 0x80, 0xc0,
    0x00, 0x00, 0xf8, 0x15, 0x4a, 0xa5, 0xb0, 0x00, 0xf9, 0x04, 0xfe, 0x01, 0x98, 0x00, 0x01,
    0xfa, 0x80, 0x41, 0xd8, 0x00, 0xd0, 0x06, 0x82, 0x66, 0xe8, 0x00};

inline const unsigned char SAMPLE_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x25, 0x00, 0x00, 0x00, 0x17, 0x01, 0x03, 0x00, 0x00, 0x00, 0xb6, 0xe2, 0x14,
    0xe6, 0x00, 0x00, 0x00, 0x06, 0x50, 0x4c, 0x54, 0x45, 0x3e, 0xe4, 0x1e, 0xba, 0xb9, 0xa5, 0xad,
    0xf7, 0xa7, 0xf1, 0x00, 0x00, 0x00, 0x95, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x01, 0x8a, 0x00,
    0x75, 0xff, 0x00, 0x50, 0xc1, 0xdd, 0x1d, 0x50, 0x00, 0x82, 0x08, 0x79, 0xca, 0xa8, 0x00, 0x18,
    0x45, 0x56, 0x55, 0xc0, 0x00, 0xce, 0xbc, 0xf3, 0x8a, 0x38, 0x00, 0x58, 0xf1, 0x1e, 0x51, 0x60,
    0x00, 0x8e, 0x08, 0xfa, 0x82, 0x98, 0x00, 0x34, 0x65, 0x95, 0x39, 0xd0, 0x00, 0xc6, 0x8e, 0xa1,
    0xc6, 0x08, 0x00, 0x74, 0xc1, 0x9e, 0x79, 0x40, 0x00, 0x82, 0x3a, 0x21, 0x8e, 0x38, 0x00, 0x3c,
    0xd5, 0x5e, 0x3d, 0x70, 0x00, 0xe2, 0x2e, 0x2a, 0xef, 0xb8, 0x00, 0x78, 0x63, 0x55, 0x75, 0xf0,
    0x00, 0xaa, 0x9a, 0xa3, 0xa3, 0x08, 0x00, 0x30, 0xc7, 0x5c, 0x35, 0x40, 0x00, 0xee, 0x1a, 0xe9,
    0xe3, 0xb8, 0x00, 0x70, 0x57, 0xd6, 0x59, 0xd0, 0x00, 0xa6, 0xac, 0x62, 0xab, 0x38, 0x00, 0x15,
    0xe3, 0x9f, 0x19, 0x70, 0x00, 0xe6, 0x18, 0x6b, 0xef, 0x88, 0x00, 0x5d, 0xe7, 0x1c, 0x51, 0x60,
    0x00, 0xaa, 0x1c, 0x28, 0x8f, 0x98, 0x00, 0x1d, 0x51, 0x04, 0x15, 0xd0, 0x13, 0x3b, 0x37, 0x15,
    0x73, 0xc6, 0xe1, 0x3e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

inline void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// A folder of this process for the input files, removed at exit.
class Work_Folder {
  public:
    Work_Folder() {
        path_ = (std::filesystem::temp_directory_path() / ("orv-fuzz-" + std::to_string(getpid())))
                    .string();
        std::filesystem::create_directories(path_);
        write_file(file("p.gif"), SAMPLE_GIF, sizeof SAMPLE_GIF);
        write_file(file("p.iff"), SAMPLE_IFF, sizeof SAMPLE_IFF);
        write_file(file("p.png"), SAMPLE_PNG, sizeof SAMPLE_PNG);
        // A dump picture of 3 x 2 pixels: header, then line 1 and line 0.
        const std::uint8_t dump[] = {3,  0,  2, 0, 1,   0, 10,  20, 30,  40, 50,  60, 70,
                                     80, 90, 0, 0, 255, 0, 255, 0,  255, 0,  255, 0,  255};
        write_file(file("p.dis"), dump, sizeof dump);
        const char include[] = "SPHERE <0 0 0> 1 END_SPHERE\n";
        write_file(file("p.inc"), reinterpret_cast<const std::uint8_t*>(include),
                   sizeof include - 1);
    }
    ~Work_Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Work_Folder(const Work_Folder&) = delete;
    Work_Folder& operator=(const Work_Folder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline Work_Folder& work_folder() {
    static Work_Folder folder;
    return folder;
}

// Empties the scene and its records, as a fresh run has it.
inline void reset_scene_state() {
    Scene& sc = scene();
    sc.objects = nullptr;
    sc.light_sources = nullptr;
    sc.view_point = View_Point{};
    sc.fog_distance = 0.0;
    sc.fog_colour = {};
    sc.atmosphere_ior = 1.0;
    sc.screen_width = 100;
    sc.screen_height = 100;
    sc.records.clear();
}

// Scene text: tokenize and parse it as the scene file of a run, then fill
// the eye-ray caches as the run does before rendering.
inline void run_scene_text(const std::uint8_t* data, std::size_t size) {
    Work_Folder& folder = work_folder();
    const std::string name = folder.file("scene.dat");
    write_file(name, data, size);
    options() = Options{};
    options().library_paths.push_back(folder.path());
    reset_scene_state();
    Quiet quiet;
    try {
        open_tokenizer(name);
        parse_scene(scene());
        close_tokenizer();
        prepare_eye_ray_caches();
    } catch (const Fatal_Error&) {
    } catch (const Run_Stopped&) {
    }
    close_tokenizer();
    reset_scene_state();
}

// The bits set in any pixel of a picture, which bound its largest palette
// index. A picture can hold 2^28 pixels, so the loop takes eight at a time
// and is left out of the fuzzer's coverage and checks.
#if defined(__clang__)
__attribute__((no_sanitize("coverage", "address", "undefined")))
#endif
inline unsigned
any_bits(const unsigned char* pixels, std::size_t count) {
    std::uint64_t bits = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, pixels + i, 8);
        bits |= eight;
    }
    for (; i < count; ++i)
        bits |= pixels[i];
    unsigned folded = 0;
    for (int byte = 0; byte < 8; ++byte)
        folded |= static_cast<unsigned>(bits >> (8 * byte)) & 0xFF;
    return folded;
}

// A picture a reader kept must be one the image map can index everywhere.
inline void check_picture(const Picture& picture) {
    if (picture.width < 0 || picture.height < 0)
        throw Invariant_Broken("picture with a negative size");
    const std::size_t planes = picture.true_colour() ? (picture.has_alpha() ? 4 : 3) : 1;
    // A file without a picture leaves the record empty, which the parser
    // refuses.
    if (!picture.pixels.empty() && picture.planes != static_cast<int>(planes))
        throw Invariant_Broken("picture planes do not match its kind");
    if (picture.pixels.size() !=
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * planes)
        throw Invariant_Broken("picture storage does not match its size");
    if (picture.true_colour()) return;
    if (picture.palette_size < 0 ||
        static_cast<std::size_t>(picture.palette_size) != picture.palette.size())
        throw Invariant_Broken("palette size does not match the palette");
    if (picture.pixels.empty()) return;
    const std::size_t colours = picture.palette.size();
    if (any_bits(picture.pixels.data(), picture.pixels.size()) < colours) return;
    for (unsigned char index : picture.pixels)
        if (index >= colours)
            throw Invariant_Broken("pixel outside the palette: " + std::to_string(index));
}

// One picture reader on the input as the named file.
template <class Reader>
void run_picture(const std::uint8_t* data, std::size_t size, const char* file_name, Reader read) {
    const std::string name = work_folder().file(file_name);
    write_file(name, data, size);
    options() = Options{};
    Quiet quiet;
    Picture picture;
    try {
        read(picture, name);
    } catch (const Fatal_Error&) {
        return;
    }
    check_picture(picture);
}

inline void run_gif_picture(const std::uint8_t* data, std::size_t size) {
    run_picture(data, size, "input.gif", read_gif_image);
}
inline void run_iff_picture(const std::uint8_t* data, std::size_t size) {
    run_picture(data, size, "input.iff", read_iff_image);
}
inline void run_dump_picture(const std::uint8_t* data, std::size_t size) {
    run_picture(data, size, "input.dis", read_dump_image);
}
// The input with the CRC of every whole chunk after the signature made
// right, so that a change inside a chunk reaches the decoder instead of
// failing the chunk's check.
inline std::vector<std::uint8_t> with_mended_crcs(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint64_t length = std::uint64_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        if (length > bytes.size() - at - 12) break;
        const uLong crc = crc32(0L, bytes.data() + at + 4, static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
    return bytes;
}

// PNG files as they are, and again with their CRCs mended.
inline void run_png_picture(const std::uint8_t* data, std::size_t size) {
    run_picture(data, size, "input.png", read_png_image);
    const std::vector<std::uint8_t> mended = with_mended_crcs(data, size);
    if (size > 0 && std::memcmp(mended.data(), data, size) != 0)
        run_picture(mended.data(), mended.size(), "input.png", read_png_image);
}

// Widest picture the run takes, as the driver checks it after a read-back.
constexpr std::int32_t MAX_READ_BACK_WIDTH = 1000000;

struct Read_Back {
    int whole_lines = 0;
    int end = 0; // the last result of read_line: 0 clean, -1 inside a line
};

// Reads every line of an opened file.
inline Read_Back read_all_lines(Output_File& file, std::int32_t width) {
    std::vector<Colour> line(static_cast<std::size_t>(width));
    Read_Back result;
    int number = 0;
    while ((result.end = file.read_line(line.data(), number)) == 1)
        ++result.whole_lines;
    return result;
}

// The read-back of an aborted picture, as a continued run does it: the first
// byte chooses the format (bits 0 and 1: Targa, dump, raw, PNG) and a buffer
// (bit 2); the rest is the file. Raw takes a width from the next byte and
// splits the rest in three files, the green and blue ones shortened by the
// low bits of the byte after. After the read the partial line is cut and the
// file reopened for appending, and one more line is written; then a second
// read-back must find only whole lines.
inline void run_output_readback(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    static const char formats[] = {'t', 'd', 'r', 'p'};
    const char format = formats[data[0] & 3];
    const std::int32_t buffer_size = (data[0] & 4) ? 4096 : 0;
    ++data;
    --size;

    Work_Folder& folder = work_folder();
    const std::string name = folder.file(std::string("output.") + format);
    std::int32_t width = 100, height = 100;
    if (format == 'r') {
        if (size < 2) return;
        width = data[0] + 1;
        const int shorten_green = data[1] & 3, shorten_blue = (data[1] >> 2) & 3;
        data += 2;
        size -= 2;
        const std::size_t third = size / 3;
        const std::size_t sizes[3] = {size - 2 * third, third, third};
        const int shorten[3] = {0, shorten_green, shorten_blue};
        std::size_t at = 0;
        for (int plane = 0; plane < 3; ++plane) {
            const std::size_t kept = sizes[plane] > static_cast<std::size_t>(shorten[plane])
                                         ? sizes[plane] - shorten[plane]
                                         : 0;
            write_file(Raw_File::plane_name(name, plane), data + at, kept);
            at += sizes[plane];
        }
    } else {
        write_file(name, data, size);
    }

    options() = Options{};
    Quiet quiet;
    std::unique_ptr<Output_File> file = create_output_file(format, 0, -1);
    if (file->open(name, width, height, buffer_size, Output_Mode::read) != 1) return;
    // The run refuses these sizes before it reads a line.
    if (width < 1 || height < 1 || width > MAX_READ_BACK_WIDTH) {
        file->close();
        return;
    }
    // Without option e the continued run ends where the file's picture ends.
    file->set_last_line(height);
    const Read_Back first = read_all_lines(*file, width);
    if (first.end == -1 && !file->cut_partial_line()) {
        file->close();
        return;
    }
    std::int32_t append_width = width, append_height = height;
    if (!file->close() ||
        file->open(name, append_width, append_height, buffer_size, Output_Mode::append) != 1) {
        file->close();
        return;
    }
    std::vector<Colour> line(static_cast<std::size_t>(width));
    for (std::size_t x = 0; x < line.size(); ++x)
        line[x] = Colour{(x % 7) / 6.0, (x % 5) / 4.0, (x % 3) / 2.0, 0.0};
    const bool added =
        first.whole_lines < height && file->write_line(line.data(), first.whole_lines);
    if (!file->close()) return;

    // The continued file holds whole lines only, and none of those read.
    std::unique_ptr<Output_File> again = create_output_file(format, 0, -1);
    std::int32_t again_width = width, again_height = height;
    if (again->open(name, again_width, again_height, buffer_size, Output_Mode::read) != 1)
        throw Invariant_Broken("the continued file does not open");
    const Read_Back second = read_all_lines(*again, again_width);
    again->close();
    if (again_width != width) throw Invariant_Broken("the continued file changed its width");
    if (second.end != 0) throw Invariant_Broken("the continued file ends inside a line");
    if (second.whole_lines < first.whole_lines + (added ? 1 : 0))
        throw Invariant_Broken(
            "the continued file lost lines: " + std::to_string(second.whole_lines) + " of " +
            std::to_string(first.whole_lines) + (added ? " + 1" : ""));
}

} // namespace orv::fuzz
