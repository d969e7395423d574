#pragma once

#include "output/file_stream.h"
#include "output/output_file.h"

#include <vector>

namespace orv {

// Uncompressed true-colour Targa, 24 bits a pixel, top-left origin. The file
// holds no line numbers: lines are counted as they are read back, from the y
// origin of the header, which records the first line the picture started at.
class Targa_File : public Output_File {
public:
    explicit Targa_File(std::int32_t first_line) : first_line_(first_line) {}

    const char* default_name() const override { return "data.tga"; }
    // The header holds the size and the first line in 16 bits each.
    std::string unfit_picture(std::int32_t width, std::int32_t height, std::int32_t first_line,
                              std::int32_t last_line) const override;
    int open(const std::string& name, std::int32_t& width, std::int32_t& height,
             std::int32_t buffer_size, Output_Mode mode) override;
    bool write_line(const Colour* line, int line_number) override;
    int read_line(Colour* line, int& line_number) override;
    bool cut_partial_line() override;
    bool close() override;

private:
    int start_appending();

    std::int32_t first_line_;
    File_Stream stream_;
    std::vector<unsigned char> bytes_;
    int lines_read_ = 0;
    long whole_lines_end_ = 0; // file length up to the last whole line read
};

} // namespace orv
