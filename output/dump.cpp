#include "output/dump.h"

#include <unistd.h>

namespace orv {

namespace {

constexpr int HEADER_SIZE = 4;
constexpr int NUMBER_SIZE = 2;

} // namespace

int Dump_File::open(const std::string& name, std::int32_t& width, std::int32_t& height,
                    std::int32_t buffer_size, Output_Mode mode) {
    if (!begin_open(name, mode, buffer_size)) return 1;
    if (!stream_.open(name, stream_mode(), buffer_size)) return 0;

    unsigned char header[HEADER_SIZE] = {};
    if (mode == Output_Mode::read) {
        if (stream_.read(header, HEADER_SIZE) != HEADER_SIZE) {
            stream_.close();
            return 0;
        }
        width = get16(header);
        height = get16(header + 2);
        whole_lines_end_ = HEADER_SIZE;
    } else if (mode == Output_Mode::write) {
        put16(header, width);
        put16(header + 2, height);
        if (!stream_.write(header, HEADER_SIZE)) return 0;
    }
    // Appending continues the picture of the earlier read-back.
    if (mode != Output_Mode::append) {
        width_ = width;
        height_ = height;
    }
    return 1;
}

bool Dump_File::write_line(const Colour* line, int line_number) {
    const std::size_t w = static_cast<std::size_t>(width_);
    bytes_.resize(NUMBER_SIZE + 3 * w);
    put16(bytes_.data(), line_number);
    put_planes(line, w, bytes_.data() + NUMBER_SIZE);
    return stream_.write(bytes_.data(), bytes_.size()) && stream_.end_line();
}

int Dump_File::read_line(Colour* line, int& line_number) {
    const std::size_t w = static_cast<std::size_t>(width_);
    bytes_.resize(NUMBER_SIZE + 3 * w);
    unsigned char* number = bytes_.data();
    // An end before the number is the clean end; after its low byte it is not.
    if (stream_.read(number, 1) != 1) return 0;
    if (stream_.read(number + 1, 1) != 1) return -1;
    line_number = get16(number);

    unsigned char* red = bytes_.data() + NUMBER_SIZE;
    if (stream_.read(red, 3 * w) != 3 * w) return -1;
    const unsigned char* green = red + w;
    const unsigned char* blue = green + w;
    for (std::size_t x = 0; x < w; ++x) {
        line[x].red = red[x] / 255.0;
        line[x].green = green[x] / 255.0;
        line[x].blue = blue[x] / 255.0;
    }
    whole_lines_end_ += static_cast<long>(bytes_.size());
    return 1;
}

bool Dump_File::cut_partial_line() {
    return truncate(name_.c_str(), whole_lines_end_) == 0;
}

bool Dump_File::close() {
    return stream_.close();
}

} // namespace orv
