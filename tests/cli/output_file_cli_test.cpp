// The picture file in a world that is not kind to it: limits on file size,
// a second run on the same file, a name given to a link while the picture is
// written, files of other programs and devices where a picture is to be
// continued. Every case checks the exit status, the message and the bytes of
// every file in the run's folder.

#include "cli/trace_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace orv::testing {
namespace {

namespace fs = std::filesystem;

const std::string SCENE = "INCLUDE \"" SOURCE_DIR "/examples/showcase.dat\"\n";

const std::string NOT_TARGA = "not a picture trace writes in the Targa format (uncompressed true "
                              "colour, 24 bits a pixel, top line first)";
const std::string NOT_PNG = "not a picture trace writes in the PNG format (8 bits a colour, RGB, "
                            "not interlaced, in the chunks trace writes)";
const std::string NOT_DUMP = "not a picture trace writes in the dump format (its line records do "
                             "not follow the size and numbering of its header)";

struct Format {
    std::string option;
    std::vector<std::string> files; // what the run writes, by default name
    std::string name;               // as the messages give it
};

const Format FORMATS[] = {
    {"+ft", {"data.tga"}, "data.tga"},
    {"+fd", {"data.dis"}, "data.dis"},
    {"+fr", {"data.r8", "data.g8", "data.b8"}, "data"},
    {"+fp", {"data.png"}, "data.png"},
};

std::uint32_t get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The lines a file of the format holds for a picture of the width: whole
// lines of Targa, dump and raw files, the lines-done count of an unfinished
// PNG (0 before it has one).
long lines_in(const Format& format, const std::string& bytes, long width) {
    const long size = static_cast<long>(bytes.size());
    if (format.option == "+ft") return size < 18 ? 0 : (size - 18) / (3 * width);
    if (format.option == "+fd") return size < 4 ? 0 : (size - 4) / (2 + 3 * width);
    if (format.option == "+fr") return size / width;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t end = at + 12 + get32(bytes, at);
        if (end > bytes.size()) return 0;
        if (bytes.compare(at + 4, 4, "orDN") == 0 && end - at == 16) return get32(bytes, at + 8);
        at = end;
    }
    return 0;
}

// Waits until the run's last file holds the lines, or the run has ended.
void wait_for_lines(const Trace_Run& run, const Format& format, long width, long lines) {
    for (long polls = 0; polls < 3000000; ++polls) {
        if (lines_in(format, run.read(format.files.back()), width) >= lines) return;
        usleep(100);
    }
}

// Every file and link in the run's folder but its standard streams: the name
// and the bytes, or where a link points.
std::map<std::string, std::string> folder(const Trace_Run& run) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(run.dir())) {
        const std::string name = entry.path().filename().string();
        if (name == ".stdin" || name == ".stdout" || name == ".stderr") continue;
        if (entry.is_symlink())
            files[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            files[name] = "folder";
        else
            files[name] = read_file(entry.path().string());
    }
    return files;
}

// A limit on file size makes the write fail: the run says so as for any
// failed write, keeps the lines it finished, and a continuation without the
// limit completes the picture of an uninterrupted run.
TEST(OutputFileCli, AFileSizeLimitFailsTheWriteAndKeepsTheFinishedLines) {
    for (const Format& format : FORMATS) {
        for (const std::string buffer : {"", "+b4"}) {
            std::vector<std::string> args = {format.option, "-w64", "-h48"};
            if (!buffer.empty()) args.push_back(buffer);
            const std::string what = format.option + " " + buffer;
            Trace_Run whole;
            whole.file("object.dat", SCENE);
            ASSERT_EQ(whole.run(args), 0) << what << whole.err();
            std::size_t smallest = SIZE_MAX;
            for (const std::string& file : format.files)
                smallest = std::min(smallest, whole.read(file).size());
            const std::size_t limit = smallest / 2;

            Trace_Run limited;
            limited.file("object.dat", SCENE).limit(RLIMIT_FSIZE, limit);
            EXPECT_EQ(limited.run(args), 1) << what; // not ended by a signal
            EXPECT_EQ(limited.err(), "Error writing output file " + format.name + "\n") << what;
            for (const std::string& file : format.files) {
                const std::string kept = limited.read(file);
                EXPECT_LE(kept.size(), limit) << what << " " << file;
                // PNG writes the black rows of the rest after every line,
                // where the next line goes.
                if (format.option != "+fp") {
                    EXPECT_TRUE(same_bytes(kept, whole.read(file).substr(0, kept.size())))
                        << what << " " << file;
                }
            }

            std::vector<std::string> resume = args;
            resume.push_back("+c");
            EXPECT_EQ(limited.clear_limits().run(resume), 0) << what << limited.err();
            for (const std::string& file : format.files)
                EXPECT_TRUE(same_bytes(limited.read(file), whole.read(file))) << what << " " << file;
        }
    }
}

// A PNG is written anew to be continued. Where the new file cannot be
// written (a limit smaller than the picture so far), the old one stays as it
// was, and nothing is left beside it.
TEST(OutputFileCli, AContinuedPngThatCannotBeWrittenLeavesTheOldFileAsItWas) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"+fp", "-w320", "-h240"}, "Error opening output file\ndata.png: File too large\n"},
        // With a buffer the new file fills it first.
        {{"+fp", "-w320", "-h240", "+b4"}, "Error writing output file data.png\n"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string>& args = c.args;
        const std::string buffer = args.back();
        Trace_Run whole;
        whole.file("object.dat", SCENE);
        ASSERT_EQ(whole.run(args), 0) << whole.err();
        const std::string picture = whole.read("data.png");

        // Cut after the image data chunk that reaches half the picture: the
        // file ends between two chunks.
        std::size_t cut = 8;
        while (cut < picture.size() / 2) cut += 12 + get32(picture, cut);
        ASSERT_LT(cut, picture.size() - 12);
        Trace_Run cont;
        cont.file("object.dat", SCENE).file("data.png", picture.substr(0, cut));
        const auto before = folder(cont);
        std::vector<std::string> resume = args;
        resume.push_back("+c");
        cont.limit(RLIMIT_FSIZE, cut * 3 / 4);
        EXPECT_EQ(cont.run(resume), 1) << buffer;
        EXPECT_EQ(cont.err(), c.err) << buffer;
        EXPECT_EQ(folder(cont), before) << buffer;

        EXPECT_EQ(cont.clear_limits().run(resume), 0) << buffer << cont.err();
        EXPECT_TRUE(same_bytes(cont.read("data.png"), picture)) << buffer;
        EXPECT_EQ(folder(cont).size(), before.size()) << buffer;
    }
}

// The picture goes on to the file that was opened: a link put in its place
// meanwhile leads nowhere, and the run says that its picture is lost.
TEST(OutputFileCli, AFileReplacedByALinkMidRunDoesNotLeadThePictureElsewhere) {
    constexpr long WIDTH = 160, HEIGHT = 60;
    for (const Format& format : FORMATS) {
        Trace_Run run;
        run.file("object.dat", SLOW_SCENE).file("victim.txt", "not to be written over\n");
        const std::string swapped = format.files.back();
        run.start({format.option, "-w160", "-h60", "+a0.0", "+j1"});
        wait_for_lines(run, format, WIDTH, 3);
        kill(run.pid(), SIGSTOP);
        const long lines = lines_in(format, run.read(swapped), WIDTH);
        // The link takes the name in one step, as ln -sf does.
        fs::create_symlink("victim.txt", run.path("swap.tmp"));
        fs::rename(run.path("swap.tmp"), run.path(swapped));
        kill(run.pid(), SIGCONT);
        ASSERT_LT(lines, HEIGHT - 2) << format.option << ": the swap came after the last line";

        EXPECT_EQ(run.finish(), 1) << format.option;
        EXPECT_EQ(run.err(), "Error writing output file " + format.name + "\n" + swapped +
                                 ": removed or replaced by another file during the run, so the "
                                 "picture written to it is lost\n")
            << format.option;
        auto files = folder(run);
        EXPECT_EQ(files["victim.txt"], "not to be written over\n") << format.option;
        EXPECT_EQ(files[swapped], "link to victim.txt") << format.option;
    }
}

// The first run holds its file; a second one on it, new or continuing,
// stops at once, names the first, and leaves every byte as it was.
TEST(OutputFileCli, ASecondRunOnTheSameFileStopsAndLeavesItAlone) {
    constexpr long WIDTH = 160;
    for (const Format& format : FORMATS) {
        const std::vector<std::string> args = {format.option, "-w160", "-h60", "+a0.0", "+j1"};
        Trace_Run first;
        first.file("object.dat", SLOW_SCENE);
        first.start(args);
        wait_for_lines(first, format, WIDTH, 2);
        kill(first.pid(), SIGSTOP);
        const auto before = folder(first);

        Trace_Run second;
        second.file("object.dat", SLOW_SCENE);
        const std::string expected = "Error opening output file\n" + first.path(format.files[0]) +
                                     ": in use by another run (process " +
                                     std::to_string(first.pid()) + ")\n";
        for (const char* continuing : {"-c", "+c"}) {
            std::vector<std::string> again = args;
            again.push_back("+o" + first.path(format.option == "+fr" ? "data" : format.files[0]));
            again.push_back(continuing);
            EXPECT_EQ(second.run(again), 1) << format.option << continuing;
            EXPECT_EQ(second.err(), expected) << format.option << continuing;
            EXPECT_EQ(folder(first), before) << format.option << continuing;
        }
        kill(first.pid(), SIGCONT);
        EXPECT_EQ(first.finish(), 0) << format.option << first.err();

        Trace_Run alone;
        alone.file("object.dat", SLOW_SCENE);
        ASSERT_EQ(alone.run(args), 0);
        for (const std::string& file : format.files)
            EXPECT_TRUE(same_bytes(first.read(file), alone.read(file))) << format.option << " " << file;
    }
}

// A picture of another program, a device, a folder: continuing refuses it
// at once, naming it, and changes nothing.
TEST(OutputFileCli, ContinuingWhatIsNotAPictureOfThisFormatLeavesItAlone) {
    Trace_Run makers;
    const std::string pillow_png = makers.path("pillow.png"), magick_png = makers.path("magick.png"),
                      rle_targa = makers.path("rle.tga");
    command_output("/usr/bin/python3 -c \"import sys, random; from PIL import Image; "
                   "random.seed(5); Image.frombytes('RGB', (64, 48), "
                   "bytes(random.randrange(256) for _ in range(64 * 48 * 3))).save(sys.argv[1])\" " +
                   pillow_png);
    command_output("/usr/bin/convert -size 64x48 gradient:red-blue " + magick_png);
    command_output("/usr/bin/convert -size 64x48 gradient:red-blue -compress RLE " + rle_targa);
    const std::string pillow = read_file(pillow_png), magick = read_file(magick_png),
                      rle = read_file(rle_targa);
    ASSERT_EQ(pillow.substr(1, 3), "PNG");
    ASSERT_EQ(magick.substr(1, 3), "PNG");
    ASSERT_EQ(rle[2], 10); // run-length true colour

    struct Case {
        const char* what;
        std::string option;
        std::map<std::string, std::string> files;   // name and bytes
        std::map<std::string, std::string> devices; // name and what it links to
        std::string err;
    };
    const std::string no_regular = ": not a regular file, so no picture can be continued from it\n";
    const std::string failed = "Error opening output file\n";
    const Case cases[] = {
        {"a PNG as a Targa", "+ft", {{"data.tga", pillow}}, {}, failed + "data.tga: " + NOT_TARGA + "\n"},
        {"a run-length Targa", "+ft", {{"data.tga", rle}}, {}, failed + "data.tga: " + NOT_TARGA + "\n"},
        {"a PNG of Pillow", "+fp", {{"data.png", pillow}}, {}, failed + "data.png: " + NOT_PNG + "\n"},
        {"a PNG of ImageMagick", "+fp", {{"data.png", magick}}, {}, failed + "data.png: " + NOT_PNG + "\n"},
        {"a PNG as a dump", "+fd", {{"data.dis", pillow}}, {}, failed + "data.dis: " + NOT_DUMP + "\n"},
        {"raw planes of a larger picture", "+fr",
         {{"data.r8", std::string(8 * 7, 'r')}, {"data.g8", ""}, {"data.b8", ""}}, {},
         failed + "data.r8: longer than the 6 lines of 8 pixels this run can continue: not a raw "
                  "picture of this size\n"},
        {"a Targa that is a device", "+ft", {}, {{"data.tga", "/dev/zero"}}, failed + "data.tga" + no_regular},
        {"a dump that is a device", "+fd", {}, {{"data.dis", "/dev/zero"}}, failed + "data.dis" + no_regular},
        {"a PNG that is a device", "+fp", {}, {{"data.png", "/dev/zero"}}, failed + "data.png" + no_regular},
        {"a raw plane that is a device", "+fr", {{"data.r8", ""}, {"data.b8", ""}},
         {{"data.g8", "/dev/zero"}}, failed + "data.g8" + no_regular},
        {"a Targa that is a folder", "+ft", {}, {}, failed + "data.tga: Is a directory\n"},
    };
    for (const Case& c : cases) {
        Trace_Run run;
        for (const auto& [name, bytes] : c.files) run.file(name, bytes);
        for (const auto& [name, target] : c.devices) fs::create_symlink(target, run.path(name));
        if (c.files.empty() && c.devices.empty()) fs::create_directory(run.path("data.tga"));
        const auto before = folder(run);
        // A read that never ends would be stopped here.
        run.limit(RLIMIT_CPU, 20);
        EXPECT_EQ(run.run({c.option, "+c", "-w8", "-h6"}), 1) << c.what;
        EXPECT_EQ(run.err(), c.err) << c.what;
        EXPECT_EQ(folder(run), before) << c.what;
    }
}

// A file that holds no finished line (empty: a run with +b stopped before
// its buffer first filled, or cut inside its header) is continued from the
// first line, into the picture of an uninterrupted run.
TEST(OutputFileCli, AFileWithoutAFinishedLineIsContinuedFromTheFirstLine) {
    for (const Format& format : FORMATS) {
        for (const std::string buffer : {"", "+b4"}) {
            std::vector<std::string> args = {format.option, "-w40", "-h30", "+s3"};
            if (!buffer.empty()) args.push_back(buffer);
            Trace_Run whole;
            whole.file("object.dat", SCENE);
            ASSERT_EQ(whole.run(args), 0) << whole.err();
            const std::string header_start = whole.read(format.files[0]).substr(0, 3);
            for (const std::string& kept : {std::string(), header_start}) {
                if (format.option == "+fr" && !kept.empty()) continue; // no header
                const std::string what = format.option + " " + buffer + " " +
                                         std::to_string(kept.size()) + " bytes";
                Trace_Run cont;
                cont.file("object.dat", SCENE);
                for (const std::string& file : format.files) cont.file(file, kept);
                std::vector<std::string> resume = args;
                resume.push_back("+c");
                EXPECT_EQ(cont.run(resume), 0) << what;
                EXPECT_EQ(cont.err(), "") << what;
                for (const std::string& file : format.files)
                    EXPECT_TRUE(same_bytes(cont.read(file), whole.read(file))) << what << " " << file;
            }
        }
    }
}

// A PNG rendered with a buffer and killed early holds nothing, or only what
// its buffer gave out; either way it is continued into the whole picture.
TEST(OutputFileCli, ABufferedPngKilledEarlyIsContinued) {
    const std::vector<std::string> args = {"+fp", "-w160", "-h60", "+a0.0", "+b4"};
    Trace_Run whole;
    whole.file("object.dat", SLOW_SCENE);
    ASSERT_EQ(whole.run(args), 0);
    Trace_Run killed;
    killed.file("object.dat", SLOW_SCENE);
    killed.start(args);
    for (long polls = 0; polls < 3000000 && !killed.exists("data.png"); ++polls) usleep(100);
    usleep(20000);
    killed.finish(true);
    EXPECT_LT(killed.read("data.png").size(), whole.read("data.png").size());
    std::vector<std::string> resume = args;
    resume.push_back("+c");
    EXPECT_EQ(killed.run(resume), 0) << killed.err();
    EXPECT_TRUE(same_bytes(killed.read("data.png"), whole.read("data.png")));
}

} // namespace
} // namespace orv::testing
