/*
 * Turns a format letter into a new, still unopened picture file owned by the caller, and gives it
 * the run's line range.
 */
#include "output/output_file.h"

#include "output/dump.h"
#include "output/png.h"
#include "output/raw.h"
#include "output/targa.h"

namespace orv {

std::unique_ptr<Output_File> create_output_file(char format, std::int32_t first_line,
                                                std::int32_t last_line) {
    std::unique_ptr<Output_File> file;
    switch (format) {
    case 't': file = std::make_unique<Targa_File>(first_line); break;
    case 'd': file = std::make_unique<Dump_File>(); break;
    case 'r': file = std::make_unique<Raw_File>(first_line); break;
    case 'p': file = std::make_unique<Png_File>(first_line, last_line); break;
    default: return nullptr;
    }
    // The constructors for t, d and r are not passed last_line, so it is set here, before the
    // caller can open the file.
    file->set_last_line(last_line);
    return file;
}

} // namespace orv
