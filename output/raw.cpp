#include "output/raw.h"

#include <sys/types.h>
#include <unistd.h>

namespace orv {

std::string Raw_File::plane_name(const std::string& base, int plane) {
    static const char* const suffixes[] = {".r8", ".g8", ".b8"};
    // Any length: a name the system refuses makes open fail instead.
    return base + suffixes[plane];
}

// Opens the three files, each locked, before any of them changes.
int Raw_File::open_planes(Locked_File::Purpose purpose) {
    for (int plane = 0; plane < 3; ++plane) {
        if (streams_[plane].is_open()) continue;
        if (!streams_[plane].open(plane_name(name_, plane), purpose, buffer_size_)) {
            const int result = failed(streams_[plane]);
            for (File_Stream& stream : streams_)
                stream.close();
            return result;
        }
    }
    return 1;
}

int Raw_File::open(const std::string& name, std::int32_t& width, std::int32_t& height,
                   std::int32_t buffer_size, Output_Mode mode) {
    if (!begin_open(name, mode, buffer_size)) return 1;
    // The files hold no header: the picture size is the one the run was given.
    width_ = width;
    height_ = height;
    lines_read_ = 0;
    const auto purpose =
        mode == Output_Mode::write ? Locked_File::Purpose::write : Locked_File::Purpose::continue_run;
    if (mode != Output_Mode::append)
        for (File_Stream& stream : streams_)
            stream.close();
    if (open_planes(purpose) != 1) return 0;

    for (int plane = 0; plane < 3; ++plane) {
        File_Stream& stream = streams_[plane];
        stream.set_buffer(buffer_size_);
        bool ready = true;
        switch (mode) {
        case Output_Mode::write:
            ready = stream.truncate(0);
            break;
        case Output_Mode::read:
            // A file longer than the lines this run can have belongs to
            // another picture (another width, say).
            if (stream.file().size() > lines_to_read(first_line_) * width_) {
                for (File_Stream& s : streams_)
                    s.close();
                name_ = plane_name(name, plane);
                const int result = refuse("longer than the " + std::to_string(lines_to_read(first_line_)) +
                                          " lines of " + std::to_string(width_) +
                                          " pixels this run can continue: not a raw picture of this size");
                name_ = name;
                return result;
            }
            break;
        case Output_Mode::append:
            ready = stream.seek(stream.file().size());
            break;
        }
        if (!ready) return failed(stream);
    }
    return 1;
}

bool Raw_File::write_line(const Colour* line, int /*line_number*/) {
    const std::size_t w = static_cast<std::size_t>(width_);
    bytes_.resize(3 * w);
    put_planes(line, w, bytes_.data());
    bool written = true;
    for (int plane = 0; plane < 3; ++plane)
        if (!streams_[plane].write(bytes_.data() + plane * w, w)) written = written && failed(streams_[plane]);
    for (File_Stream& stream : streams_)
        if (!stream.end_line()) written = written && failed(stream);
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
    line_number = static_cast<int>(first_line_ + lines_read_++);
    return 1;
}

bool Raw_File::cut_partial_line() {
    // Every file holds at least the whole lines read, so this only shortens.
    const off_t length = static_cast<off_t>(lines_read_) * width_;
    bool cut = true;
    for (File_Stream& stream : streams_)
        if (!stream.truncate(length)) cut = cut && failed(stream);
    return cut;
}

bool Raw_File::close() {
    bool closed = true;
    for (File_Stream& stream : streams_)
        if (!stream.close()) closed = closed && failed(stream);
    return closed;
}

} // namespace orv
