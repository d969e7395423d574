#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orv {

// One C stream of an output file with the buffer option b gives it. Without
// a buffer each finished line is flushed and the file reopened for appending,
// so the line is on disk at once.
class File_Stream {
public:
    ~File_Stream() { close(); }

    bool open(const std::string& name, const char* mode, int buffer_size);
    bool write(const unsigned char* bytes, std::size_t count);
    // Reads count bytes; returns how many arrived before the end of the file.
    std::size_t read(unsigned char* bytes, std::size_t count);
    // The end of a finished line: flush and reopen when there is no buffer.
    bool end_line();
    long position() const;
    bool close();
    bool is_open() const { return stream_ != nullptr; }

private:
    std::FILE* stream_ = nullptr;
    std::string name_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

// 16-bit fields of the picture files: little-endian, keeping only the
// value's low 16 bits.
inline void put16(unsigned char* at, std::int32_t value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

inline int get16(const unsigned char* at) { return at[0] | (at[1] << 8); }

} // namespace orv
