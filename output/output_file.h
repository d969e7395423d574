#pragma once

#include "core/colour.h"
#include "output/file_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orv {

enum class Output_Mode { read = 0, write = 1, append = 2 };

// The picture file of a run, in one of its formats. A line is handed over as
// width colours whose red, green and blue lie in 0 to 1.
class Output_File {
public:
    virtual ~Output_File() = default;

    // The file name used when option o gave none.
    virtual const char* default_name() const = 0;

    // Why the format cannot hold a picture of the size whose lines first_line
    // up to last_line are written (a message ending in a line feed), or
    // nothing when it can.
    virtual std::string unfit_picture(std::int32_t /*width*/, std::int32_t /*height*/,
                                      std::int32_t /*first_line*/,
                                      std::int32_t /*last_line*/) const {
        return "";
    }

    // Opens the file, on one descriptor for the whole run, locked against
    // other runs. Reading takes the picture size from the file's header when
    // the format has one; a file that holds no line yet (empty, or cut inside
    // the header this run would write) keeps the size given. Reading refuses
    // anything but a regular file that holds a picture this format writes.
    // Writing writes the header from the size given. Appending after a read
    // goes on writing on the descriptor of the read, after its whole lines.
    // Returns 1 on success, 0 when the file, its buffer or its header fails
    // (failure() says why).
    virtual int open(const std::string& name, std::int32_t& width, std::int32_t& height,
                     std::int32_t buffer_size, Output_Mode mode) = 0;

    // Appends one line; false when it could not be written. Without a buffer
    // every finished line is on disk when this returns.
    virtual bool write_line(const Colour* line, int line_number) = 0;

    // Reads the next line: 1 and its number for a whole line, 0 at a clean end
    // of the file, -1 when the file ends inside the line.
    virtual int read_line(Colour* line, int& line_number) = 0;

    // After read_line returned -1: cuts the file(s) after the last whole line.
    virtual bool cut_partial_line() = 0;

    // Closes the file; false when buffered data could not be written.
    virtual bool close() = 0;

    // The line after the last one the run renders, once a continued run
    // knows it from the file it read back. A file read back holds no line
    // beyond it, or beyond the end of the picture if that is later.
    virtual void set_last_line(std::int32_t last_line) { last_line_ = last_line; }

    // Why the last open, write or close failed: "NAME: reason", naming the
    // file itself (for raw pictures the file of one colour); empty when the
    // reason is not known.
    const std::string& failure() const { return failure_; }
    // Whether close found the file removed or replaced by another meanwhile,
    // so that what was written to it is lost.
    bool picture_lost() const { return picture_lost_; }

    const std::string& name() const { return name_; }
    Output_Mode mode() const { return mode_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }

protected:
    // Keeps the name, mode and buffer size open was given. False for a mode
    // outside the three, which open reports as done without opening anything.
    bool begin_open(const std::string& name, Output_Mode mode, std::int32_t buffer_size) {
        const int m = static_cast<int>(mode);
        if (m < 0 || m > 2) return false;
        name_ = name;
        mode_ = mode;
        buffer_size_ = buffer_size;
        failure_.clear();
        return true;
    }

    // Open's result for a failure of stream, or for a file refused.
    int failed(const File_Stream& stream) {
        failure_ = stream.failure();
        if (stream.lost()) picture_lost_ = true;
        return 0;
    }
    int refuse(const std::string& reason) {
        failure_ = name_ + ": " + reason;
        return 0;
    }
    // The lines a file read back may hold, numbered from first: up to the
    // end of the picture, or to the last line of the run if that is later.
    std::int64_t lines_to_read(std::int64_t first) const {
        return std::max<std::int64_t>(0, std::max<std::int64_t>(height_, last_line_) - first);
    }

    std::string name_;
    Output_Mode mode_ = Output_Mode::read;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t buffer_size_ = 0;
    std::int32_t last_line_ = -1;
    std::string failure_;
    bool picture_lost_ = false;
};

// The format chosen by the letter of option f ("t", "d", "r" or "p"), or none
// for another letter. The run renders first_line up to last_line.
std::unique_ptr<Output_File> create_output_file(char format, std::int32_t first_line,
                                                std::int32_t last_line);

// A message about the file followed, on a line of its own, by the file's name
// and the reason of its last failure, when that is known.
inline std::string with_failure(const std::string& message, const Output_File& file) {
    return file.failure().empty() ? message : message + file.failure() + "\n";
}

// A clipped colour component as the byte stored in a file: floor(c x 255).
inline unsigned char colour_byte(double c) {
    if (!(c > 0.0)) return 0; // NaN too
    if (c >= 1.0) return 255;
    return static_cast<unsigned char>(c * 255.0);
}

// A line as three planes of bytes from planes on: its reds, its greens, its
// blues, width bytes each.
inline void put_planes(const Colour* line, std::size_t width, unsigned char* planes) {
    unsigned char* green = planes + width;
    unsigned char* blue = green + width;
    for (std::size_t x = 0; x < width; ++x) {
        planes[x] = colour_byte(line[x].red);
        green[x] = colour_byte(line[x].green);
        blue[x] = colour_byte(line[x].blue);
    }
}

} // namespace orv
