#include "texture/dump_reader.h"

#include "core/fatal_error.h"
#include "core/library_path.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace orv {

namespace {

struct File_Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A 16-bit field, low byte first; -1 when the file ends at its first byte,
// -2 when it ends at its second.
int read16(std::FILE* file) {
    const int low = std::getc(file);
    if (low == EOF) return -1;
    const int high = std::getc(file);
    if (high == EOF) return -2;
    return low | (high << 8);
}

} // namespace

void read_dump_image(Picture& picture, const std::string& name) {
    std::unique_ptr<std::FILE, File_Closer> file(open_on_library_path(name, "rb"));
    if (!file) throw Fatal_Error(format_text("Cannot open dump file %s\n", name.c_str()));

    // Header: width, then height.
    const int width = read16(file.get());
    const int height = width < 0 ? -1 : read16(file.get());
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
        const int line_number = read16(file.get());
        if (line_number == -1) break;
        if (line_number == -2) throw Fatal_Error("");
        if (line_number >= height)
            throw Fatal_Error(format_text("Line %d of dump file %s is outside its %d lines\n",
                                          line_number, name.c_str(), height));

        // Red, green and blue planes; a line cut short ends the run without a word.
        if (std::fread(line.data(), 1, line.size(), file.get()) != line.size())
            throw Fatal_Error("");
        for (int plane = 0; plane < 3; ++plane)
            for (int column = 0; column < width; ++column)
                picture.component(line_number, plane, column) = line[plane * w + column];
    }
}

} // namespace orv
