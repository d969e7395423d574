#pragma once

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

} // namespace orv
