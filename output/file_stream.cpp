#include "output/file_stream.h"

namespace orv {

bool File_Stream::open(const std::string& name, const char* mode, int buffer_size) {
    close();
    name_ = name;
    failed_ = false;
    stream_ = std::fopen(name.c_str(), mode);
    if (!stream_) return false;
    if (buffer_size > 0) {
        buffer_.assign(static_cast<std::size_t>(buffer_size), '\0');
        if (std::setvbuf(stream_, buffer_.data(), _IOFBF, buffer_.size()) != 0) {
            close();
            return false;
        }
    } else {
        buffer_.clear();
    }
    return true;
}

bool File_Stream::write(const unsigned char* bytes, std::size_t count) {
    if (!stream_ || std::fwrite(bytes, 1, count, stream_) != count) failed_ = true;
    return !failed_;
}

std::size_t File_Stream::read(unsigned char* bytes, std::size_t count) {
    return stream_ ? std::fread(bytes, 1, count, stream_) : 0;
}

bool File_Stream::end_line() {
    if (!stream_) return false;
    if (!buffer_.empty()) return !failed_;
    if (std::fflush(stream_) != 0) failed_ = true;
    // The stream is reopened by name for appending: the line is on disk even
    // if the run is stopped the next moment.
    if (std::fclose(stream_) != 0) failed_ = true;
    stream_ = std::fopen(name_.c_str(), "ab");
    if (!stream_) failed_ = true;
    return !failed_;
}

long File_Stream::position() const { return stream_ ? std::ftell(stream_) : -1; }

bool File_Stream::close() {
    if (!stream_) return !failed_;
    if (std::fclose(stream_) != 0) failed_ = true;
    stream_ = nullptr;
    buffer_.clear();
    return !failed_;
}

} // namespace orv
