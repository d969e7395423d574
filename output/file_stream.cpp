/*
 * Collects written bytes in pending_ and passes them to one locked descriptor, in whole buffers or
 * a line at a time. Reads, seeks and truncations flush first, so that the file offset and length
 * include what was written. A failure sticks in failed_: later writes and flushes return false
 * until open clears it.
 */
#include "output/file_stream.h"

#include <cerrno>
#include <unistd.h>

namespace orv {

std::string unfit_16_bit_size(std::int32_t width, std::int32_t height, const char* format) {
    if (width <= MAX_16_BIT && height <= MAX_16_BIT) return "";
    return "Picture of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is too large for the " + format + " format: at most 65535 x 65535 pixels\n";
}

bool File_Stream::open(const std::string& name, Locked_File::Purpose purpose, int buffer_size) {
    // Closing first flushes the previous file, and must precede the resets because it can set
    // failed_ and lost_ itself.
    close();
    failed_ = false;
    lost_ = false;
    set_buffer(buffer_size);
    return file_.open(name, purpose);
}

void File_Stream::set_buffer(int buffer_size) {
    buffer_size_ = buffer_size > 0 ? static_cast<std::size_t>(buffer_size) : 0;
    pending_.reserve(buffer_size_);
}

bool File_Stream::write_out(const unsigned char* bytes, std::size_t count) {
    while (count > 0 && !failed_) {
        const ssize_t done = ::write(file_.descriptor(), bytes, count);
        if (done < 0) {
            // A signal before any byte was written is no failure; the same bytes are tried again.
            if (errno == EINTR) continue;
            file_.fail_with_errno();
            failed_ = true;
            break;
        }
        // A write may take only part of the bytes, so the loop goes on with the rest.
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return !failed_;
}

bool File_Stream::write(const unsigned char* bytes, std::size_t count) {
    if (!file_.is_open()) failed_ = true;
    if (failed_) return false;
    pending_.insert(pending_.end(), bytes, bytes + count);
    if (buffer_size_ == 0 || pending_.size() < buffer_size_) return true;
    // Whole buffers go out; the rest waits for more.
    const std::size_t whole = pending_.size() - pending_.size() % buffer_size_;
    // With a buffer of 4096 and 10000 bytes pending, 8192 go out and 1808 stay.
    const bool written = write_out(pending_.data(), whole);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
    return written;
}

bool File_Stream::flush() {
    if (failed_) return false;
    if (pending_.empty()) return true;
    const bool written = write_out(pending_.data(), pending_.size());
    pending_.clear();
    return written;
}

// With a buffer this writes nothing and only reports whether an earlier write failed.
bool File_Stream::end_line() { return buffer_size_ > 0 ? !failed_ : flush(); }

std::size_t File_Stream::read(unsigned char* bytes, std::size_t count) {
    if (!file_.is_open() || !flush()) return 0;
    std::size_t got = 0;
    while (got < count) {
        const ssize_t done = ::read(file_.descriptor(), bytes + got, count - got);
        if (done < 0 && errno == EINTR) continue;
        // End of file and a read error both stop here, so the caller sees just a short count.
        if (done <= 0) break;
        got += static_cast<std::size_t>(done);
    }
    return got;
}

bool File_Stream::seek(off_t position) {
    if (!flush()) return false;
    if (lseek(file_.descriptor(), position, SEEK_SET) < 0) {
        file_.fail_with_errno();
        failed_ = true;
    }
    return !failed_;
}

bool File_Stream::truncate(off_t length) {
    if (!flush()) return false;
    if (!file_.truncate(length)) failed_ = true;
    return !failed_;
}

bool File_Stream::start_appending(const std::string& name, int buffer_size, const unsigned char* header,
                                  std::size_t header_size) {
    if (!is_open() && !open(name, Locked_File::Purpose::continue_run, buffer_size)) return false;
    set_buffer(buffer_size);
    const off_t size = file_.size();
    // Truncating leaves the offset where an earlier read put it; without seek(0) the header would
    // land after a gap of zeros.
    if (size < static_cast<off_t>(header_size)) return truncate(0) && seek(0) && write(header, header_size);
    return seek(size);
}

bool File_Stream::close() {
    if (!file_.is_open()) return !failed_;
    flush();
    // Checked while the descriptor is still open, since the link count is taken from it.
    if (!file_.still_named()) {
        file_.fail("removed or replaced by another file during the run, so the picture written "
                   "to it is lost");
        failed_ = true;
        lost_ = true;
    }
    // An earlier failure keeps its reason; a close error is recorded only when it is the first.
    if (!file_.close() && !failed_) {
        file_.fail_with_errno();
        failed_ = true;
    }
    pending_.clear();
    return !failed_;
}

} // namespace orv
