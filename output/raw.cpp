#include "output/raw.h"

#include <sys/types.h>
#include <unistd.h>

namespace orv {

std::string Raw_File::plane_name(const std::string& base, int plane) {
    static const char* const suffixes[] = {".r8", ".g8", ".b8"};
    // Any length: a name the system refuses makes open fail instead.
    return base + suffixes[plane];
}

int Raw_File::open(const std::string& name, std::int32_t& width, std::int32_t& height,
                   std::int32_t buffer_size, Output_Mode mode) {
    if (!begin_open(name, mode, buffer_size)) return 1;
    // The files hold no header: the picture size is the one the run was given.
    width_ = width;
    height_ = height;
    lines_read_ = 0;
    for (int plane = 0; plane < 3; ++plane) {
        if (!streams_[plane].open(plane_name(name, plane), stream_mode(), buffer_size)) {
            for (File_Stream& stream : streams_)
                stream.close();
            return 0;
        }
    }
    return 1;
}

bool Raw_File::write_line(const Colour* line, int /*line_number*/) {
    const std::size_t w = static_cast<std::size_t>(width_);
    bytes_.resize(3 * w);
    put_planes(line, w, bytes_.data());
    bool written = true;
    for (int plane = 0; plane < 3; ++plane)
        written = streams_[plane].write(bytes_.data() + plane * w, w) && written;
    for (File_Stream& stream : streams_)
        written = stream.end_line() && written;
    return written;
}

int Raw_File::read_line(Colour* line, int& line_number) {
    const std::size_t w = static_cast<std::size_t>(width_);
    bytes_.resize(3 * w);
    unsigned char* red = bytes_.data();
    const std::size_t got = streams_[0].read(red, w);
    if (got == 0) {
        // The set ends cleanly only where all three files end: a green or
        // blue file that holds more is a line only partly written.
        unsigned char extra;
        if (streams_[1].read(&extra, 1) != 0 || streams_[2].read(&extra, 1) != 0) return -1;
        return 0;
    }
    if (got < w) return -1;
    for (int plane = 1; plane < 3; ++plane)
        if (streams_[plane].read(red + plane * w, w) != w) return -1;

    const unsigned char* green = red + w;
    const unsigned char* blue = green + w;
    for (std::size_t x = 0; x < w; ++x) {
        line[x].red = red[x] / 255.0;
        line[x].green = green[x] / 255.0;
        line[x].blue = blue[x] / 255.0;
    }
    line_number = first_line_ + lines_read_++;
    return 1;
}

bool Raw_File::cut_partial_line() {
    // Every file holds at least the whole lines read, so this only shortens.
    const off_t length = static_cast<off_t>(lines_read_) * width_;
    bool cut = true;
    for (int plane = 0; plane < 3; ++plane)
        cut = truncate(plane_name(name_, plane).c_str(), length) == 0 && cut;
    return cut;
}

bool Raw_File::close() {
    bool closed = true;
    for (File_Stream& stream : streams_)
        closed = stream.close() && closed;
    return closed;
}

} // namespace orv
