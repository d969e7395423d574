#pragma once

#include "output/locked_file.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orv {

// One file of an output picture, on its one descriptor, with the buffer
// option b gives it. Without a buffer the bytes of a line go out together
// when the line ends, so each finished line is in the file at once, and a
// run that is killed leaves whole lines. With one, bytes go out whenever
// the buffer is full.
class File_Stream {
public:
    // Opens the file (see Locked_File); false with failure() set.
    bool open(const std::string& name, Locked_File::Purpose purpose, int buffer_size);
    bool is_open() const { return file_.is_open(); }
    bool is_regular() const { return file_.is_regular(); }
    // The buffer for what is written from now on.
    void set_buffer(int buffer_size);

    bool write(const unsigned char* bytes, std::size_t count);
    // Reads count bytes; returns how many arrived before the end of the file.
    std::size_t read(unsigned char* bytes, std::size_t count);
    // The end of a finished line: out to the file when there is no buffer.
    bool end_line();
    bool flush();
    // Where the next byte is written or read.
    bool seek(off_t position);
    // Cuts the file to length (written data is flushed first).
    bool truncate(off_t length);
    // Opens the file of an aborted run, unless the read left it open, to
    // write after its whole lines: a file shorter than its header is given
    // header instead, alone.
    bool start_appending(const std::string& name, int buffer_size, const unsigned char* header,
                         std::size_t header_size);
    bool close();

    Locked_File& file() { return file_; }
    const Locked_File& file() const { return file_; }
    // Why the last failure happened: "NAME: reason".
    const std::string& failure() const { return file_.failure(); }
    // Whether close found the file without a name (see Locked_File).
    bool lost() const { return lost_; }

private:
    bool write_out(const unsigned char* bytes, std::size_t count);

    Locked_File file_;
    std::vector<unsigned char> pending_; // written, not yet in the file
    std::size_t buffer_size_ = 0;        // 0: none, a line at a time
    bool failed_ = false;
    bool lost_ = false;
};

// 16-bit fields of the picture files: little-endian, keeping only the
// value's low 16 bits.
inline void put16(unsigned char* at, std::int32_t value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

inline int get16(const unsigned char* at) { return at[0] | (at[1] << 8); }

constexpr std::int32_t MAX_16_BIT = 65535;

// Why a picture's size does not fit fields of 16 bits, for the format named;
// empty when it does.
std::string unfit_16_bit_size(std::int32_t width, std::int32_t height, const char* format);

} // namespace orv
