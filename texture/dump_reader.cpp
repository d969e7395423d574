#include "texture/dump_reader.h"

#include "core/fatal_error.h"
#include "core/file_errors.h"
#include "core/library_path.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

namespace orv {

namespace {

struct File_Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A byte, or EOF at the real end of the file; a failed read ends the run.
int read_byte(std::FILE* file, const std::string& name) {
    const int byte = std::getc(file);
    if (byte == EOF && std::ferror(file)) throw read_error("dump", name, errno);
    return byte;
}

// A 16-bit field, low byte first; -1 when the file ends at its first byte,
// -2 when it ends at its second.
int read16(std::FILE* file, const std::string& name) {
    const int low = read_byte(file, name);
    if (low == EOF) return -1;
    const int high = read_byte(file, name);
    if (high == EOF) return -2;
    return low | (high << 8);
}

[[noreturn]] void cut_short(const std::string& name, const char* what) {
    throw Fatal_Error(format_text("Dump file %s ends early, inside %s\n", name.c_str(), what));
}

} // namespace

void read_dump_image(Picture& picture, const std::string& name) {
    std::unique_ptr<std::FILE, File_Closer> file(open_on_library_path(name, "rb"));
    if (!file) throw Fatal_Error(format_text("Cannot open dump file %s\n", name.c_str()));

    // Header: width, then height.
    const int width = read16(file.get(), name);
    const int height = width < 0 ? -1 : read16(file.get(), name);
    if (height < 0) throw Fatal_Error(format_text("Cannot open dump file %s\n", name.c_str()));

    // Every row is made (and cleared) now, so a line the file omits reads black.
    picture.palette_size = 0;
    picture.palette.clear();
    if (!picture.allocate(width, height, true))
        throw Fatal_Error(format_text("Cannot allocate memory for picture: %s\n", name.c_str()));

    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<unsigned char> line(3 * w);
    for (;;) {
        // An end before a line number is the clean end of the picture.
        const int line_number = read16(file.get(), name);
        if (line_number == -1) break;
        if (line_number == -2) cut_short(name, "the number of a line");
        if (line_number >= height)
            throw Fatal_Error(format_text("Line %d of dump file %s is outside its %d lines\n",
                                          line_number, name.c_str(), height));

        // Red, green and blue planes.
        if (std::fread(line.data(), 1, line.size(), file.get()) != line.size()) {
            if (std::ferror(file.get())) throw read_error("dump", name, errno);
            cut_short(name, format_text("line %d", line_number).c_str());
        }
        for (int plane = 0; plane < 3; ++plane)
            for (int column = 0; column < width; ++column)
                picture.component(line_number, plane, column) = line[plane * w + column];
    }
}

} // namespace orv
