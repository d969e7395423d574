#include "output/locked_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv {
namespace {

namespace fs = std::filesystem;

class LockedFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orv-locked-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    fs::path dir_;
};

// Opening to write changes nothing until the file is emptied, which the lock
// makes safe; continuing needs a regular file that is there.
TEST_F(LockedFile, OpeningChangesNothing) {
    write("pic", "old picture");
    Locked_File file;
    ASSERT_TRUE(file.open(path("pic"), Locked_File::Purpose::write));
    EXPECT_TRUE(file.is_regular());
    EXPECT_EQ(read("pic"), "old picture");
    ASSERT_TRUE(file.truncate(0));
    EXPECT_EQ(read("pic"), "");
    EXPECT_TRUE(file.close());

    EXPECT_FALSE(file.open(path("missing"), Locked_File::Purpose::continue_run));
    EXPECT_EQ(file.failure(), path("missing") + ": No such file or directory");
    EXPECT_FALSE(file.open("/dev/null", Locked_File::Purpose::continue_run));
    EXPECT_EQ(file.failure(), "/dev/null: not a regular file, so no picture can be continued from it");
    // A device takes a new picture, unlocked and never cut.
    ASSERT_TRUE(file.open("/dev/null", Locked_File::Purpose::write));
    EXPECT_FALSE(file.is_regular());
    EXPECT_TRUE(file.truncate(0));
}

// Another process that holds the file is named, and the file stays as it was.
TEST_F(LockedFile, AFileHeldByAnotherProcessIsRefused) {
    write("pic", "first run's picture");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        Locked_File held;
        const bool opened = held.open(path("pic"), Locked_File::Purpose::write);
        const char done = opened ? 'y' : 'n';
        if (::write(ready[1], &done, 1) != 1) _exit(1);
        pause(); // holds the lock until killed
        _exit(0);
    }
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ASSERT_EQ(done, 'y');
    for (auto purpose : {Locked_File::Purpose::write, Locked_File::Purpose::continue_run}) {
        Locked_File file;
        EXPECT_FALSE(file.open(path("pic"), purpose));
        EXPECT_EQ(file.failure(), path("pic") + ": in use by another run (process " +
                                      std::to_string(holder) + ")");
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(read("pic"), "first run's picture");
    Locked_File file;
    EXPECT_TRUE(file.open(path("pic"), Locked_File::Purpose::continue_run));
}

// A file made beside another takes its place with its permissions, through
// a link to it too; one discarded leaves nothing behind.
TEST_F(LockedFile, AFileMadeBesideAnotherTakesItsPlace) {
    write("pic", "old");
    ASSERT_EQ(chmod(path("pic").c_str(), 0640), 0);
    fs::create_symlink("pic", path("link"));
    Locked_File old_file;
    ASSERT_TRUE(old_file.open(path("link"), Locked_File::Purpose::continue_run));

    Locked_File discarded;
    ASSERT_TRUE(discarded.open_beside(old_file));
    EXPECT_TRUE(discarded.awaits_replace());
    discarded.discard();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

    Locked_File replacement;
    ASSERT_TRUE(replacement.open_beside(old_file));
    ASSERT_EQ(::write(replacement.descriptor(), "new", 3), 3);
    EXPECT_EQ(read("pic"), "old");
    ASSERT_TRUE(replacement.replace(old_file));
    EXPECT_FALSE(old_file.is_open());
    EXPECT_FALSE(replacement.awaits_replace());
    EXPECT_EQ(read("pic"), "new");
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(fs::status(path("pic")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
    EXPECT_TRUE(replacement.still_named());
}

// A file whose name is given to another meanwhile is known to be lost.
TEST_F(LockedFile, AReplacedFileIsNoLongerNamed) {
    Locked_File file;
    ASSERT_TRUE(file.open(path("pic"), Locked_File::Purpose::write));
    EXPECT_TRUE(file.still_named());
    write("other", "x");
    fs::rename(path("other"), path("pic"));
    EXPECT_FALSE(file.still_named());
}

} // namespace
} // namespace orv
