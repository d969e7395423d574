#pragma once

#include <string>
#include <sys/types.h>

namespace orv {

// One file of the picture, open on a single descriptor for the whole run.
//
// A regular file is locked for writing before anything in it changes, so a
// second run on the same file stops at once instead of mixing two pictures
// into it. The file is never opened again by name: a name that is given to
// another file meanwhile (a link, say) does not redirect the picture.
//
// The lock is a POSIX record lock, which names its holder to a run that
// cannot take it. A process loses such a lock when it closes any descriptor
// of the file, so this must be the only one the process has on the file.
class Locked_File {
public:
    // write: created when missing; emptied only by empty(), after the lock
    // is held. continue_run: an existing regular file, read, then written.
    enum class Purpose { write, continue_run };

    Locked_File() = default;
    ~Locked_File() { close(); }
    Locked_File(const Locked_File&) = delete;
    Locked_File& operator=(const Locked_File&) = delete;

    // False with failure() set.
    bool open(const std::string& name, Purpose purpose);

    // A new regular file in the folder of the regular file open in other,
    // locked, with its permissions: a file to take the other's place.
    bool open_beside(const Locked_File& other);

    // Gives this file (made by open_beside) the place of the other one,
    // which is closed: the one name now names this file.
    bool replace(Locked_File& other);

    // Removes a file made by open_beside that did not replace its target.
    void discard();

    bool is_open() const { return fd_ >= 0; }
    // Made by open_beside, and not yet in the other's place.
    bool awaits_replace() const { return !temporary_name_.empty(); }
    int descriptor() const { return fd_; }
    bool is_regular() const { return regular_; }
    const std::string& name() const { return name_; }

    // "NAME: reason" for the last failure.
    const std::string& failure() const { return failure_; }
    bool fail(const std::string& reason);
    bool fail_with_errno();

    // The length of a regular file; -1 for any other.
    off_t size() const;
    // Cuts a regular file to length; other files are left as they are.
    bool truncate(off_t length);
    // Whether the file written still has a name, as far as can be told: a
    // file removed or replaced meanwhile keeps what was written only until
    // it is closed.
    bool still_named() const;

    bool close();

private:
    int fd_ = -1;
    bool regular_ = false;
    std::string name_;
    std::string path_;           // of a regular file: the name with links resolved
    std::string temporary_name_; // of a file made beside another, until it replaces it
    std::string failure_;
};

} // namespace orv
