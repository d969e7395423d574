#include "output/output_file.h"

#include "output/dump.h"
#include "output/png.h"
#include "output/raw.h"
#include "output/targa.h"

namespace orv {

std::unique_ptr<Output_File> create_output_file(char format, std::int32_t first_line,
                                                std::int32_t last_line) {
    switch (format) {
    case 't': return std::make_unique<Targa_File>(first_line);
    case 'd': return std::make_unique<Dump_File>();
    case 'r': return std::make_unique<Raw_File>(first_line);
    case 'p': return std::make_unique<Png_File>(first_line, last_line);
    default: return nullptr;
    }
}

} // namespace orv
