#include "output/dump.h"

#include <cstring>
#include <unistd.h>

namespace orv {

namespace {

constexpr int HEADER_SIZE = 4;
constexpr int NUMBER_SIZE = 2;
// Line numbers are 16 bits and follow one another: no file of this format
// holds more records.
constexpr off_t MAX_RECORDS = 65536;

const char* const NOT_OURS = "not a picture trace writes in the dump format (its line records do "
                             "not follow the size and numbering of its header)";

} // namespace

std::string Dump_File::unfit_picture(std::int32_t width, std::int32_t height,
                                     std::int32_t first_line, std::int32_t last_line) const {
    if (std::string size = unfit_16_bit_size(width, height, "dump"); !size.empty()) return size;
    if (last_line <= first_line) return ""; // no line is written
    const std::int64_t line = first_line < 0 ? first_line : std::int64_t{last_line} - 1;
    if (line >= 0 && line <= MAX_16_BIT) return "";
    return "Line " + std::to_string(line) +
           " cannot be numbered in the dump format: it numbers lines 0 to 65535\n";
}

// Whether the records of the file are those of a picture this format
// writes: consecutive line numbers, the last record perhaps cut short. With
// a single number, which nothing can be compared with, the header must be
// the one this run writes (header_matches): the format has no signature,
// any file begins with some width and height, and one record of a large
// width is longer than most files.
bool Dump_File::records_are_ours(bool header_matches) {
    const off_t size = stream_.file().size();
    if (width_ < 1 || size < HEADER_SIZE) return true; // the run refuses no width anyway
    const off_t record = NUMBER_SIZE + 3 * static_cast<off_t>(width_);
    const off_t data = size - HEADER_SIZE;
    // A cut record holds its number when it holds two bytes.
    const off_t numbered = data / record + (data % record >= NUMBER_SIZE ? 1 : 0);
    if (numbered > MAX_RECORDS || (numbered == 1 && !header_matches)) return false;
    int first = 0;
    for (off_t i = 0; i < numbered; ++i) {
        unsigned char number[NUMBER_SIZE];
        if (pread(stream_.file().descriptor(), number, NUMBER_SIZE, HEADER_SIZE + i * record) !=
            NUMBER_SIZE)
            return false;
        if (i == 0) first = get16(number);
        if (get16(number) != first + i) return false;
    }
    // No more lines than the picture has, from the first one in the file.
    return numbered == 0 || numbered <= lines_to_read(first);
}

int Dump_File::open(const std::string& name, std::int32_t& width, std::int32_t& height,
                    std::int32_t buffer_size, Output_Mode mode) {
    if (!begin_open(name, mode, buffer_size)) return 1;
    if (mode == Output_Mode::append) return start_appending();

    const auto purpose =
        mode == Output_Mode::read ? Locked_File::Purpose::continue_run : Locked_File::Purpose::write;
    if (!stream_.open(name, purpose, buffer_size)) return failed(stream_);
    unsigned char ours[HEADER_SIZE];
    put16(ours, width);
    put16(ours + 2, height);
    if (mode == Output_Mode::write) {
        // The lock is held: now the file may be emptied.
        if (!stream_.truncate(0) || !stream_.write(ours, HEADER_SIZE)) return failed(stream_);
        width_ = width;
        height_ = height;
        return 1;
    }

    unsigned char header[HEADER_SIZE] = {};
    const std::size_t got = stream_.read(header, HEADER_SIZE);
    lines_read_ = 0;
    if (got < HEADER_SIZE) {
        // Cut inside the header this run would write: no line was finished.
        if (std::memcmp(header, ours, got) != 0) {
            stream_.close();
            return refuse(NOT_OURS);
        }
        width_ = width;
        height_ = height;
        whole_lines_end_ = 0;
        return 1;
    }
    width_ = get16(header);
    height_ = get16(header + 2);
    if (!records_are_ours(std::memcmp(header, ours, HEADER_SIZE) == 0)) {
        stream_.close();
        return refuse(NOT_OURS);
    }
    width = width_;
    height = height_;
    whole_lines_end_ = HEADER_SIZE;
    return 1;
}

// Goes on after the whole lines of the file, on the descriptor of the read
// when there was one. A file without its header gets it first.
int Dump_File::start_appending() {
    unsigned char header[HEADER_SIZE];
    put16(header, width_);
    put16(header + 2, height_);
    return stream_.start_appending(name_, buffer_size_, header, HEADER_SIZE) ? 1 : failed(stream_);
}

bool Dump_File::write_line(const Colour* line, int line_number) {
    const std::size_t w = static_cast<std::size_t>(width_);
    bytes_.resize(NUMBER_SIZE + 3 * w);
    put16(bytes_.data(), line_number);
    put_planes(line, w, bytes_.data() + NUMBER_SIZE);
    if (stream_.write(bytes_.data(), bytes_.size()) && stream_.end_line()) return true;
    failed(stream_);
    return false;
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
    ++lines_read_;
    return 1;
}

bool Dump_File::cut_partial_line() {
    if (stream_.truncate(whole_lines_end_)) return true;
    failed(stream_);
    return false;
}

bool Dump_File::close() {
    if (stream_.close()) return true;
    failed(stream_);
    return false;
}

} // namespace orv
