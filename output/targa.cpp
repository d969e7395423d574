#include "output/targa.h"

#include <unistd.h>

namespace orv {

namespace {

constexpr int HEADER_SIZE = 18;

} // namespace

int Targa_File::open(const std::string& name, std::int32_t& width, std::int32_t& height,
                     std::int32_t buffer_size, Output_Mode mode) {
    if (!begin_open(name, mode, buffer_size)) return 1;
    if (!stream_.open(name, stream_mode(), buffer_size)) return 0;

    unsigned char header[HEADER_SIZE] = {};
    if (mode == Output_Mode::read) {
        if (stream_.read(header, HEADER_SIZE) != HEADER_SIZE) {
            stream_.close();
            return 0;
        }
        width = get16(header + 12);
        height = get16(header + 14);
        lines_read_ = get16(header + 10);
        whole_lines_end_ = HEADER_SIZE;
    } else if (mode == Output_Mode::write) {
        header[2] = 2; // uncompressed true colour
        put16(header + 10, first_line_);
        put16(header + 12, width);
        put16(header + 14, height);
        header[16] = 24;
        header[17] = 0x20; // top-left origin
        if (!stream_.write(header, HEADER_SIZE)) return 0;
    }
    if (mode != Output_Mode::append) {
        width_ = width;
        height_ = height;
    }
    return 1;
}

bool Targa_File::write_line(const Colour* line, int /*line_number*/) {
    bytes_.resize(static_cast<std::size_t>(width_) * 3);
    for (int x = 0; x < width_; ++x) {
        bytes_[3 * x] = colour_byte(line[x].blue);
        bytes_[3 * x + 1] = colour_byte(line[x].green);
        bytes_[3 * x + 2] = colour_byte(line[x].red);
    }
    return stream_.write(bytes_.data(), bytes_.size()) && stream_.end_line();
}

int Targa_File::read_line(Colour* line, int& line_number) {
    const std::size_t size = static_cast<std::size_t>(width_) * 3;
    bytes_.resize(size);
    const std::size_t got = stream_.read(bytes_.data(), size);
    if (got == 0 && size > 0) return 0;
    if (got < size) return -1;
    for (int x = 0; x < width_; ++x) {
        line[x].blue = bytes_[3 * x] / 255.0;
        line[x].green = bytes_[3 * x + 1] / 255.0;
        line[x].red = bytes_[3 * x + 2] / 255.0;
    }
    whole_lines_end_ += static_cast<long>(size);
    line_number = lines_read_++;
    return 1;
}

bool Targa_File::cut_partial_line() { return truncate(name_.c_str(), whole_lines_end_) == 0; }

bool Targa_File::close() { return stream_.close(); }

} // namespace orv
