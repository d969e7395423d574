#include "output/targa.h"

#include <cstring>

namespace orv {

namespace {

constexpr int HEADER_SIZE = 18;

const char* const NOT_OURS = "not a picture trace writes in the Targa format (uncompressed true "
                             "colour, 24 bits a pixel, top line first)";
const char* const TOO_LONG = "not a picture trace writes in the Targa format (it holds more lines "
                             "than the picture of its header)";

void make_header(unsigned char* header, std::int32_t first_line, std::int32_t width,
                 std::int32_t height) {
    std::memset(header, 0, HEADER_SIZE);
    header[2] = 2; // uncompressed true colour
    put16(header + 10, first_line);
    put16(header + 12, width);
    put16(header + 14, height);
    header[16] = 24;
    header[17] = 0x20; // top-left origin
}

// The header of a picture this format writes, whatever its size and origin:
// no identification field, no colour map, uncompressed true colour, x origin
// 0, 24 bits a pixel, the top line first.
bool is_our_header(const unsigned char* header) {
    static const unsigned char fixed[10] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    return std::memcmp(header, fixed, sizeof fixed) == 0 && header[16] == 24 &&
           header[17] == 0x20;
}

} // namespace

std::string Targa_File::unfit_picture(std::int32_t width, std::int32_t height,
                                      std::int32_t first_line, std::int32_t /*last_line*/) const {
    if (std::string size = unfit_16_bit_size(width, height, "Targa"); !size.empty()) return size;
    // The first line is the header's y origin, where a continued run counts from.
    if (first_line < 0 || first_line > MAX_16_BIT)
        return "First line " + std::to_string(first_line) +
               " cannot be recorded in the Targa format: it holds 0 to 65535\n";
    return "";
}

int Targa_File::open(const std::string& name, std::int32_t& width, std::int32_t& height,
                     std::int32_t buffer_size, Output_Mode mode) {
    if (!begin_open(name, mode, buffer_size)) return 1;
    if (mode == Output_Mode::append) return start_appending();

    const auto purpose =
        mode == Output_Mode::read ? Locked_File::Purpose::continue_run : Locked_File::Purpose::write;
    if (!stream_.open(name, purpose, buffer_size)) return failed(stream_);
    unsigned char header[HEADER_SIZE] = {};
    unsigned char ours[HEADER_SIZE];
    make_header(ours, first_line_, width, height);
    if (mode == Output_Mode::write) {
        // The lock is held: now the file may be emptied.
        if (!stream_.truncate(0) || !stream_.write(ours, HEADER_SIZE)) return failed(stream_);
        width_ = width;
        height_ = height;
        return 1;
    }

    const std::size_t got = stream_.read(header, HEADER_SIZE);
    if (got < HEADER_SIZE) {
        // Cut inside the header this run would write: no line was finished,
        // and the picture is this run's, from its first line.
        if (std::memcmp(header, ours, got) != 0) {
            stream_.close();
            return refuse(NOT_OURS);
        }
        width_ = width;
        height_ = height;
        lines_read_ = first_line_;
        whole_lines_end_ = 0;
        return 1;
    }
    if (!is_our_header(header)) {
        stream_.close();
        return refuse(NOT_OURS);
    }
    width_ = get16(header + 12);
    height_ = get16(header + 14);
    lines_read_ = get16(header + 10);
    // Lines are counted from the header's first line; a file of more lines
    // than its picture has, from there, is another's (and a read must not
    // stop short of its end, where the new lines go).
    if (width_ > 0) {
        const off_t line_size = 3 * static_cast<off_t>(width_);
        const off_t lines = (stream_.file().size() - HEADER_SIZE + line_size - 1) / line_size;
        if (lines > lines_to_read(lines_read_)) {
            stream_.close();
            return refuse(TOO_LONG);
        }
    }
    width = width_;
    height = height_;
    whole_lines_end_ = HEADER_SIZE;
    return 1;
}

// Goes on after the whole lines of the file, on the descriptor of the read
// when there was one. A file without its header gets it first.
int Targa_File::start_appending() {
    unsigned char header[HEADER_SIZE];
    make_header(header, first_line_, width_, height_);
    return stream_.start_appending(name_, buffer_size_, header, HEADER_SIZE) ? 1 : failed(stream_);
}

bool Targa_File::write_line(const Colour* line, int /*line_number*/) {
    bytes_.resize(static_cast<std::size_t>(width_) * 3);
    for (int x = 0; x < width_; ++x) {
        bytes_[3 * x] = colour_byte(line[x].blue);
        bytes_[3 * x + 1] = colour_byte(line[x].green);
        bytes_[3 * x + 2] = colour_byte(line[x].red);
    }
    if (stream_.write(bytes_.data(), bytes_.size()) && stream_.end_line()) return true;
    failed(stream_);
    return false;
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

bool Targa_File::cut_partial_line() {
    if (stream_.truncate(whole_lines_end_)) return true;
    failed(stream_);
    return false;
}

bool Targa_File::close() {
    if (stream_.close()) return true;
    failed(stream_);
    return false;
}

} // namespace orv
