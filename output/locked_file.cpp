#include "output/locked_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

// A name can be given to another file between our open and our lock (a run
// that replaces its picture as it continues it does that); the open is then
// made again, a few times at most.
constexpr int OPEN_ATTEMPTS = 8;

enum class Lock_Result { taken, held, unsupported };

struct flock whole_file(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however long the file grows
    return lock;
}

// Takes the write lock without waiting; holder becomes the process that
// holds it when another does, or 0 when that cannot be told.
Lock_Result take_lock(int fd, pid_t& holder) {
    struct flock lock = whole_file(F_WRLCK);
    if (fcntl(fd, F_SETLK, &lock) == 0) return Lock_Result::taken;
    if (errno != EACCES && errno != EAGAIN) return Lock_Result::unsupported;
    struct flock who = whole_file(F_WRLCK);
    holder = fcntl(fd, F_GETLK, &who) == 0 && who.l_type != F_UNLCK ? who.l_pid : 0;
    return Lock_Result::held;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool Locked_File::fail(const std::string& reason) {
    failure_ = name_ + ": " + reason;
    return false;
}

bool Locked_File::fail_with_errno() { return fail(std::strerror(errno)); }

bool Locked_File::open(const std::string& name, Purpose purpose) {
    close();
    name_ = name;
    failure_.clear();
    const int flags = (purpose == Purpose::write ? O_WRONLY | O_CREAT : O_RDWR) | O_CLOEXEC;
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        const int fd = ::open(name.c_str(), flags, 0666);
        if (fd < 0) return fail_with_errno();
        struct stat opened;
        if (fstat(fd, &opened) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return fail_with_errno();
        }
        if (!S_ISREG(opened.st_mode)) {
            // A device or a pipe holds no picture to guard, and nothing can
            // be read back from it.
            if (purpose == Purpose::continue_run) {
                ::close(fd);
                return fail("not a regular file, so no picture can be continued from it");
            }
            fd_ = fd;
            regular_ = false;
            return true;
        }
        pid_t holder = 0;
        if (take_lock(fd, holder) == Lock_Result::held) {
            ::close(fd);
            if (holder > 0)
                return fail("in use by another run (process " + std::to_string(holder) + ")");
            return fail("in use by another run");
        }
        // A file system without locks leaves the file unguarded, as before.
        struct stat named;
        if (stat(name.c_str(), &named) != 0 || !same_file(named, opened)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        regular_ = true;
        char resolved[PATH_MAX];
        path_ = realpath(name.c_str(), resolved) ? resolved : name;
        return true;
    }
    return fail("replaced by another file again and again while it was opened");
}

bool Locked_File::open_beside(const Locked_File& other) {
    close();
    name_ = other.name_;
    failure_.clear();
    std::string pattern = folder_of(other.path_) + "/." + base_of(other.path_) + ".XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot make a new file beside it: ") + std::strerror(errno));
    fd_ = fd;
    regular_ = true;
    temporary_name_ = pattern;
    path_ = other.path_;
    struct stat old_status;
    pid_t holder = 0;
    if (fstat(other.fd_, &old_status) != 0 || fchmod(fd, old_status.st_mode & 07777) != 0 ||
        take_lock(fd, holder) == Lock_Result::held) {
        const int error = errno;
        discard();
        errno = error;
        return fail(std::string("cannot make a new file beside it: ") + std::strerror(errno));
    }
    return true;
}

bool Locked_File::replace(Locked_File& other) {
    if (temporary_name_.empty()) return fail("no new file to put in its place");
    // The data reaches the disk before the name moves, so that a crash
    // leaves the old picture or the whole new one.
    if (fdatasync(fd_) != 0 || rename(temporary_name_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        discard();
        errno = error;
        return fail_with_errno();
    }
    temporary_name_.clear();
    other.close();
    return true;
}

void Locked_File::discard() {
    if (!temporary_name_.empty()) unlink(temporary_name_.c_str());
    temporary_name_.clear();
    close();
}

off_t Locked_File::size() const {
    struct stat status;
    if (fd_ < 0 || !regular_ || fstat(fd_, &status) != 0) return -1;
    return status.st_size;
}

bool Locked_File::truncate(off_t length) {
    if (fd_ < 0) return fail("not open");
    if (!regular_) return true;
    return ftruncate(fd_, length) == 0 || fail_with_errno();
}

bool Locked_File::still_named() const {
    struct stat status;
    if (fd_ < 0 || !regular_ || !temporary_name_.empty()) return true;
    return fstat(fd_, &status) != 0 || status.st_nlink > 0;
}

bool Locked_File::close() {
    if (!temporary_name_.empty()) {
        discard();
        return true;
    }
    if (fd_ < 0) return true;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    regular_ = false;
    return closed;
}

} // namespace orv
